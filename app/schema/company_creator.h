// Creating a company: the 59 tables of the schema in a database, and the hook that fills a new
// sample company.
//
// A company is created whole or not at all. A folder that holds the `Company` table is taken as a
// company by everything that opens one, so `Company` is created last, after the 58 others exist;
// when a table fails, the tables this run created are deleted again and the error passes on
// unchanged. Before anything is created every table is looked for: when one exists already (a
// folder with some tables but no company), creation stops at the first of them, in creation
// order, with the engine's error 13060 "The table '%s' already exists", and creates nothing.
// The caller decides whether to create at all (a folder whose `Company` table exists is opened,
// not created) and runs this while no company is open in its database.
#pragma once

#include <functional>

#include "app/schema/company_schema.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// Creates one table of the schema in the database `database` names (a folder, or a database on
// the server), through the table component on the database's session, with the shared settings.
// An existing table is not overwritten: engine error 13060.
void CreateCompanyTable(cairn::TCairnDatabase& database, const TableSchema& table);

// Creates all 59 tables of a company in `database` (see above); raises the first error met,
// after deleting what this run created. To delete them the database disconnects once (closing
// any dataset of it) and connects again when it was connected.
void CreateCompanyTables(cairn::TCairnDatabase& database);

// ---- Sample data.
// Writes the sample company's made-up records, dated relative to today, into a company just
// created and opened in `database`. Engine errors pass to the caller unchanged.
using SampleDataWriter = std::function<void(cairn::TCairnDatabase& database)>;

// Registered once by the sample company library; an empty writer removes it.
void RegisterSampleDataWriter(SampleDataWriter writer);
bool HasSampleDataWriter();
// Runs the registered writer; false (and nothing written) when none is registered.
bool WriteSampleData(cairn::TCairnDatabase& database);

// The settings every company table is created with: locale 0, user version 1.0, no encryption,
// no description, 4096-byte index pages, 512-byte BLOB blocks, last autoinc value -1, no
// full-text index.
cairn::TableCreateOptions CompanyTableOptions();

}  // namespace kestal
