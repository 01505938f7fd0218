// Table components on a company's tables, for the services that read and write them without a
// window: one place says how a component is put on the company's session and database.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The name of the component on a company table: "tbl" + the table's name ("tblCustomer"), which
// the messages about its records name.
std::string TableComponentName(std::string_view table_name);

// A closed table component on a company table of `database`'s session and database.
std::unique_ptr<cairn::TCairnTable> CompanyTableOn(cairn::TCairnDatabase& database, std::string_view table_name);
// The same, opened (on `index_name` when given).
std::unique_ptr<cairn::TCairnTable> OpenCompanyTable(cairn::TCairnDatabase& database, std::string_view table_name,
                                                     std::string_view index_name = {});

}  // namespace kestal
