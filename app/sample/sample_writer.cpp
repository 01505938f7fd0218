// The sample company's writers over the table components.
#include "app/sample/sample_writer.h"

#include <limits>
#include <stdexcept>
#include <variant>

#include "app/sample/sample_rows.h"
#include "engine/components/cairn_table.h"

namespace kestal {

namespace {

// Writes the sample tables row by row through table components. A run reads the clock once, builds
// all tables from those dates, then opens, fills and closes them one after another. Each row is
// appended, its fields set by the type each value holds, and posted. An exception leaves the loops
// at once, and rows posted before it are not taken back here.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

void SetField(platform::TField& field, const SampleValue& value) {
  std::visit(Overloaded{
                 [&](Empty) { field.Clear(); },
                 [&](int64_t whole) {
                   // Only values outside 32 bits take the large setter: 2147483647 goes through
                   // SetAsInteger, 2147483648 through SetAsLargeInt. The test makes the narrowing
                   // cast below lossless.
                   if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
                     field.SetAsLargeInt(whole);
                   } else {
                     field.SetAsInteger(static_cast<int32_t>(whole));
                   }
                 },
                 // The currency type keeps 1/10,000, the unit the amounts are counted in.
                 [&](Money amount) { field.SetAsCurrency(amount.units); },
                 [&](double number) { field.SetAsFloat(number); },
                 [&](bool flag) { field.SetAsBoolean(flag); },
                 [&](const std::string& text) { field.SetAsString(text); },
                 [&](Day day) { field.SetAsDateTime(static_cast<platform::DateTime>(day.number)); },
             },
             value.Get());
}

// Ends the wait cursor however the run ends.
class WaitCursor {
 public:
  explicit WaitCursor(SampleShell& shell) : shell_(shell) { shell_.BeginWait(); }
  ~WaitCursor() { shell_.EndWait(); }
  // A copy would call EndWait a second time for one BeginWait.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  SampleShell& shell_;
};

}  // namespace

void AppendSampleRow(cairn::TCairnTable& table, const SampleRow& row) {
  table.Append();
  try {
    for (const FieldValue& value : row) SetField(table.FieldByName(value.field), value.value);
    table.Post();
  } catch (...) {
    // Drops the half-filled record, so the table does not stay in insert state while the error
    // travels on.
    table.Cancel();
    throw;
  }
}

void WriteSampleTable(const SampleTable& table, const SampleTarget& target) {
  cairn::TCairnTable component;
  component.SetSessionName(target.session_name);
  component.SetDatabaseName(target.database_name);
  component.SetTableName(table.name);
  // Must be set before Open, which takes the table in this mode.
  component.SetExclusive(table.name != "Company");
  component.Open();
  for (const SampleRow& row : table.rows) AppendSampleRow(component, row);
  component.Close();
}

void WriteSampleData(const SampleTarget& target, const SampleClock& clock, SampleShell& shell) {
  // Declared first, so it is destroyed last: the wait ends after the refresh, or during unwinding.
  WaitCursor wait(shell);
  const SampleDates dates(clock());
  for (const SampleTable& table : SampleCompanyTables(dates)) WriteSampleTable(table, target);
  // Reached only when every table was written.
  shell.RefreshCompany();
}

}  // namespace kestal
