// Field presentation as data: for each table one list of field formats (label, display and edit
// format, edit mask, limits, and what kind of field it is), applied to a table component.
//
// The schema (app/schema) says which fields a table stores and their types; a field list says
// how they are shown and typed, and adds the fields a window shows beside them: a look-up of
// another table's field by this table's key (an account's number beside its GLAccountID), or a
// calculated text ("3/2026" from a period and its year). One list serves the list window, the
// entry window and the report of its table, so a label, a format or a width is written once.
// A field the list does not name keeps the schema's type and the field's own defaults.
//
// Money (MoneyField) is shown with thousands separators and typed with or without them: the
// user's separators are taken where they group the whole digits by three ("1,234.5").
//
// Kinds with a behaviour of their own:
//   two-digit year  shown with four digits, typed with two: 50..99 are 1950..1999, 0..49
//                   2000..2049; anything else is refused with "<name> invalid...\rEnter year
//                   as 2 digits" (an empty text clears the field where the format allows it);
//   typed date      typed through the context's ParseDateText (an empty text clears it);
//   look-up         the result field of the look-up table's record whose key matches;
//   calculated      computed by the format's function whenever a record is read.
// Applying a list gives the table persistent fields, so the field objects (and what windows and
// the kit's event hub hold of them) live as long as the table component.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "engine/components/cairn_query.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The formats every module shows and types its values with.
inline constexpr char kMoneyFormat[] = "#,###,##0.00#;(#,###,##0.00#)";
inline constexpr char kMoneyEditFormat[] = "0.00#";
// The largest amount a money field takes either way: the largest whole amount the engine's
// currency type holds (922,337,203,685,477.5807), which fifteen digits show exactly. A larger
// amount is refused as it is typed, with the field's range message, so no amount stored ever
// leaves the currency type.
inline constexpr double kMoneyLimit = 922337203685477.0;
inline constexpr char kDateFormat[] = "dd mmm yy";
inline constexpr char kDateEditMask[] = "!99/99/00;1;_";
inline constexpr char kYesNoValues[] = "Yes;No";
// A ledger period typed with its year: "03/2026".
inline constexpr char kPeriodEditMask[] = "!99/9999;1;_";
// A ledger period with its year as lists show it: "3/2026".
std::string PeriodText(const platform::TField& period, const platform::TField& year);

class ReadTables;

enum class FieldKind { kStored, kTwoDigitYear, kTypedDate, kLookUp, kCalculated };

struct FieldFormat {
  std::string name = {};
  std::string label = {};  // empty: the field's name
  FieldKind kind = FieldKind::kStored;
  std::string display_format = {};  // numbers and dates
  std::string edit_format = {};     // numbers
  std::string edit_mask = {};
  std::optional<double> min_value = {}, max_value = {};
  int display_width = 0;            // characters; 0: the field's own
  std::string display_values = {};  // Booleans: "Yes;No"
  // Two-digit years: the name the refusal starts with, and whether an empty text clears the
  // field (else it is refused too).
  std::string year_name = "Period";
  bool empty_year_clears = false;
  // Look-ups: the table read, this table's key fields matched against that table's key fields
  // (";"-separated), and the field of that table shown (the format's name when empty).
  std::string lookup_table = {};
  std::string key_fields = {};
  std::string lookup_key_fields = {};
  std::string lookup_result = {};
  // Look-up and calculated fields: their type and size (strings).
  platform::TFieldType type = platform::ftString;
  int size = 0;
  std::function<void(platform::TDataSet& record, platform::TField& field)> calculate = {};
  // A calculated field that reads other tables: through the read-only tables of the window or
  // report that shows it.
  std::function<void(platform::TDataSet& record, platform::TField& field, ReadTables& read)> calculate_reading = {};
  // A text of the window's own for the field (both shown and edited), where its value is not
  // what is read.
  std::function<std::string(platform::TField& field, bool display_text)> text = {};
  // How a typed text is stored, where it is not stored as typed (empty: as typed).
  std::function<void(platform::TField& field, const std::string& typed)> typed = {};
};

// Readable formats for the common kinds.
FieldFormat Labelled(std::string name, std::string label);
FieldFormat MoneyField(std::string name, std::string label);
FieldFormat TypedDate(std::string name, std::string label);
FieldFormat TwoDigitYear(std::string name, std::string label);
// A ledger period, 1 to 12.
FieldFormat PeriodField(std::string name, std::string label);
FieldFormat YesNo(std::string name, std::string label);
// The field `name` of `table`, read by this table's `key` matched against the same field there.
FieldFormat LookUp(std::string name, std::string label, int size, std::string table, std::string key);
FieldFormat Calculated(std::string name, std::string label, int size,
                       std::function<void(platform::TDataSet&, platform::TField&)> calculate);
// A web page typed as the records keep it: a leading "http://" or "https://" taken off, at most
// 30 characters kept, an empty text stored as null (core/outside_links.h).
FieldFormat WebPageField(std::string name, std::string label);
// A look-up or calculated field that is not a string: read as `type`, shown by `display_format`
// when one is given.
FieldFormat Typed(FieldFormat format, platform::TFieldType type, std::string display_format = {});
// A look-up or calculated amount, shown as money; a look-up or calculated date, shown "dd mmm yy".
FieldFormat AsMoney(FieldFormat format);
FieldFormat AsDate(FieldFormat format);
// A look-up whose result is the field `result` of that table, read as `type`, where the format's
// own name differs from it.
FieldFormat Showing(FieldFormat format, std::string result, platform::TFieldType type);
// A code (stored, or looked up) shown and edited as the text `text` gives for it; an empty field
// as nothing.
FieldFormat CodeTextField(FieldFormat format, std::string (*text)(int code));

// The groups of fields every ledger document keeps alike, which a document's list names beside
// its own formats (Joined below).
//
// A document's period as lists show it: "Periodppyyyy" ("3/2026") from "GLPeriod" and "GLYear".
FieldFormat PeriodTextField();
// The period a document is booked to and whether it is: "GLYear" typed with two digits (labelled
// `year_label`), "GLPeriod" (1 to 12), "Posted" shown "Yes"/"No", and the period text above.
std::vector<FieldFormat> PostedPeriodFields(std::string year_label = "Year of Period");

// A document's age as lists show it: "Age", the whole days from its `date_field` to today.
FieldFormat AgeField(std::string date_field);

// The formats of groups, in their order: a table's own formats beside the groups it shares.
std::vector<FieldFormat> Joined(std::initializer_list<std::vector<FieldFormat>> groups);

// The field list of one table.
struct FieldList {
  std::string table = {};
  std::vector<FieldFormat> fields = {};

  const FieldFormat* Find(std::string_view name) const;
  // The format's label, else the name.
  std::string Label(std::string_view name) const;
};

// Another table whose records a key field names, as an entry window types the key: by the
// record's number, or by its name from a list (app/kit/lookup_slots.h).
struct LookupTable {
  std::string table = {};         // "GLAccnt"
  std::string key_field = {};     // its key, which the slots' fields hold: "GLAccountID"
  std::string number_field = {};  // what the boxes show and take: "GLAccount"
  std::string list_fields = {};   // what the look-up lists show: "AccountName;GLAccount"
  std::string name_index = {};    // the look-up lists' order: "AccountName1"
  std::string list_form = {};     // the list the buttons open: "frmGLAccounts"
  std::string what = {};          // in the refusals: "GL Account"
  int drop_down_width = 270;
  // A window's own words where its refusals differ: a typed number no record has is refused with
  // "<number_what> '<text>' not found" (empty: `what`), a key no record has with `key_not_found`
  // (empty: "<what> not found").
  std::string number_what = {};
  std::string key_not_found = {};
};

// A table chosen by name only: its `name_field` shown, typed and listed, in the order of its index
// "<name_field>1" (a currency by "CurrencyName", a warehouse by "WarehouseName").
LookupTable ChosenByName(std::string table, std::string key_field, const std::string& name_field, std::string list_form,
                         std::string what);
// A table typed by its number or chosen by name: `number_field` shown and typed, the lists showing
// `name_field` then the number, in the order of the name's index "<name_field>1" (an account by
// "GLAccount" or "AccountName", an item by "ItemNo" or "ItemDescription").
LookupTable ChosenByNumber(std::string table, std::string key_field, const std::string& number_field,
                           const std::string& name_field, std::string list_form, std::string what);

// The read-only tables a window's look-ups and checks read, each opened once (on the index
// asked for) and read anew when opened unless the session detects changes strictly. Owned by
// the window (or report) that reads them; they outlive the tables whose look-ups read them.
class ReadTables {
 public:
  explicit ReadTables(ApplicationContext& context) : context_(context) {}
  ~ReadTables();
  ReadTables(const ReadTables&) = delete;
  ReadTables& operator=(const ReadTables&) = delete;

  cairn::TCairnTable& Get(std::string_view table, std::string_view index = {});
  // A table of the window's own (with a filter, a range or fields of its own) kept until the
  // read tables end, so the look-ups that read it never outlive it.
  cairn::TCairnTable& Keep(std::unique_ptr<cairn::TCairnTable> table);

 private:
  ApplicationContext& context_;
  std::vector<std::unique_ptr<cairn::TCairnTable>> tables_;
  std::vector<std::unique_ptr<cairn::TCairnTable>> kept_;
};

// A table of its own, opened read-only (on `index` when given) for one reading, read anew unless
// the session detects changes strictly: how a check or a look-up list reads another table.
std::unique_ptr<cairn::TCairnTable> OpenReadOnlyTable(ApplicationContext& context, std::string_view table,
                                                      std::string_view index = {});
// The same, limited to the rows whose fields of `index` hold `key` (a range on the index).
std::unique_ptr<cairn::TCairnTable> ReadOnlyRange(ApplicationContext& context, std::string_view table,
                                                  std::string_view index, const std::vector<platform::Variant>& key);
// The same, limited by a filter text (core/filter_text.h) and standing on its first row.
std::unique_ptr<cairn::TCairnTable> ReadOnlyFiltered(ApplicationContext& context, std::string_view table,
                                                     const std::string& filter, std::string_view index = {});

// Gives the closed `table` its fields: every field the schema gives its table, typed as there,
// then the look-up and calculated fields of `list` (when there is one), each presented as its
// format says. Look-ups read tables of `read`; dates are typed through `context`. A table the
// schema does not know (a test's own) takes the fields its file defines. The list is static
// data: it must outlive the table.
void ApplyFieldList(cairn::TCairnTable& table, const FieldList* list, ApplicationContext& context, ReadTables& read);

// A query's result given fields of its own, as ApplyFieldList gives a table's: the fields its
// statement answers (learnt by running it once, with its parameters as they are set), then the
// look-up and calculated fields of `list`, each presented as its format says. The fields stay when
// the query's text changes afterwards (another order, say) as long as its columns stay.
void ApplyQueryFieldList(cairn::TCairnQuery& query, const FieldList* list, ApplicationContext& context,
                         ReadTables& read);

// The labels and formats of `list` given to the fields `dataset` has (a query's result, whose
// fields are made at open); its look-up and calculated fields are not made here.
void PresentFields(platform::TDataSet& dataset, const FieldList& list);

}  // namespace kestal
