// Reports registered by name: offered once registered, made with the options chosen, a second
// registration replacing the first, and a name nobody registered refused.
#include "app/kit/reports/named_reports.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"

namespace kestal {
namespace {

class RecordedReport : public PreviewableReport {
 public:
  explicit RecordedReport(std::string made) : made(std::move(made)) {}
  void Preview() override {}
  std::string made;
};

using NamedReportsTest = kit_testing::CompanyTest;

TEST_F(NamedReportsTest, ARegisteredNameIsMadeWithTheOptionsChosen) {
  EXPECT_FALSE(NamedReportRegistered("Test Only Report"));
  EXPECT_THROW(MakeNamedReport("Test Only Report", *context_, {}), std::logic_error);
  for (const char* version : {"first", "second"}) {
    RegisterNamedReport("Test Only Report", [version](ApplicationContext&, const std::vector<ChosenOption>& options) {
      return std::make_unique<RecordedReport>(version + std::string(" ") + std::to_string(options.at(0).key));
    });
    EXPECT_TRUE(NamedReportRegistered("Test Only Report"));
    const std::unique_ptr<PreviewableReport> made =
        MakeNamedReport("Test Only Report", *context_, {{"ItemID", 7, "Item: ", "Hinge"}});
    EXPECT_EQ(dynamic_cast<RecordedReport&>(*made).made, version + std::string(" 7"));
  }
}

}  // namespace
}  // namespace kestal
