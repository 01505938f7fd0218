// The scratch folder of the components' test fixture.
#include <filesystem>

#include "engine/components/components_test_support.h"
#include "testing/temp_dir.h"

namespace cairn::components_testing {

// Gives each test a scratch folder and components with the local cursor kinds registered and both
// lock waits set to 1.
ComponentsTest::ComponentsTest() : folder_(std::make_unique<testing_support::TempDir>()) {
  RegisterLocalKinds();
  components_.Engine().SetTableReadLockWaitTime(1);
  components_.Engine().SetTableWriteLockWaitTime(1);
}

// Defaulted here, not in the header, because deleting the folder through its std::unique_ptr needs
// the complete TempDir type.
ComponentsTest::~ComponentsTest() = default;

const std::string& ComponentsTest::folder() const { return folder_->path(); }

std::string ComponentsTest::Subfolder(const std::string& name) const {
  const std::string path = folder_->File(name);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace cairn::components_testing
