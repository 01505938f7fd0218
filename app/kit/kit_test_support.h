// Shared pieces of the kit's tests: the offscreen application, a scratch company with a small
// company record, and the application context a shell would give the windows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/application_context_test_support.h"
#include "app/kit/scratch_database_test_support.h"
#include "engine/components/cairn_table.h"
#include "testing/message_of.h"

namespace kestal::kit_testing {

using testing_support::MessageOf;

// A scratch company: the session "mySession", the database "myDatabase" on a fresh folder, and
// the company table "Company" with one row holding the fiscal year and the posting ranges.
class KitTest : public ::testing::Test, protected ScratchDatabase {
 protected:
  KitTest();
  ~KitTest() override;

  const std::string& folder() const;
  // Creates a table from field and index definitions written by `define`.
  void CreateTable(const std::string& name, const std::function<void(cairn::TCairnTable&)>& define) const;
  // Sets company fields by name (the company table stays open on its row).
  void SetCompany(const std::vector<std::pair<std::string, int>>& values);

  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<TestContext> context_;
};

}  // namespace kestal::kit_testing
