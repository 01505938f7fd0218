// Creating a company: the 59 tables of the schema in a database, and the hook that fills a new
// sample company.
//
// A company is created whole or not at all, also when the program is killed part-way. In a local
// folder the tables are made, and filled when a filler is given, in a work folder, and put in
// place in one step (company_work.h): until then the folder is as it was, and from then on it
// holds the whole company. The next creation in the folder first removes what an interrupted one
// left, or finishes one that was decided. Before anything is made every table is looked for: when
// one exists already (a folder with some tables but no company), creation stops at the first of
// them, in creation order, with the engine's error 13060 "The table '%s' already exists", and
// creates nothing. On a database server, where no folder can be swapped, the tables are made in
// place with `Company` last and deleted again when a table or the filler fails.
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

// Fills the tables of a company being created, given the database they are in (for a local
// folder, the work folder's database: its tables have their own names there).
using CompanyFiller = std::function<void(cairn::TCairnDatabase& tables)>;

// Creates all 59 tables of a company in `database`, filled by `fill` when given (see above);
// raises the first error met, with nothing of the company left. A local folder that an
// interrupted creation left decided ends up holding that company, and nothing more is made. The
// database ends connected when it was connected before, closed otherwise.
void CreateCompanyTables(cairn::TCairnDatabase& database, const CompanyFiller& fill = nullptr);

// ---- Sample data.
// Writes the sample company's made-up records, dated relative to today, into the tables of a
// company being created (a CompanyFiller). Engine errors pass to the caller unchanged.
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
