/*
 * Puts table components on a database's own session, so the two names cannot disagree, and opens
 * them on request.
 */
#include "app/kit/core/company_table.h"

namespace kestal {

std::string TableComponentName(std::string_view table_name) {
  // Cuts at the first dot, so "Customer.dat" gives "tblCustomer"; without a dot, find returns npos
  // and the whole name is kept.
  return "tbl" + std::string(table_name.substr(0, table_name.find('.')));
}

std::unique_ptr<cairn::TCairnTable> CompanyTableOn(cairn::TCairnDatabase& database, std::string_view table_name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetName(TableComponentName(table_name));
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(table_name);
  return table;
}

std::unique_ptr<cairn::TCairnTable> OpenCompanyTable(cairn::TCairnDatabase& database, std::string_view table_name,
                                                     std::string_view index_name) {
  std::unique_ptr<cairn::TCairnTable> table = CompanyTableOn(database, table_name);
  // Chosen before Open, so the table opens in that order; an empty name leaves the component's
  // index setting alone.
  if (!index_name.empty()) table->SetIndexName(index_name);
  table->Open();
  return table;
}

}  // namespace kestal
