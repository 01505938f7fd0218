// Writes the sample company: the dates from today, the 46 tables in writer order through the
// table components of the session and database the company is open in, and the refresh of the
// main window's company table.
//
// Rows are written by field name: a field the table does not have raises the dataset's "field
// not found" error; nothing is skipped. The first failure ends the run and passes to the caller.
#pragma once

#include <string>
#include <vector>

#include "app/sample/sample_dates.h"
#include "app/sample/sample_value.h"

namespace cairn {
class TCairnTable;
}

namespace kestal {

// What the main window does around the run: the wait cursor, and the refresh of its company table
// once the Company row is written. The shell fills it in; tests use a double.
class SampleShell {
 public:
  virtual ~SampleShell() = default;
  virtual void BeginWait() = 0;
  // Called on every path, also after a failure.
  virtual void EndWait() = 0;
  virtual void RefreshCompany() = 0;
};

// The session and database components the company is open in (by their names).
struct SampleTarget {
  std::string session_name;
  std::string database_name;
};

// Appends one table's rows through a table component of `target`, exclusive except for
// "Company", which the main window holds open.
void WriteSampleTable(const SampleTable& table, const SampleTarget& target);
// Appends one row into the open table.
void AppendSampleRow(cairn::TCairnTable& table, const SampleRow& row);

// The run: dates from `clock`, every table in writer order, then the refresh. The tables must
// exist and be empty.
void WriteSampleData(const SampleTarget& target, const SampleClock& clock, SampleShell& shell);

}  // namespace kestal
