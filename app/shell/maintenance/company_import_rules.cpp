// How the rows of a table of a previous version become rows of the current table.
#include "app/shell/maintenance/company_import_rules.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace kestal {

namespace {

using platform::TField;
using platform::Variant;

// Compares without regard to letter case, and both ends are passed, so names of different length
// are unequal. The casts keep std::tolower defined for characters with a negative char value.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The rules tell old table layouts apart by which fields exist, not by a stored version number.
bool Has(const cairn::TCairnTable& table, std::string_view field) { return table.FindField(field) != nullptr; }

bool IsText(const TField& field) {
  return field.DataType() == platform::ftString || field.DataType() == platform::ftFixedChar ||
         field.DataType() == platform::ftWideString;
}

// The values a rule gives one row: a value (null included) or "leave unset" (nullopt).
class RowValues {
 public:
  // Appends without replacing. If a rule named a field twice, Find would return the earlier entry.
  void Set(std::string_view field, Variant value) { values_.emplace_back(std::string(field), std::move(value)); }
  void Null(std::string_view field) { Set(field, Variant::Null()); }
  void Unset(std::string_view field) { values_.emplace_back(std::string(field), std::nullopt); }

  // Nullptr when the rule does not name the field.
  const std::optional<Variant>* Find(std::string_view field) const {
    // The pointer refers into values_, so it holds only until the next Set, Null or Unset.
    // RuleCopy searches only after the rule has finished.
    for (const auto& [name, value] : values_) {
      if (SameName(name, field)) return &value;
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, std::optional<Variant>>> values_;
};

// One old row as a rule reads it.
struct OldRow {
  // Values are read from whatever record this table stands on, so an OldRow is good only until the
  // table moves.
  cairn::TCairnTable& old;
  const ImportLookup& lookup;
  int ordinal;  // 1 for the first row read

  Variant Value(std::string_view field) const { return old.FieldByName(field).Value(); }
  // The GLAccnt lookup of an old account number field.
  Variant Account(std::string_view field) const { return lookup("GLAccnt", "GLAccount", Value(field), "GLAccountID"); }
};

// A rule applies by the old table's fields and names only the values that need converting;
// RuleCopy takes the other fields from the old field of the same name. With
// others_only_when_present, a field the old table lacks is skipped instead of being asked for by
// name. The two functions are plain pointers, so the lambdas capture nothing and get all they need
// through their arguments.
struct Rule {
  std::string_view table;
  bool (*applies)(const cairn::TCairnTable& old);
  bool others_only_when_present;
  void (*values)(const OldRow& row, RowValues& values);
};

// Shared by the two Currency rules, whose old tables differ here only in the name of the exchange
// account field. The lookup reads the new GLAccnt, so that table must be filled first; an empty or
// unmatched account number gives null.
void CurrencyAccounts(const OldRow& row, RowValues& values, std::string_view exchange_field) {
  values.Set("APGLAccountID", row.Account("APGLAccount"));
  values.Set("APDiscGLAccountID", row.Account("APDiscGLAccount"));
  values.Set("ARGLAccountID", row.Account("ARGLAccount"));
  values.Set("ARDiscGLAccountID", row.Account("ARDiscGLAccount"));
  values.Set("GainLossExchangeGLAccntID", row.Account(exchange_field));
  values.Set("DfltWriteOffGLAccountID", row.Account("DfltWriteOffGLAccount"));
}

// The null test comes first so that AsInteger is asked only of a real value. Type 5 gives true;
// type 4 or an empty type gives false.
bool AccountTypeIsRetainedEarnings(const OldRow& row) {
  const Variant type = row.Value("AccountType");
  return !type.IsNullOrEmpty() && type.AsInteger() == 5;
}

// Tried in this order; the first that applies to the table wins.
const Rule kRules[] = {
    {"APInv", [](const cairn::TCairnTable& old) { return !Has(old, "CurrencyID"); }, true,
     [](const OldRow& row, RowValues& values) {
       // The old invoice has no currency, so it takes the one its vendor has in the new company.
       // Vendor must therefore be imported before APInv.
       values.Set("CurrencyID", row.lookup("Vendor", "VendorID", row.Value("VendorID"), "CurrencyID"));
     }},
    {"APInvDet", [](const cairn::TCairnTable& old) { return !Has(old, "GLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("GLAccountID", row.Account("GLAccount")); }},
    {"ARInv", [](const cairn::TCairnTable& old) { return Has(old, "BillToID"); }, true,
     [](const OldRow& row, RowValues& values) {
       // An old table with BillToID but no CurrencyID fits both ARInv rules. This one must stay
       // first, or the bill-to customer would not become the invoice's customer.
       values.Set("CustomerID", row.Value("BillToID"));
       values.Set("CurrencyID", row.lookup("Customer", "CustomerID", row.Value("CustomerID"), "CurrencyID"));
     }},
    {"ARInv", [](const cairn::TCairnTable& old) { return !Has(old, "CurrencyID"); }, true,
     [](const OldRow& row, RowValues& values) {
       values.Set("CurrencyID", row.lookup("Customer", "CustomerID", row.Value("CustomerID"), "CurrencyID"));
     }},
    {"ARInvDet", [](const cairn::TCairnTable& old) { return !Has(old, "ItemID"); }, false,
     [](const OldRow& row, RowValues& values) {
       // Old lines name the item by number, and the new ones need its id. If the Item rule
       // numbered the items, a line naming the third item read gets ItemID 3.
       values.Set("ItemID", row.lookup("Item", "ItemNo", row.Value("ItemNo"), "ItemID"));
     }},
    {"ARInvPmt", [](const cairn::TCairnTable& old) { return !Has(old, "WriteOffGLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("WriteOffGLAccountID", row.Account("WriteOffGLAccount")); }},
    {"ARPmt", [](const cairn::TCairnTable& old) { return !Has(old, "CustomerID"); }, false,
     [](const OldRow& row, RowValues& values) {
       values.Set("CustomerID", row.Value("BillToID"));
       // Set for each row this rule converts, whatever the old table holds under that name.
       values.Set("Reconciled", true);
     }},
    {"Bank", [](const cairn::TCairnTable& old) { return !Has(old, "BankGLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("BankGLAccountID", row.Account("BankGLAccount")); }},
    {"Company", [](const cairn::TCairnTable& old) { return !Has(old, "DfltSalesGLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) {
       values.Set("DfltSalesGLAccountID", row.Account("DfltSalesGLAccount"));
       // Naming these fields as null keeps RuleCopy from asking the old table for them.
       // ApplicationVersion does not stay null, because FinishImportedTable fills it afterwards.
       for (std::string_view field : {"DfltCOGSGLAccountID", "DfltInventoryGLAccountID", "Phone", "TaxNo",
                                      "ARInvoiceMessage", "ApplicationVersion", "BackupOnExit"}) {
         values.Null(field);
       }
       values.Set("ARInvoiceStyle", 0);
       values.Set("ARInvoiceAustralia", false);
       values.Set("ARInvoiceCopies", 1);
     }},
    {"Currency", [](const cairn::TCairnTable& old) { return Has(old, "APExchangeGLAccount"); }, false,
     [](const OldRow& row, RowValues& values) { CurrencyAccounts(row, values, "APExchangeGLAccount"); }},
    {"Currency", [](const cairn::TCairnTable& old) { return !Has(old, "APGLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { CurrencyAccounts(row, values, "GainLossExchangeGLAccount"); }},
    {"GLAccnt", [](const cairn::TCairnTable& old) { return !Has(old, "GLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) {
       // The row's position becomes the account id: the first row read gets 1, the second 2.
       // Tables imported later find these ids through the GLAccnt lookup, by account number.
       values.Set("GLAccountID", row.ordinal);
       values.Set("RetainedEarnings", AccountTypeIsRetainedEarnings(row));
     }},
    {"GLAccnt", [](const cairn::TCairnTable& old) { return !Has(old, "RetainedEarnings"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("RetainedEarnings", AccountTypeIsRetainedEarnings(row)); }},
    {"GLActual", [](const cairn::TCairnTable& old) { return !Has(old, "GLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("GLAccountID", row.Account("GLAccount")); }},
    {"GLBudget", [](const cairn::TCairnTable& old) { return !Has(old, "GLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("GLAccountID", row.Account("GLAccount")); }},
    {"GLHist", [](const cairn::TCairnTable& old) { return !Has(old, "GLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) {
       values.Unset("GLHistID");  // the engine numbers the rows
       values.Set("GLAccountID", row.Account("GLAccount"));
       values.Null("JVID");
     }},
    {"IHist",
     [](const cairn::TCairnTable& old) {
       // Only a text TransType needs translating. With a numeric one, or none, the rule does not
       // apply and the table goes through DefaultCopy.
       const TField* type = old.FindField("TransType");
       return type != nullptr && IsText(*type);
     },
     false,
     [](const OldRow& row, RowValues& values) {
       const Variant old_type = row.Value("TransType");
       // A null type becomes an empty string, which matches no name below and so ends in the last
       // branch.
       const std::string type = old_type.IsNullOrEmpty() ? std::string() : old_type.AsString();
       if (type == "Adjust") {
         values.Set("TransType", 1);
       } else if (type == "Sale") {
         values.Set("TransType", 2);
       } else if (type == "Receipt") {
         const Variant description = row.Value("TransDescription");
         // The marker may stand anywhere in the description: "PO:1001" gives type 3, while an
         // empty description or one without "PO:" gives 4.
         const bool from_order =
             !description.IsNullOrEmpty() && description.AsString().find("PO:") != std::string::npos;
         values.Set("TransType", from_order ? 3 : 4);
       } else if (type == "Usage") {
         values.Set("TransType", 5);
       } else {
         // An unknown name is left unset rather than null, so RuleCopy neither writes the field
         // nor copies the old text into it.
         values.Unset("TransType");
       }
     }},
    {"Item", [](const cairn::TCairnTable& old) { return !Has(old, "SalesGLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) {
       values.Set("SalesGLAccountID", row.Account("SalesGLAccount"));
       // Items are numbered by position as well, and the ARInvDet rule relies on finding these ids
       // by ItemNo.
       values.Set("ItemID", row.ordinal);
       for (std::string_view field :
            {"COGSGLAccountID", "InventoryGLAccountID", "WgtAvgCost", "StandardCost", "UnitWgtGross"}) {
         values.Null(field);
       }
       values.Set("Backorderable", true);
       // Without this, RuleCopy would ask an old table lacking the field for its value. When the
       // field exists, it is copied by name like the rest.
       if (!Has(row.old, "ItemTypeID")) values.Unset("ItemTypeID");
     }},
    {"JVDet", [](const cairn::TCairnTable& old) { return !Has(old, "GLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("GLAccountID", row.Account("GLAccount")); }},
    {"Tax", [](const cairn::TCairnTable& old) { return !Has(old, "TaxGLAccountID"); }, false,
     [](const OldRow& row, RowValues& values) { values.Set("TaxGLAccountID", row.Account("TaxGLAccount")); }},
};

// The name is compared first, so a test runs only on the table it was written for. Null sends the
// table to DefaultCopy.
const Rule* RuleFor(std::string_view table, const cairn::TCairnTable& old) {
  for (const Rule& rule : kRules) {
    if (SameName(rule.table, table) && rule.applies(old)) return &rule;
  }
  return nullptr;
}

bool IsAutoIncrement(const TField& field) { return field.DataType() == platform::ftAutoInc; }

void DefaultCopy(cairn::TCairnTable& old, cairn::TCairnTable& target) {
  for (const auto& from : old.Fields()) {
    // Only stored data is copied. Auto-increment fields are passed over on either side, so old
    // numbers are not carried into the new table.
    if (from->FieldKind() != platform::fkData || IsAutoIncrement(*from)) continue;
    TField* to = target.FindField(from->FieldName());
    if (to == nullptr || IsAutoIncrement(*to)) continue;
    to->SetValue(from->Value());
  }
}

void RuleCopy(const Rule& rule, const OldRow& row, cairn::TCairnTable& target) {
  RowValues values;
  rule.values(row, values);
  // This walks the new table's fields, where DefaultCopy walks the old ones. Auto-increment fields
  // are not skipped here, so a rule must call Unset for one that should not be written.
  for (const auto& to : target.Fields()) {
    if (to->FieldKind() != platform::fkData) continue;
    if (const std::optional<Variant>* value = values.Find(to->FieldName())) {
      // A found entry may still hold nullopt, which means leave the field alone; a null Variant is
      // a value and is written. Either way the old field of that name is not consulted.
      if (*value) to->SetValue(**value);
      continue;
    }
    const TField* from = row.old.FindField(to->FieldName());
    if (from == nullptr && rule.others_only_when_present) continue;
    to->SetValue(from != nullptr ? from->Value() : row.old.FieldByName(to->FieldName()).Value());
  }
}

// Old customers that named a bill-to customer: rows without a currency are dropped, and every
// other old field but the two bill-to fields goes into the new field of its name.
bool CustomerBillToCopy(cairn::TCairnTable& old, cairn::TCairnTable& target) {
  const Variant currency = old.FieldByName("CurrencyID").Value();
  // Returns before any field is set; on false the caller cancels the appended record.
  if (currency.IsNullOrEmpty()) return false;
  for (const auto& from : old.Fields()) {
    if (from->FieldKind() != platform::fkData) continue;
    if (SameName(from->FieldName(), "BillToNo") || SameName(from->FieldName(), "BillToOnly")) continue;
    target.FieldByName(from->FieldName()).SetValue(from->Value());
  }
  return true;
}

}  // namespace

void CopyImportedRows(std::string_view table, cairn::TCairnTable& old_table, cairn::TCairnTable& target,
                      const ImportLookup& lookup) {
  const bool customer_bill_to = SameName(table, "Customer") && Has(old_table, "BillToNo");
  // The way of copying is chosen once, since it depends on the old table's fields and not on its
  // rows. The bill-to layout of Customer goes before the rules, and a table that no rule fits is
  // copied field by field.
  const Rule* rule = customer_bill_to ? nullptr : RuleFor(table, old_table);
  int ordinal = 0;
  for (old_table.First(); !old_table.Eof(); old_table.Next()) {
    // Counts each row read, so the first has ordinal 1 and the ids built from it do not repeat
    // within a table.
    ++ordinal;
    target.Append();
    try {
      bool keep = true;
      if (customer_bill_to) {
        keep = CustomerBillToCopy(old_table, target);
      } else if (rule != nullptr) {
        RuleCopy(*rule, OldRow{old_table, lookup, ordinal}, target);
      } else {
        DefaultCopy(old_table, target);
      }
      if (keep) {
        target.Post();
      } else {
        target.Cancel();
      }
    } catch (...) {
      // Drops the half-filled record before the error goes on. The import then stops before the
      // new tables are published.
      target.Cancel();
      throw;
    }
  }
}

void FinishImportedTable(std::string_view table, cairn::TCairnTable& old_table, cairn::TCairnTable& target) {
  // This also reaches old payments that have a CustomerID and so fit no ARPmt rule. The old table
  // must still be open, because its fields are tested here.
  if (SameName(table, "ARPmt") && !Has(old_table, "Reconciled")) {
    for (target.First(); !target.Eof(); target.Next()) {
      target.Edit();
      target.FieldByName("Reconciled").SetValue(true);
      target.Post();
    }
  } else if (SameName(table, "Company") && !target.IsEmpty()) {
    target.Edit();  // the record posted last is the current one
    // Replaces whatever the copy left in this field, whether null from the Company rule or the old
    // program's value.
    target.FieldByName("ApplicationVersion").SetValue(std::string("1.01"));
    target.Post();
  }
}

}  // namespace kestal
