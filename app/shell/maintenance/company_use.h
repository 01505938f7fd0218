// The open company as the maintenance commands see it, and the proof that nobody else uses it.
//
// The program keeps the company table (`tblCompany`) open while a company is open, so another
// copy of the program that has the company open holds that table. Opening it exclusively is
// the test that no other copy has the company: the engine refuses the exclusive open while any
// other process has the table open, and refuses any open elsewhere while it is held.
#pragma once

#include <string>
#include <string_view>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// What the shell hands a maintenance command: the company's session and database
// (`mySession`, `myDatabase`), its company table and the folder it lives in.
struct OpenCompany {
  cairn::TCairnSession& session;
  cairn::TCairnDatabase& database;
  cairn::TCairnTable& company_table;
  std::string database_path;
  std::string title;  // the application title the messages name
};

// "No one else can be using " + the application title.
std::string NoOneElseMessage(std::string_view title);

// Holds the company table open exclusively for its lifetime. The constructor closes the table,
// opens it exclusively and, when that fails, sets it shared again, reopens it and raises
// NoOneElseMessage(title). The destructor closes it and sets it shared; it stays closed.
class ExclusiveCompanyUse {
 public:
  ExclusiveCompanyUse(cairn::TCairnTable& company_table, std::string_view title);
  ~ExclusiveCompanyUse();
  ExclusiveCompanyUse(const ExclusiveCompanyUse&) = delete;
  ExclusiveCompanyUse& operator=(const ExclusiveCompanyUse&) = delete;

  // Gives up the exclusive hold now (the table stays closed and shared).
  void Release();

 private:
  cairn::TCairnTable& table_;
  bool held_ = false;
};

// Opens the company table again, shared, when it ends, however the maintenance run it guards
// ended. A table that will not open is left closed: the shell finds the company closed and says
// so when it is next used.
class ReopenCompanyTable {
 public:
  explicit ReopenCompanyTable(cairn::TCairnTable& company_table) : table_(company_table) {}
  ~ReopenCompanyTable();
  ReopenCompanyTable(const ReopenCompanyTable&) = delete;
  ReopenCompanyTable& operator=(const ReopenCompanyTable&) = delete;

 private:
  cairn::TCairnTable& table_;
};

// The exclusive test alone: proves no one else uses the company and leaves the company table
// closed and shared.
void ProveExclusiveUse(cairn::TCairnTable& company_table, std::string_view title);

}  // namespace kestal
