/*
 * Describes how fields are labelled, shown, typed and limited, and applies those descriptions to
 * tables and queries. Small builders make a FieldFormat or a group of them, and a FieldList
 * gathers these. ApplyFieldList and ApplyQueryFieldList close the dataset, create its stored
 * fields when it has none, and then add the look-up and calculated fields and set the handlers;
 * the caller opens it afterwards. Look-ups read through a ReadTables, which shares its read-only
 * tables and closes them at its end. The handlers keep references to the list, the context and the
 * ReadTables, so these must outlive the dataset's use.
 */
#include "app/kit/core/field_formats.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "app/kit/core/gl_period.h"
#include "app/kit/core/money.h"
#include "app/kit/core/outside_links.h"
#include "app/schema/company_schema.h"
#include "platform/dataset/field_classes.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

// Period 3 of 2024 gives "3/2024"; the period is not padded.
std::string PeriodText(const platform::TField& period, const platform::TField& year) {
  return period.AsString() + "/" + year.AsString();
}

FieldFormat Labelled(std::string name, std::string label) {
  return FieldFormat{.name = std::move(name), .label = std::move(label)};
}

// The limits run equally far both ways, so credits are allowed as well as charges.
FieldFormat MoneyField(std::string name, std::string label) {
  return FieldFormat{.name = std::move(name),
                     .label = std::move(label),
                     .display_format = kMoneyFormat,
                     .edit_format = kMoneyEditFormat,
                     .min_value = -kMoneyLimit,
                     .max_value = kMoneyLimit,
                     .typed = [](platform::TField& field, const std::string& typed) {
                       // The separators are taken out before the text is converted, so an amount
                       // can be typed the way it is shown.
                       field.SetAsString(WithoutThousandsSeparators(typed));
                     }};
}

// The kind makes PresentList install the handler that reads typed dates; the mask guides the
// typing and is applied there too.
FieldFormat TypedDate(std::string name, std::string label) {
  return FieldFormat{.name = std::move(name),
                     .label = std::move(label),
                     .kind = FieldKind::kTypedDate,
                     .display_format = kDateFormat,
                     .edit_mask = kDateEditMask};
}

// The field keeps the full year, and only the text being edited has two digits; see
// UseTwoDigitYear.
FieldFormat TwoDigitYear(std::string name, std::string label) {
  return FieldFormat{.name = std::move(name), .label = std::move(label), .kind = FieldKind::kTwoDigitYear};
}

// The range 1 to 12 reaches the field through SetLimits, so it holds where a list is applied but
// not where PresentFields alone is used.
FieldFormat PeriodField(std::string name, std::string label) {
  return FieldFormat{.name = std::move(name), .label = std::move(label), .min_value = 1, .max_value = 12};
}

// The values take effect on a boolean field only; SetFormats ignores them on others.
FieldFormat YesNo(std::string name, std::string label) {
  return FieldFormat{.name = std::move(name), .label = std::move(label), .display_values = kYesNoValues};
}

// The key has the same name in the dataset and in the looked-up table. With no result named, the
// look-up shows the field that bears its own name; Showing picks another.
FieldFormat LookUp(std::string name, std::string label, int size, std::string table, std::string key) {
  FieldFormat format{.name = std::move(name), .label = std::move(label), .kind = FieldKind::kLookUp};
  format.lookup_table = std::move(table);
  // The key is copied here and moved on the next line; in the other order this copy would come
  // from an emptied string.
  format.key_fields = key;
  format.lookup_key_fields = std::move(key);
  format.size = size;
  return format;
}

// The function is called for each record whose calculated fields are worked out, with the record
// and the field to fill.
FieldFormat Calculated(std::string name, std::string label, int size,
                       std::function<void(platform::TDataSet&, platform::TField&)> calculate) {
  FieldFormat format{.name = std::move(name), .label = std::move(label), .kind = FieldKind::kCalculated};
  format.size = size;
  format.calculate = std::move(calculate);
  return format;
}

FieldFormat WebPageField(std::string name, std::string label) {
  FieldFormat format = Labelled(std::move(name), std::move(label));
  format.typed = [](platform::TField& field, const std::string& typed) {
    const std::string page = WebPageText(typed);
    // Text that yields no page makes the field null, so an empty string is not stored.
    if (page.empty()) {
      field.Clear();
    } else {
      field.SetAsString(page);
    }
  };
  return format;
}

// Changes the type of a format already built. The old type's size is dropped, so a type that needs
// one must be given it afterwards, and an empty display_format keeps the one the format has.
FieldFormat Typed(FieldFormat format, platform::TFieldType type, std::string display_format) {
  format.type = type;
  format.size = 0;
  if (!display_format.empty()) format.display_format = std::move(display_format);
  return format;
}

// Sets only the type and the display format. The limits and the handling of typed separators
// belong to MoneyField.
FieldFormat AsMoney(FieldFormat format) { return Typed(std::move(format), platform::ftCurrency, kMoneyFormat); }

// For a date that is only shown: unlike TypedDate it brings no mask and no reading of typed text.
FieldFormat AsDate(FieldFormat format) { return Typed(std::move(format), platform::ftDate, kDateFormat); }

// Makes a look-up show `result` of the looked-up row in place of the field with its own name. It
// passes through Typed, so the size given to LookUp is lost.
FieldFormat Showing(FieldFormat format, std::string result, platform::TFieldType type) {
  format.lookup_result = std::move(result);
  return Typed(std::move(format), type);
}

// The display flag is ignored, so the same words come back for showing and for editing. A null
// code gives an empty text without calling `text`.
FieldFormat CodeTextField(FieldFormat format, std::string (*text)(int code)) {
  format.text = [text](platform::TField& code, bool) { return code.IsNull() ? std::string() : text(code.AsInteger()); };
  return format;
}

// Seven characters hold the longest usual text, "12/2024". The dataset must have GLPeriod and
// GLYear.
FieldFormat PeriodTextField() {
  return Calculated("Periodppyyyy", "Period", 7, [](platform::TDataSet& document, platform::TField& text) {
    text.SetAsString(PeriodText(document.FieldByName("GLPeriod"), document.FieldByName("GLYear")));
  });
}

// GLYear, GLPeriod and Posted must be fields of the dataset already, or applying the list throws;
// only the period text is added to it.
std::vector<FieldFormat> PostedPeriodFields(std::string year_label) {
  return {TwoDigitYear("GLYear", std::move(year_label)), PeriodField("GLPeriod", "Period"), YesNo("Posted", "Posted"),
          PeriodTextField()};
}

// Today less the date, with any fraction cut off: a date ten days back at noon is 9.5 days old and
// gives 9. A date still to come gives a negative age.
FieldFormat AgeField(std::string date_field) {
  return Typed(Calculated("Age", "Age", 0,
                          [date_field = std::move(date_field)](platform::TDataSet& document, platform::TField& age) {
                            const platform::TField& date = document.FieldByName(date_field);
                            // Without a date the age stays empty; otherwise it would be counted
                            // from the calendar's zero day.
                            if (date.IsNull()) return;
                            age.SetAsInteger(static_cast<int32_t>(platform::Date() - date.AsDateTime()));
                          }),
               platform::ftInteger);
}

// The groups keep their order and nothing is merged. A name in two groups stays twice: Find gives
// the first, while PresentList applies both in turn, the later settings on top.
std::vector<FieldFormat> Joined(std::initializer_list<std::vector<FieldFormat>> groups) {
  std::vector<FieldFormat> formats;
  for (const std::vector<FieldFormat>& group : groups) formats.insert(formats.end(), group.begin(), group.end());
  return formats;
}

// Names must match exactly, case included. The pointer leads into `fields` and holds only while
// that vector is unchanged; null means the name is not listed.
const FieldFormat* FieldList::Find(std::string_view name) const {
  for (const FieldFormat& format : fields) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

// A field that is not listed, or is listed without a label, is called by its own name.
std::string FieldList::Label(std::string_view name) const {
  const FieldFormat* format = Find(name);
  return format != nullptr && !format->label.empty() ? format->label : std::string(name);
}

// The name serves as the number too, for tables whose records have none. The index is found by
// convention, "Name" giving "Name1", so the table must have an index called that.
LookupTable ChosenByName(std::string table, std::string key_field, const std::string& name_field, std::string list_form,
                         std::string what) {
  return LookupTable{.table = std::move(table),
                     .key_field = std::move(key_field),
                     .number_field = name_field,
                     .list_fields = name_field,
                     .name_index = name_field + "1",
                     .list_form = std::move(list_form),
                     .what = std::move(what)};
}

// Starts from ChosenByName and replaces what differs: the number gets its own field and the list
// shows both, as in "Name;Number". The index stays the one on the name.
LookupTable ChosenByNumber(std::string table, std::string key_field, const std::string& number_field,
                           const std::string& name_field, std::string list_form, std::string what) {
  LookupTable lookups =
      ChosenByName(std::move(table), std::move(key_field), name_field, std::move(list_form), std::move(what));
  lookups.number_field = number_field;
  lookups.list_fields = name_field + ";" + number_field;
  return lookups;
}

// Tables are closed in the reverse of the order they were opened in, the kept ones before the
// shared ones. All are closed before any is destroyed, since the members go after this body.
ReadTables::~ReadTables() {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) (*it)->Close();
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) (*it)->Close();
}

// One table is opened for each pair of name and index and handed to all who ask for that pair.
// They share its position, so a caller must not count on the record another call left it on, and
// must not set a range on it.
cairn::TCairnTable& ReadTables::Get(std::string_view table, std::string_view index) {
  for (const auto& held : tables_) {
    if (held->TableName() == table && held->IndexName() == index) return *held;
  }
  tables_.push_back(OpenReadOnlyTable(context_, table, index));
  return *tables_.back();
}

// Takes ownership. Get does not search these tables, so one with a range or filter of its own can
// be kept here without reaching other readers.
cairn::TCairnTable& ReadTables::Keep(std::unique_ptr<cairn::TCairnTable> table) {
  kept_.push_back(std::move(table));
  return *kept_.back();
}

std::unique_ptr<cairn::TCairnTable> OpenReadOnlyTable(ApplicationContext& context, std::string_view table,
                                                      std::string_view index) {
  auto opened = context.NewTable(table);
  opened->SetReadOnly(true);
  if (!index.empty()) opened->SetIndexName(index);
  opened->Open();
  // Where the session does not detect changes strictly, its buffers may lag behind what other
  // users wrote, so the table is read afresh once.
  if (!context.Session().StrictChangeDetection()) opened->Refresh();
  return opened;
}

// The same key is both ends of the range, which leaves the records whose index fields equal it.
// The values must come in the index's field order; a key of the leading fields alone gives every
// record below it, such as all lines of one document.
std::unique_ptr<cairn::TCairnTable> ReadOnlyRange(ApplicationContext& context, std::string_view table,
                                                  std::string_view index, const std::vector<platform::Variant>& key) {
  auto opened = OpenReadOnlyTable(context, table, index);
  opened->SetRange(key, key);
  opened->First();
  return opened;
}

// The filter is in place before the table opens, so no record outside it is ever current. This way
// of opening does not refresh the table as OpenReadOnlyTable does.
std::unique_ptr<cairn::TCairnTable> ReadOnlyFiltered(ApplicationContext& context, std::string_view table,
                                                     const std::string& filter, std::string_view index) {
  auto opened = context.NewTable(table);
  opened->SetReadOnly(true);
  if (!index.empty()) opened->SetIndexName(index);
  opened->SetFilterText(filter);
  opened->SetFiltered(true);
  opened->Open();
  opened->First();
  return opened;
}

namespace {

// The schema's table a component names ("Company.DAT" is the table "Company").
const TableSchema* SchemaOf(const cairn::TCairnTable& table) {
  std::string_view name = table.TableName();
  // Only a three-letter extension with something before it is cut: "Company.DAT" has its dot
  // fourth from the end and becomes "Company", while a plain "Company" is left alone.
  if (name.size() > 4 && name[name.size() - 4] == '.') name.remove_suffix(4);
  return FindCompanyTable(name);
}

// The stored fields, as the schema types them.
void AddStoredFields(cairn::TCairnTable& table, const TableSchema& schema) {
  for (const FieldSchema& field : schema.fields) {
    // The class is asked of the table, so a table that maps a type to a class of its own gets that
    // class here.
    platform::TFieldClass field_class = table.GetFieldClass(field.type);
    std::unique_ptr<platform::TField> made = field_class != nullptr ? field_class(field.type) : nullptr;
    if (made == nullptr) throw std::logic_error("no field class for " + schema.name + "." + field.name);
    if (platform::FieldTypeHasSize(field.type)) made->SetSize(field.size);
    made->SetFieldName(field.name);
    made->SetRequired(field.required);
    table.Fields().Add(std::move(made));
  }
}

// Makes a field the file does not store. The kind is set before the field is added, so the dataset
// knows it as a look-up or calculated field from the start; the dataset owns it, and the reference
// is for further setting up.
platform::TField& AddOwnField(platform::TDataSet& table, const FieldFormat& format, platform::TFieldKind kind) {
  platform::TFieldClass field_class = table.GetFieldClass(format.type);
  std::unique_ptr<platform::TField> made = field_class != nullptr ? field_class(format.type) : nullptr;
  if (made == nullptr) throw std::logic_error("no field class for " + format.name);
  if (platform::FieldTypeHasSize(format.type)) made->SetSize(format.size);
  made->SetFieldName(format.name);
  made->SetFieldKind(kind);
  return table.Fields().Add(std::move(made));
}

// Either limit may be given without the other. Fields that are neither integer nor floating point
// are left without limits.
void SetLimits(platform::TField& field, const FieldFormat& format) {
  if (!format.min_value && !format.max_value) return;
  if (auto* integer = dynamic_cast<platform::TIntegerField*>(&field)) {
    // A limit beyond what the field's type holds is that type's own limit.
    auto whole = [](double limit) {
      // The clamp must come before the cast, because converting a double outside the range of
      // int32_t is undefined. A limit of 3000000000 becomes 2147483647, and a fraction is cut off.
      return static_cast<int32_t>(std::clamp(limit, double{INT32_MIN}, double{INT32_MAX}));
    };
    if (format.min_value) integer->SetMinValue(whole(*format.min_value));
    if (format.max_value) integer->SetMaxValue(whole(*format.max_value));
  } else if (auto* number = dynamic_cast<platform::TFloatField*>(&field)) {
    if (format.min_value) number->SetMinValue(*format.min_value);
    if (format.max_value) number->SetMaxValue(*format.max_value);
  }
}

// An empty setting leaves the field's own format alone. Each setting counts only for its class of
// field: the edit format for numbers, the display values for booleans.
void SetFormats(platform::TField& field, const FieldFormat& format) {
  if (auto* number = dynamic_cast<platform::TNumericField*>(&field)) {
    if (!format.display_format.empty()) number->SetDisplayFormat(format.display_format);
    if (!format.edit_format.empty()) number->SetEditFormat(format.edit_format);
  } else if (auto* date = dynamic_cast<platform::TDateTimeField*>(&field)) {
    if (!format.display_format.empty()) date->SetDisplayFormat(format.display_format);
  } else if (auto* yes_no = dynamic_cast<platform::TBooleanField*>(&field)) {
    if (!format.display_values.empty()) yes_no->SetDisplayValues(format.display_values);
  }
}

// Year name and clearing rule are copied into the handler, so it does not depend on the format
// staying alive.
void UseTwoDigitYear(platform::TField& year, const FieldFormat& format) {
  year.OnSetText = [name = format.year_name, empty_clears = format.empty_year_clears](platform::TField& field,
                                                                                      const std::string& text) {
    // No value means the text stands for no year, and the field becomes null.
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
      // The text put up for editing: 2007 gives "07" while the display shows "2007". Typed back
      // unchanged, it goes through OnSetText and becomes a full year again.
      char two[8];
      std::snprintf(two, sizeof two, "%02d", field.AsInteger() % 100);
      text = two;
    }
  };
}

// The look-up and calculated fields of `list` added to the closed `dataset`, and every field the
// list names presented as its format says.
void PresentList(platform::TDataSet& dataset, const FieldList& list, ApplicationContext& context, ReadTables& read) {
  bool calculates = false;
  for (const FieldFormat& format : list.fields) {
    platform::TField* field = dataset.FindField(format.name);
    // A field made by an earlier call is kept and only presented again. In that case `calculates`
    // stays false for it and the calculating handler already set remains.
    if (format.kind == FieldKind::kLookUp && field == nullptr) {
      field = &AddOwnField(dataset, format, platform::fkLookup);
      // Look-ups into the same table share one open table through Get.
      field->SetLookupDataSet(&read.Get(format.lookup_table));
      field->SetKeyFields(format.key_fields);
      field->SetLookupKeyFields(format.lookup_key_fields.empty() ? format.key_fields : format.lookup_key_fields);
      field->SetLookupResultField(format.lookup_result.empty() ? format.name : format.lookup_result);
    } else if (format.kind == FieldKind::kCalculated && field == nullptr) {
      field = &AddOwnField(dataset, format, platform::fkCalculated);
      calculates = true;
    }
    // A stored field the dataset lacks is a mistake in the list, so it stops here with the names
    // of both. PresentFields passes over such a field.
    if (field == nullptr) throw std::logic_error("Table '" + list.table + "' has no field '" + format.name + "'");
    if (!format.label.empty()) field->SetDisplayLabel(format.label);
    if (format.display_width > 0) field->SetDisplayWidth(format.display_width);
    if (!format.edit_mask.empty()) field->SetEditMask(format.edit_mask);
    SetFormats(*field, format);
    SetLimits(*field, format);
    if (format.kind == FieldKind::kTwoDigitYear) UseTwoDigitYear(*field, format);
    if (format.kind == FieldKind::kTypedDate) {
      field->OnSetText = [&context](platform::TField& date, const std::string& text) {
        // A mask left unfilled, such as "  /  /    ", holds only blanks and separators and counts
        // as no date, so it makes the field null without reaching the parser.
        if (text.find_first_not_of(" /.-") == std::string::npos) {
          date.Clear();
        } else {
          date.SetAsDateTime(context.ParseDateText(text));
        }
      };
    }
    // Set after the handlers of the kinds, so a format's own `typed` replaces the year's or the
    // date's; `text` below does the same for the shown text.
    if (format.typed) field->OnSetText = format.typed;
    if (format.text) {
      field->OnGetText = [text = format.text](platform::TField& shown, std::string& result, bool display_text) {
        result = text(shown, display_text);
      };
    }
  }
  if (calculates) {
    // The fields are worked out in the list's order, so one may use the result of another listed
    // before it. Where a format has both functions, calculate_reading runs last and its value
    // stands.
    dataset.OnCalcFields = [presented = &list, &read](platform::TDataSet& record) {
      for (const FieldFormat& format : presented->fields) {
        if (format.kind != FieldKind::kCalculated) continue;
        if (format.calculate) format.calculate(record, record.FieldByName(format.name));
        if (format.calculate_reading) format.calculate_reading(record, record.FieldByName(format.name), read);
      }
    };
  }
}

}  // namespace

// Dresses the fields a dataset already has and adds none. Masks, limits and typing handlers are
// not set, so this suits data that is only shown, and names the dataset lacks are skipped.
void PresentFields(platform::TDataSet& dataset, const FieldList& list) {
  for (const FieldFormat& format : list.fields) {
    platform::TField* field = dataset.FindField(format.name);
    if (field == nullptr || format.kind == FieldKind::kLookUp || format.kind == FieldKind::kCalculated) continue;
    if (!format.label.empty()) field->SetDisplayLabel(format.label);
    if (format.display_width > 0) field->SetDisplayWidth(format.display_width);
    SetFormats(*field, format);
  }
}

// The table is closed first, since its fields cannot be changed while it is open, and stays
// closed. Without a list it still gets its stored fields, in plain form.
void ApplyFieldList(cairn::TCairnTable& table, const FieldList* fields, ApplicationContext& context, ReadTables& read) {
  table.Close();
  // Fields from an earlier call or from the table's owner are kept and not added twice.
  if (table.Fields().Count() == 0) {
    if (const TableSchema* schema = SchemaOf(table)) {
      AddStoredFields(table, *schema);
    } else {
      // A table outside the company's schema (a test's own): its fields as its file defines them.
      table.FieldDefs().Update();
      for (int i = 0; i < table.FieldDefs().Count(); ++i) table.FieldDefs()[i].CreateField(table);
    }
  }
  if (fields != nullptr) PresentList(table, *fields, context, read);
}

// When the query has no fields yet, the statement is run once just to learn them, so its text and
// parameters must be set before this call.
void ApplyQueryFieldList(cairn::TCairnQuery& query, const FieldList* fields, ApplicationContext& context,
                         ReadTables& read) {
  query.Close();
  if (query.Fields().Count() == 0) {
    // The result's fields are known once the statement ran: run it, then keep them.
    query.Open();
    // Fields can be created only on a closed query; the definitions read by the loop below outlast
    // the closing.
    query.Close();
    for (int i = 0; i < query.FieldDefs().Count(); ++i) {
      const platform::TFieldDef& def = query.FieldDefs()[i];
      // Hidden columns and those of unknown type get no field, so a list that names one as stored
      // makes PresentList throw.
      if (def.DataType() == platform::ftUnknown || def.Attributes().Contains(platform::faHiddenCol)) continue;
      def.CreateField(query);
    }
  }
  if (fields != nullptr) PresentList(query, *fields, context, read);
}

}  // namespace kestal
