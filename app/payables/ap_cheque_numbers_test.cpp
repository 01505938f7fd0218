// Print runs' numbering as data: numbers in print order with the VOID forms recorded as void
// cheques, the take-back on a bad print, and the ranges and first numbers refused.
#include "app/payables/ap_cheque_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/payables/ap_cheque_test_support.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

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

// The run every copy below prints: bank 1's eight unprinted cheques 1 to 8, of which 3 and 6 run
// onto a second form, ten forms in all.
ChequePrintRun EightChequeRun(int32_t first_number) {
  ChequePrintRun run{.bank_id = 1, .first_number = first_number, .cheques = {}};
  for (int32_t id = 1; id <= 8; ++id) run.cheques.push_back({id, id == 3 || id == 6 ? 2 : 1});
  return run;
}

constexpr int kNumbered = 0, kRefused = 3, kFailed = 1;

// A user's print run in the company args[0]: waits for the file args[1], then numbers the eight
// cheques from args[2]. Exits kNumbered, or kRefused with the refusal in the file args[3].
KESTAL_CHILD(cheque_numbers_run) {
  kit_testing::ProgramCopy copy(args.at(0));
  const ChequePrintRun run = EightChequeRun(std::stoi(args.at(2)));
  while (!std::filesystem::exists(args.at(1))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    NumberChequeRun(copy.database, run);
    return kNumbered;
  } catch (const ChequeNumberRefusal& refusal) {
    std::ofstream(args.at(3)) << refusal.what();
    return kRefused;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return kFailed;
  }
}

// Bank 1's eight unprinted cheques 1 to 8 and its cheque 499 (9); bank 2's cheque 9050 (10).
class ChequeRunsAtOnceTest : public kit_testing::CompanyTest {
 protected:
  void SetUp() override {
    ct::ChequeWorld world;
    world.currencies = {{1, 1, 1, ct::kPayables, ct::kExchange}, {2, 1, 1, ct::kPayables, ct::kExchange}};
    for (int32_t vendor = 1; vendor <= 8; ++vendor) world.vendors.push_back({vendor, 1, ""});
    world.vendors.push_back({9, 2, ""});
    for (int32_t id = 1; id <= 8; ++id) world.cheques.push_back({.cheque_id = id, .vendor_id = id});
    world.cheques.push_back({.cheque_id = 9, .cheque_no = 499, .vendor_id = 1});
    world.cheques.push_back({.cheque_id = 10, .cheque_no = 9050, .vendor_id = 9});
    ct::WriteWorld(*database_, world);
    base_ = Numbers();
  }
  // Every cheque's number by key ("<bank>:<number>", "<bank>:" when it has none).
  std::map<int32_t, std::string> Numbers() {
    std::map<int32_t, std::string> numbers;
    for (auto& row : Rows("APCheq", {"ChequeID", "ChequeNo", "BankID"})) {
      numbers[std::stoi(row["ChequeID"])] = row["BankID"] + ":" + (row["ChequeNo"] == "<null>" ? "" : row["ChequeNo"]);
    }
    return numbers;
  }
  // What one run from `first` leaves: the eight cheques and two void cheques numbered from it.
  void ExpectOneRunFrom(int32_t first) {
    std::map<int32_t, std::string> numbers = Numbers();
    std::multiset<std::string> bank_numbers;
    for (const auto& [id, number] : numbers) bank_numbers.insert(number);
    for (const auto& [id, number] : numbers) {
      if (number.back() != ':') {
        EXPECT_EQ(bank_numbers.count(number), 1u) << "number " << number << " twice";
      }
    }
    int32_t next = first;
    for (int32_t id = 1; id <= 8; ++id) {
      EXPECT_EQ(numbers[id], "1:" + std::to_string(next)) << "cheque " << id;
      next += id == 3 || id == 6 ? 2 : 1;
    }
    EXPECT_EQ(numbers.size(), base_.size() + 2) << "two void cheques";
    EXPECT_EQ(numbers[9], base_[9]);
    EXPECT_EQ(numbers[10], base_[10]);
  }
  std::map<int32_t, std::string> base_;
};

// Two users print the same cheques, one after the other, each from the run it planned before
// either numbered: the second run is refused and leaves the first one's numbers.
TEST_F(ChequeRunsAtOnceTest, ARunWhoseChequesWereNumberedMeanwhileIsRefused) {
  const std::string go = folder() + "/go", refusal = folder() + "/refusal";
  std::ofstream(go) << "go";
  EXPECT_EQ(testing_support::RunChild("cheque_numbers_run", {CompanyFolder(), go, "9001", refusal}), kNumbered);
  try {
    NumberChequeRun(*database_, EightChequeRun(9101));
    ADD_FAILURE() << "the cheques were numbered again";
  } catch (const ChequeNumberRefusal& refused) {
    EXPECT_EQ(refused.what(), std::string(kChequesNumberedMeanwhile));
  }
  ExpectOneRunFrom(9001);
}

// Two and then four copies number the same eight cheques at once, from overlapping and from far
// apart first numbers: one run numbers them, every other is refused, and no number of the bank is
// held twice.
TEST_F(ChequeRunsAtOnceTest, CopiesNumberingTheSameChequesAtOnceLeaveOneRun) {
  const std::string company = CompanyFolder();
  company_->Close();
  database_->Close();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const std::vector<std::vector<int32_t>> rounds = {
      {9001, 9101}, {9001, 9005}, {9001, 9101, 9201, 9301}, {9001, 9003, 9005, 9007}, {9045, 9041, 9001, 9101}};
  for (size_t round = 0; round < rounds.size(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing_support::RestoreFolder(company, before);
    const std::string go = folder() + "/go" + std::to_string(round);
    std::vector<std::unique_ptr<testing_support::ChildProcess>> copies;
    for (size_t n = 0; n < rounds[round].size(); ++n) {
      copies.push_back(std::make_unique<testing_support::ChildProcess>(
          "cheque_numbers_run", std::vector<std::string>{company, go, std::to_string(rounds[round][n]),
                                                         folder() + "/refusal" + std::to_string(n)}));
    }
    std::ofstream(go) << "go";
    std::vector<int32_t> numbered_from;
    for (size_t n = 0; n < copies.size(); ++n) {
      const int code = copies[n]->Wait();
      EXPECT_TRUE(code == kNumbered || code == kRefused) << "copy " << n << " ended " << code;
      if (code == kNumbered) numbered_from.push_back(rounds[round][n]);
    }
    ASSERT_EQ(numbered_from.size(), 1u) << "runs that numbered";
    database_->Open();
    ExpectOneRunFrom(numbered_from[0]);
    database_->Close();
  }
}

}  // namespace
}  // namespace kestal
