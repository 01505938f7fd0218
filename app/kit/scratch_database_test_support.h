// A scratch company database for window tests: the session "mySession" with short lock waits and
// the database "myDatabase" in a temp folder's "company" folder, both open, and a maker of table
// components on them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/temp_dir.h"

namespace kestal::kit_testing {

class ScratchDatabase {
 protected:
  ScratchDatabase() : folder_(std::make_unique<testing_support::TempDir>()) {
    cairn::RegisterLocalKinds();
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    session_ = std::make_unique<cairn::TCairnSession>();
    session_->SetSessionName("mySession");
    // Small lock waits: a test that meets a lock learns it fast.
    session_->SetLockRetryCount(3);
    session_->SetLockWaitTime(20);
    database_ = std::make_unique<cairn::TCairnDatabase>();
    database_->SetSessionName("mySession");
    database_->SetDatabaseName("myDatabase");
    const std::string company_folder = folder_->File("company");
    std::filesystem::create_directories(company_folder);
    database_->SetDirectory(company_folder);
    session_->Open();
    database_->Open();
  }

  // A closed table component of the scratch database.
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const {
    auto table = std::make_unique<cairn::TCairnTable>();
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(name);
    return table;
  }

  // Declared in this order so the database goes before its session and the folder outlives both.
  std::unique_ptr<testing_support::TempDir> folder_;
  cairn::DatasetComponents components_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
};

}  // namespace kestal::kit_testing
