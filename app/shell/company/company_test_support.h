// Shared pieces of the company administration tests: a scratch company made by the schema's
// creator on the session "mySession" and database "myDatabase", and reading its rows back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/application_context.h"
#include "app/kit/application_context_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "testing/temp_dir.h"

namespace kestal::company_testing {

// The message a call raises (an empty text when it raises nothing).
std::string MessageOf(const std::function<void()>& call);

// One row as text by field name (a null field reads as "<null>").
using Row = std::map<std::string, std::string>;

using kit_testing::TestContext;

class ScratchCompanyTest : public ::testing::Test {
 protected:
  ScratchCompanyTest();
  ~ScratchCompanyTest() override;

  // A closed table component of the company.
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const;
  // Every row of a table in its primary order, the named fields only.
  std::vector<Row> Rows(const std::string& table, const std::vector<std::string>& fields) const;
  int RowCount(const std::string& table) const;

  std::unique_ptr<testing_support::TempDir> folder_;  // outlives the components
  cairn::DatasetComponents components_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
  std::unique_ptr<cairn::TCairnTable> company_;  // open, empty until a test writes a company
  std::unique_ptr<TestContext> context_;
};

}  // namespace kestal::company_testing
