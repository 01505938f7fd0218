// Print runs' numbering as data: numbers in print order with the VOID forms recorded as void
// cheques, the take-back on a bad print, and the ranges and first numbers refused.
#include "app/payables/ap_cheque_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/payables/ap_cheque_test_support.h"

namespace kestal {
namespace {

namespace ct = cheque_testing;

class ChequeNumbersTest : public kit_testing::CompanyTest {
 protected:
  // Vendors "Alpha" (3), "Bravo" (1), "Charlie" (2) of currency 1 with an unprinted cheque each on
  // bank 1 (10, 11, 12), one unprinted cheque of bank 2 (13), and cheque 499 of bank 1 (14).
  void SetUp() override {
    ct::ChequeWorld world;
    world.currencies = {{1, 1, 1, ct::kPayables, ct::kExchange}, {2, 1, 1, ct::kPayables, ct::kExchange}};
    world.vendors = {{1, 1, "Bravo"}, {2, 1, "Charlie"}, {3, 1, "Alpha"}, {4, 2, "Delta"}};
    auto cheque = [](int32_t id, int32_t vendor, int32_t number) {
      ct::TestCheque made;
      made.cheque_id = id;
      made.vendor_id = vendor;
      made.cheque_no = number;
      return made;
    };
    world.cheques = {cheque(10, 3, 0), cheque(11, 1, 0), cheque(12, 2, 0), cheque(13, 4, 0), cheque(14, 1, 499)};
    ct::WriteWorld(*database_, world);
  }
  // "<ChequeID>:<ChequeNo> bank <BankID>[ void posted]" of every cheque.
  std::vector<std::string> Cheques() {
    std::vector<std::string> shown;
    for (auto& row : Rows("APCheq", {"ChequeID", "ChequeNo", "BankID", "Void", "Posted"})) {
      shown.push_back(row["ChequeID"] + ":" + row["ChequeNo"] + " bank " + row["BankID"] +
                      (row["Void"] == "True" ? " void" : "") + (row["Posted"] == "True" ? " posted" : ""));
    }
    return shown;
  }
};

TEST_F(ChequeNumbersTest, ARunNumbersFormsInPrintOrderAndNoTakesItAllBack) {
  const std::vector<int32_t> order = ChequesToPrint(*database_, 1);
  EXPECT_EQ(order, (std::vector<int32_t>{10, 11, 12})) << "Alpha, Bravo, Charlie";
  EXPECT_EQ(FormsForStub(12, 12, 20), 1) << "a stub that fills its page exactly";
  EXPECT_EQ(FormsForStub(13, 12, 20), 2) << "one line more: a VOID page";
  const std::vector<std::string> before = Cheques();

  // Bravo's stub runs onto a second form: 500, 501, VOID 502, 503.
  const NumberedRun run =
      NumberChequeRun(*database_, {.bank_id = 1, .first_number = 500, .cheques = {{10, 1}, {11, 2}, {12, 1}}});
  EXPECT_EQ(run.numbers, (std::vector<int32_t>{500, 501, 503}));
  EXPECT_EQ(run.void_numbers, std::vector<int32_t>{502});
  std::vector<std::string> after = Cheques();
  std::vector<std::string> expected = {
      "10:500 bank 1",    "11:501 bank 1", "12:503 bank 1",
      "13:<null> bank 2", "14:499 bank 1", std::to_string(run.void_cheque_ids.at(0)) + ":502 bank 1 void posted"};
  std::sort(after.begin(), after.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(ChequesToPrint(*database_, 1).empty());

  TakeBackChequeRun(*database_, run);
  EXPECT_EQ(Cheques(), before);
  EXPECT_EQ(ChequesToPrint(*database_, 1), order);
}

TEST_F(ChequeNumbersTest, RangesReachingAUsedNumberAndFirstNumbersBelowOneAreRefused) {
  const struct {
    const char* name;
    int32_t bank, first;
    std::string message;
  } cases[] = {
      {"the range reaches 499", 1, 497, "Cheque no. '499' has already been used for this bank"},
      {"first number 0", 1, 0, "'0' is not a valid cheque no"},
      {"first number below 0", 1, -5, "'-5' is not a valid cheque no"},
  };
  const std::vector<std::string> before = Cheques();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      NumberChequeRun(*database_, {.bank_id = c.bank, .first_number = c.first, .cheques = {{10, 1}, {11, 1}, {12, 1}}});
      ADD_FAILURE() << "numbered";
    } catch (const ChequeNumberRefusal& refusal) {
      EXPECT_EQ(refusal.what(), c.message);
    }
    EXPECT_EQ(Cheques(), before);
  }
  // Another bank's 499 is no obstacle.
  EXPECT_EQ(NumberChequeRun(*database_, {.bank_id = 2, .first_number = 499, .cheques = {{13, 1}}}).numbers,
            std::vector<int32_t>{499});
}

}  // namespace
}  // namespace kestal
