/*
 * Builders fill records that describe one field each, and ApplyFieldList walks a list of them to
 * create, label, limit and wire the fields of a table component. The stored fields are made first,
 * because the rest of the walk finds fields by name and adds just the look-up and calculated ones
 * it does not find. Look-ups share the tables that ReadTables holds open. PresentFields does a
 * lighter pass over a dataset that already has its fields: labels, widths and formats, without
 * masks, limits or handlers. The handlers installed on a table refer back to the list and the
 * application context, so both have to live as long as the table.
 */
#include "app/kit/core/field_specs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "app/kit/core/gl_period.h"
#include "app/schema/company_schema.h"
#include "platform/dataset/field_classes.h"

namespace kestal {

// The period is not padded, so this text differs from the "03/2026" typed through the mask, and
// the slash is there whatever the two fields hold.
std::string PeriodText(const platform::TField& period, const platform::TField& year) {
  return period.AsString() + "/" + year.AsString();
}

FieldSpec Labelled(std::string name, std::string label) {
  return FieldSpec{.name = std::move(name), .label = std::move(label)};
}

FieldSpec MoneyField(std::string name, std::string label) {
  return FieldSpec{.name = std::move(name),
                   .label = std::move(label),
                   .display_format = kMoneyFormat,
                   .edit_format = kMoneyEditFormat,
                   .min_value = -kMoneyLimit,
                   .max_value = kMoneyLimit};
}

// The kind is what makes ApplyFieldList install the typing handler; the mask alone would leave the
// typed text to the field's own conversion.
FieldSpec TypedDate(std::string name, std::string label) {
  return FieldSpec{.name = std::move(name),
                   .label = std::move(label),
                   .kind = FieldKind::kTypedDate,
                   .display_format = kDateFormat,
                   .edit_mask = kDateEditMask};
}

// The name in the refusal stays "Period" and an empty text is refused unless the caller changes
// year_name or empty_year_clears on the result.
FieldSpec TwoDigitYear(std::string name, std::string label) {
  return FieldSpec{.name = std::move(name), .label = std::move(label), .kind = FieldKind::kTwoDigitYear};
}

FieldSpec PeriodField(std::string name, std::string label) {
  return FieldSpec{.name = std::move(name), .label = std::move(label), .min_value = 1, .max_value = 12};
}

FieldSpec YesNo(std::string name, std::string label) {
  return FieldSpec{.name = std::move(name), .label = std::move(label), .display_values = kYesNoValues};
}

FieldSpec LookUp(std::string name, std::string label, int size, std::string table, std::string key) {
  FieldSpec spec{.name = std::move(name), .label = std::move(label), .kind = FieldKind::kLookUp};
  spec.lookup_table = std::move(table);
  // Copied here and moved on the next line; in the other order the copy would be taken from a
  // moved-from string. The result field is left empty, so the field's own name is read from the
  // other table.
  spec.key_fields = key;
  spec.lookup_key_fields = std::move(key);
  spec.size = size;
  return spec;
}

FieldSpec Calculated(std::string name, std::string label, int size,
                     std::function<void(platform::TDataSet&, platform::TField&)> calculate) {
  FieldSpec spec{.name = std::move(name), .label = std::move(label), .kind = FieldKind::kCalculated};
  spec.size = size;
  spec.calculate = std::move(calculate);
  return spec;
}

// Names match exactly, case included, and the first of two equal names wins. The pointer leads
// into the vector and is lost when the list's fields change.
const FieldSpec* FieldList::Find(std::string_view name) const {
  for (const FieldSpec& spec : fields) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::string FieldList::Label(std::string_view name) const {
  const FieldSpec* spec = Find(name);
  return spec != nullptr && !spec->label.empty() ? spec->label : std::string(name);
}

ReadTables::~ReadTables() {
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) (*it)->Close();
}

// Table and index together identify a held table, so the same table on two indexes is two
// components, each with its own position. A repeated call returns the held one without refreshing
// it. References stay good as the vector grows, because it moves the pointers and not the tables,
// and a table that fails to open is not kept.
cairn::TCairnTable& ReadTables::Get(std::string_view table, std::string_view index) {
  for (const auto& held : tables_) {
    if (held->TableName() == table && held->IndexName() == index) return *held;
  }
  auto opened = context_.NewTable(table);
  opened->SetReadOnly(true);
  if (!index.empty()) opened->SetIndexName(index);
  opened->Open();
  if (!context_.Session().StrictChangeDetection()) opened->Refresh();
  tables_.push_back(std::move(opened));
  return *tables_.back();
}

namespace {

// The schema's table a component names ("Company.DAT" is the table "Company").
const TableSchema* SchemaOf(const cairn::TCairnTable& table) {
  std::string_view name = table.TableName();
  // The length test keeps the index from wrapping below zero on short names and leaves at least
  // one character. Whatever three characters follow the dot are cut, not just "DAT".
  if (name.size() > 4 && name[name.size() - 4] == '.') name.remove_suffix(4);
  return FindCompanyTable(name);
}

// The stored fields, as the schema types them.
void AddStoredFields(cairn::TCairnTable& table, const TableSchema& schema) {
  for (const FieldSchema& field : schema.fields) {
    platform::TFieldClass field_class = table.GetFieldClass(field.type);
    std::unique_ptr<platform::TField> made = field_class != nullptr ? field_class(field.type) : nullptr;
    if (made == nullptr) throw std::logic_error("no field class for " + schema.name + "." + field.name);
    if (platform::FieldTypeHasSize(field.type)) made->SetSize(field.size);
    made->SetFieldName(field.name);
    made->SetRequired(field.required);
    table.Fields().Add(std::move(made));
  }
}

platform::TField& AddOwnField(cairn::TCairnTable& table, const FieldSpec& spec, platform::TFieldKind kind) {
  platform::TFieldClass field_class = table.GetFieldClass(spec.type);
  std::unique_ptr<platform::TField> made = field_class != nullptr ? field_class(spec.type) : nullptr;
  if (made == nullptr) throw std::logic_error("no field class for " + spec.name);
  if (platform::FieldTypeHasSize(spec.type)) made->SetSize(spec.size);
  made->SetFieldName(spec.name);
  made->SetFieldKind(kind);
  return table.Fields().Add(std::move(made));
}

// Limits reach integer and float fields; on a field of another class they are passed over
// silently.
void SetLimits(platform::TField& field, const FieldSpec& spec) {
  if (!spec.min_value && !spec.max_value) return;
  if (auto* integer = dynamic_cast<platform::TIntegerField*>(&field)) {
    // A limit beyond what the field's type holds is that type's own limit.
    auto whole = [](double limit) {
      // Converting a double outside the int32 range is undefined, so it is clamped first: the
      // money limit 922337203685477 on an integer field becomes 2147483647.
      return static_cast<int32_t>(std::clamp(limit, double{INT32_MIN}, double{INT32_MAX}));
    };
    if (spec.min_value) integer->SetMinValue(whole(*spec.min_value));
    if (spec.max_value) integer->SetMaxValue(whole(*spec.max_value));
  } else if (auto* number = dynamic_cast<platform::TFloatField*>(&field)) {
    if (spec.min_value) number->SetMinValue(*spec.min_value);
    if (spec.max_value) number->SetMaxValue(*spec.max_value);
  }
}

// The field's class decides which formats count, so a format that does not suit it, such as
// "Yes;No" on a number, is ignored without an error.
void SetFormats(platform::TField& field, const FieldSpec& spec) {
  if (auto* number = dynamic_cast<platform::TNumericField*>(&field)) {
    if (!spec.display_format.empty()) number->SetDisplayFormat(spec.display_format);
    if (!spec.edit_format.empty()) number->SetEditFormat(spec.edit_format);
  } else if (auto* date = dynamic_cast<platform::TDateTimeField*>(&field)) {
    if (!spec.display_format.empty()) date->SetDisplayFormat(spec.display_format);
  } else if (auto* yes_no = dynamic_cast<platform::TBooleanField*>(&field)) {
    if (!spec.display_values.empty()) yes_no->SetDisplayValues(spec.display_values);
  }
}

void UseTwoDigitYear(platform::TField& year, const FieldSpec& spec) {
  // The name and the flag are copied into the handler, which therefore does not depend on the
  // list. A result without a value means the field is to be cleared.
  year.OnSetText = [name = spec.year_name, empty_clears = spec.empty_year_clears](platform::TField& field,
                                                                                  const std::string& text) {
    const std::optional<int32_t> value = YearFromTwoDigits(text, name, empty_clears);
    if (value) {
      field.SetAsInteger(*value);
    } else {
      field.Clear();
    }
  };
  year.OnGetText = [](platform::TField& field, std::string& text, bool display_text) {
    if (field.IsNull()) {
      text.clear();
    } else if (display_text) {
      text = std::to_string(field.AsInteger());
    } else {
      // The edit text has to be one the typing handler takes back: 2005 gives 5, padded to "05",
      // which is read as 2005 again.
      char two[8];
      std::snprintf(two, sizeof two, "%02d", field.AsInteger() % 100);
      text = two;
    }
  };
}

}  // namespace

void PresentFields(platform::TDataSet& dataset, const FieldList& list) {
  for (const FieldSpec& spec : list.fields) {
    platform::TField* field = dataset.FindField(spec.name);
    // A name the dataset lacks is skipped here, where ApplyFieldList would throw. Look-up and
    // calculated formats are passed over even when a column has their name.
    if (field == nullptr || spec.kind == FieldKind::kLookUp || spec.kind == FieldKind::kCalculated) continue;
    if (!spec.label.empty()) field->SetDisplayLabel(spec.label);
    if (spec.display_width > 0) field->SetDisplayWidth(spec.display_width);
    SetFormats(*field, spec);
  }
}

void ApplyFieldList(cairn::TCairnTable& table, const FieldList* fields, ApplicationContext& context, ReadTables& read) {
  table.Close();
  // Fields from an earlier call are kept, so applying a list again does not make them twice.
  if (table.Fields().Count() == 0) {
    if (const TableSchema* schema = SchemaOf(table)) {
      AddStoredFields(table, *schema);
    } else {
      // A table outside the company's schema (a test's own): its fields as its file defines them.
      table.FieldDefs().Update();
      for (int i = 0; i < table.FieldDefs().Count(); ++i) table.FieldDefs()[i].CreateField(table);
    }
  }
  if (fields == nullptr) return;
  const FieldList& list = *fields;
  bool calculates = false;
  for (const FieldSpec& spec : list.fields) {
    platform::TField* field = table.FindField(spec.name);
    if (spec.kind == FieldKind::kLookUp && field == nullptr) {
      field = &AddOwnField(table, spec, platform::fkLookup);
      // Asked for without an index, so look-ups into the same table share one open component.
      field->SetLookupDataSet(&read.Get(spec.lookup_table));
      field->SetKeyFields(spec.key_fields);
      field->SetLookupKeyFields(spec.lookup_key_fields.empty() ? spec.key_fields : spec.lookup_key_fields);
      field->SetLookupResultField(spec.lookup_result.empty() ? spec.name : spec.lookup_result);
    } else if (spec.kind == FieldKind::kCalculated && field == nullptr) {
      field = &AddOwnField(table, spec, platform::fkCalculated);
      calculates = true;
    }
    // Look-up and calculated fields exist by now, so this catches a stored, date or year format
    // whose name is not among the table's fields.
    if (field == nullptr) throw std::logic_error("Table '" + list.table + "' has no field '" + spec.name + "'");
    if (!spec.label.empty()) field->SetDisplayLabel(spec.label);
    if (spec.display_width > 0) field->SetDisplayWidth(spec.display_width);
    if (!spec.edit_mask.empty()) field->SetEditMask(spec.edit_mask);
    SetFormats(*field, spec);
    SetLimits(*field, spec);
    if (spec.kind == FieldKind::kTwoDigitYear) UseTwoDigitYear(*field, spec);
    if (spec.kind == FieldKind::kTypedDate) {
      field->OnSetText = [&context](platform::TField& date, const std::string& text) {
        // An edit mask left unfilled can hand over its separators, as in "  /  /  ", so a text of
        // nothing but blanks and separators counts as empty.
        if (text.find_first_not_of(" /.-") == std::string::npos) {
          date.Clear();
        } else {
          date.SetAsDateTime(context.ParseDateText(text));
        }
      };
    }
    // Assigned after the year handlers, so a text function on a two-digit year replaces how it is
    // shown while its typing rule stays.
    if (spec.text) {
      field->OnGetText = [text = spec.text](platform::TField& shown, std::string& result, bool display_text) {
        result = text(shown, display_text);
      };
    }
  }
  // Set only when this call made a calculated field, and it then replaces an earlier handler. The
  // fields are computed in list order, so one that reads another calculated field must be listed
  // after it.
  if (calculates) {
    table.OnCalcFields = [fields](platform::TDataSet& record) {
      const FieldList& list = *fields;
      for (const FieldSpec& spec : list.fields) {
        if (spec.kind == FieldKind::kCalculated && spec.calculate)
          spec.calculate(record, record.FieldByName(spec.name));
      }
    };
  }
}

}  // namespace kestal
