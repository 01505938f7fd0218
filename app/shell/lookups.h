// The look-ups: one shared table component for each code table and master file that windows
// show in drop-down lists and lookup columns, with its data source, made once at start and kept
// for the whole run. The module opens nothing; a window opens a table when it first needs it,
// refreshes it after changing the table's data and positions it with Locate or Lookup. Every
// table closes when the session closes at a change of company and reopens on demand.
//
// Calculated fields are display texts: a salesman's full name, one-line addresses of customers
// and vendors and vendor terms (core/party_texts.h), and a 30-character account name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"

namespace kestal {

// "First Last" when both are set, else whichever is set.
std::string SalesmanFullName(std::string_view first_name, std::string_view last_name);

class TdmLookUps {
 public:
  // The tables use the context's session and database.
  explicit TdmLookUps(ApplicationContext& context);
  ~TdmLookUps();
  TdmLookUps(const TdmLookUps&) = delete;
  TdmLookUps& operator=(const TdmLookUps&) = delete;

  // The table component of that name ("tblItem"), or a logic_error.
  cairn::TCairnTable& Table(std::string_view component_name) const;
  // The data source of that name ("dsItem"), or a logic_error.
  platform::TDataSource& Source(std::string_view name) const;
  std::vector<std::string> TableNames() const;
  void CloseAll();

 private:
  cairn::TCairnTable& Add(const char* component, const char* table, const char* index, bool read_only,
                          const char* source);

  ApplicationContext& context_;
  ReadTables read_;
  std::vector<std::unique_ptr<cairn::TCairnTable>> tables_;
  std::vector<std::unique_ptr<platform::TDataSource>> sources_;
  std::map<std::string, cairn::TCairnTable*, std::less<>> by_name_;
  std::map<std::string, platform::TDataSource*, std::less<>> sources_by_name_;
};

}  // namespace kestal
