/*
 * Builds the shared look-up tables from one static list. The constructor walks the list, and for
 * each row Add makes a table component bound to the context's session and database, with a data
 * source if the row names one; the row's calculated fields are attached after that. Two vectors
 * own the objects, and two maps find them by name through plain pointers. The field lists compute
 * their texts from other fields of the same record.
 */
#include "app/shell/lookups.h"

#include <functional>
#include <stdexcept>
#include <utility>

#include "app/kit/core/party_texts.h"

namespace kestal {
namespace {

std::string Text(platform::TDataSet& dataset, std::string_view field) { return dataset.FieldByName(field).AsString(); }

// A calculated text of `size` characters, cut to fit.
FieldFormat CutText(std::string name, int size, std::function<std::string(platform::TDataSet&)> text) {
  // The function object is moved into the lambda and the size is copied, so the field can call
  // them long after this function has returned. A text of 130 characters in a field of 100 keeps
  // its first 100; a shorter one is kept whole.
  return Calculated(std::move(name), {}, size,
                    [size, text = std::move(text)](platform::TDataSet& d, platform::TField& f) {
                      f.SetAsString(text(d).substr(0, size));
                    });
}

// A party's address on one line (`prefix` "" for its own, "ShipTo" for where its goods go).
FieldFormat AddressText(std::string name, std::string prefix) {
  return CutText(std::move(name), 100, [prefix = std::move(prefix)](platform::TDataSet& d) {
    return OneLineAddress(PartyAddress::Of(d, prefix));
  });
}

// The display texts of the look-up tables, calculated from their stored fields.
const FieldList& SalesmanFields() {
  // A function-local static is built at the first call. kTables takes its address while being
  // initialised itself, and the call makes sure that the list exists by then.
  static const FieldList fields{"Salesman",
                                {Calculated("FullName", {}, 60, [](platform::TDataSet& d, platform::TField& f) {
                                  f.SetAsString(SalesmanFullName(Text(d, "FirstName"), Text(d, "LastName")));
                                })}};
  return fields;
}

const FieldList& CustomerFields() {
  static const FieldList fields{"Customer", {AddressText("Address", ""), AddressText("ShipToAddress", "ShipTo")}};
  return fields;
}

const FieldList& VendorFields() {
  static const FieldList fields{
      "Vendor", {AddressText("Address", ""), CutText("Terms", 60, [](platform::TDataSet& d) { return TermsText(d); })}};
  return fields;
}

const FieldList& AccountNameFields() {
  // Built in a lambda because the display width is set on the finished field before it goes into
  // the list. The field holds up to 50 characters and asks for a width of 30.
  static const FieldList fields = [] {
    FieldFormat name = Calculated("AccountName30", {}, 50, [](platform::TDataSet& d, platform::TField& f) {
      f.SetAsString(Text(d, "AccountName"));
    });
    name.display_width = 30;
    return FieldList{"GLAccnt", {std::move(name)}};
  }();
  return fields;
}

// One row of the list. The texts must not be null, as Add looks at their first character; a table
// without calculated fields has a null field list.
struct LookUpsEntry {
  const char* component;
  const char* table;
  const char* index;  // empty: the primary index
  bool read_only;
  const char* source;  // empty: no data source
  const FieldList* fields;
};

// TableNames returns the names in this order. Component and source names must be unique: the maps
// keep the first entry of a name, so a second table of that name could not be found. The two order
// tables and the logo are the writable ones.
const LookUpsEntry kTables[] = {
    {"tblTax", "Tax.DAT", "TaxName1", true, "dsTax", nullptr},
    {"tblSalesman", "Salesman.DAT", "FullName", true, "dsSalesman", &SalesmanFields()},
    {"tblCusType", "CusType.DAT", "TypeName1", true, "dsCusType", nullptr},
    {"tblCurrency", "Currency.DAT", "CurrencyName1", true, "dsCurrency", nullptr},
    {"tblItem", "Item.DAT", "ItemDescription1", true, "dsItem", nullptr},
    {"tblCustomer", "Customer.DAT", "CustomerName1", true, "dsCustomer", &CustomerFields()},
    {"tblGLAccnt", "GLAccnt.DAT", "AccountName1", true, "dsGLAccnt", &AccountNameFields()},
    {"tblVendor", "Vendor.DAT", "VendorName1", true, "dsVendor", &VendorFields()},
    {"tblBank", "Bank.DAT", "BankName1", true, "dsBank", nullptr},
    {"tblItemType", "ItemType.DAT", "TypeName1", true, "dsItemType", nullptr},
    {"tblWarehse", "Warehse.DAT", "WarehouseName1", true, "dsWarehse", nullptr},
    {"tblCarrier", "Carrier.DAT", "CarrierName1", true, "dsCarrier", nullptr},
    {"tblSOrdDet", "SOrdDet.DAT", "", true, "", nullptr},
    {"tblSOrder", "SOrder.DAT", "", false, "", nullptr},
    {"tblPOrdDet", "POrdDet.DAT", "", true, "", nullptr},
    {"tblPOrder", "POrder.DAT", "", false, "", nullptr},
    {"tblLogo", "Logo.DAT", "", false, "dsLogo", nullptr},
    {"tblVendItem", "VendItem.DAT", "VItemDescription1", true, "dsVendItem", nullptr},
};

}  // namespace

std::string SalesmanFullName(std::string_view first_name, std::string_view last_name) {
  if (!first_name.empty() && !last_name.empty()) return std::string(first_name) + " " + std::string(last_name);
  // At most one of the two is set here, so joining them gives that one: "" and "Berg" give "Berg".
  return std::string(first_name) + std::string(last_name);
}

TdmLookUps::TdmLookUps(ApplicationContext& context) : context_(context), read_(context) {
  for (const LookUpsEntry& entry : kTables) {
    cairn::TCairnTable& table = Add(entry.component, entry.table, entry.index, entry.read_only, entry.source);
    ApplyFieldList(table, entry.fields, context_, read_);
  }
  // These two build their texts when a record is read, not after each field change.
  Table("tblCustomer").SetAutoCalcFields(false);
  Table("tblVendor").SetAutoCalcFields(false);
}

TdmLookUps::~TdmLookUps() {
  // The data sources go before the tables they point to. From here on sources_by_name_ holds
  // pointers to destroyed objects, so Source must not be called any more.
  sources_.clear();
  CloseAll();
}

cairn::TCairnTable& TdmLookUps::Add(const char* component, const char* table_name, const char* index, bool read_only,
                                    const char* source) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetName(component);
  table->SetSessionName(context_.Session().SessionName());
  table->SetDatabaseName(context_.Database().DatabaseName());
  table->SetTableName(table_name);
  if (index[0] != '\0') table->SetIndexName(index);
  table->SetReadOnly(read_only);
  // The reference is taken before the move below, which leaves the local pointer empty. The map's
  // pointer stays good when the vector grows, because the vector moves the owning pointers and not
  // the tables.
  cairn::TCairnTable& made = *table;
  by_name_.emplace(component, table.get());
  tables_.push_back(std::move(table));
  if (source[0] != '\0') {
    auto data_source = std::make_unique<platform::TDataSource>();
    data_source->SetDataSet(&made);
    sources_by_name_.emplace(source, data_source.get());
    sources_.push_back(std::move(data_source));
  }
  return made;
}

cairn::TCairnTable& TdmLookUps::Table(std::string_view component_name) const {
  auto found = by_name_.find(component_name);
  // A wrong name is a mistake in the calling code and not a state of the data, hence a logic_error
  // and not a null result.
  if (found == by_name_.end()) throw std::logic_error("no look-up table " + std::string(component_name));
  return *found->second;
}

platform::TDataSource& TdmLookUps::Source(std::string_view name) const {
  auto found = sources_by_name_.find(name);
  if (found == sources_by_name_.end()) throw std::logic_error("no look-up data source " + std::string(name));
  return *found->second;
}

std::vector<std::string> TdmLookUps::TableNames() const {
  std::vector<std::string> names;
  for (const auto& table : tables_) names.push_back(table->Name());
  return names;
}

void TdmLookUps::CloseAll() {
  // The components, their field lists and their data sources remain, so references handed out by
  // Table stay valid and the tables can be opened again.
  for (const auto& table : tables_) table->Close();
}

}  // namespace kestal
