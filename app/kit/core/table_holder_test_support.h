// Another copy of the program holding one table of a company open, as a child process, so a test
// meets the table as users meet a colleague's open window: the copy opens the table (alone when
// asked), says so, and keeps it until the test lets go.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/child_process.h"

namespace kestal::kit_testing {

// args: the company folder, the table, "exclusive" or "shared", the file that releases it, the file
// that says it is held.
KESTAL_CHILD(hold_company_table) {
  cairn::DatasetComponents components;
  cairn::RegisterLocalKinds();
  cairn::TCairnDatabase database;
  database.SetDatabaseName("holder");
  database.SetDirectory(args.at(0));
  database.Open();
  cairn::TCairnTable table;
  table.SetDatabaseName("holder");
  table.SetTableName(args.at(1));
  table.SetExclusive(args.at(2) == "exclusive");
  table.Open();
  std::ofstream(args.at(4)) << "held";
  while (!std::filesystem::exists(args.at(3))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  table.Close();
  return 0;
}

enum class Holding { kShared, kExclusive };

// Starts the copy and returns once it holds `table` of the company in `company_folder`; its
// signal files go in `scratch_folder`.
class TableHolder {
 public:
  TableHolder(const std::string& company_folder, const std::string& table, Holding holding,
              const std::string& scratch_folder)
      : release_(scratch_folder + "/release"),
        held_(scratch_folder + "/held"),
        child_("hold_company_table",
               {company_folder, table, holding == Holding::kExclusive ? "exclusive" : "shared", release_, held_}) {
    while (!std::filesystem::exists(held_)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // Lets the table go; the copy's exit code.
  int Release() {
    std::ofstream(release_) << "go";
    return child_.Wait();
  }

 private:
  std::string release_, held_;
  testing_support::ChildProcess child_;
};

}  // namespace kestal::kit_testing
