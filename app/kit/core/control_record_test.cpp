/*
 * Checks the draw rules, the exclusive hold and the retries on two tables that the fixture
 * creates. Most tests store a counter value, close their own table object so that the exclusive
 * open can succeed, draw, and read back what the field kept. Competing copies are played within
 * one process, by a second open table object or by a handler that saves a rival record in the
 * middle of a post.
 */
#include "app/kit/core/control_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/kit/core/company_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "testing/message_of.h"

namespace kestal {
namespace {

class ControlRecordTest : public kit_testing::CompanyTest {
 protected:
  // NumCtl starts without a row, so the first draw has to append one. Till's unique primary index
  // on BankID is what raises the key violation the retry tests need.
  ControlRecordTest() {
    CreateTable("NumCtl", [](cairn::TCairnTable& table) {
      table.TableFieldDefs().Add("NextID", platform::ftInteger);
      table.TableFieldDefs().Add("NextNumber", platform::ftInteger);
    });
    CreateTable("Till", [](cairn::TCairnTable& table) {
      table.TableFieldDefs().Add("BankID", platform::ftInteger, {.required = true});
      table.TableFieldDefs().Add("BankName", platform::ftString, {.size = 30});
      table.IndexDefs().Add("", "BankID", {platform::ixPrimary, platform::ixUnique});
    });
  }

  // The control record is destroyed on return, so the table is closed again before the caller
  // opens it or draws once more.
  std::pair<int, int> Draw() {
    ControlRecord control(*database_, "NumCtl");
    int id = control.Next("NextID");
    int number = control.Next("NextNumber", NumberFamily{1001, 10'000'000});
    control.Post();
    return {id, number};
  }
};

// The first draw reads two empty fields: NextID gives 0 and keeps 1, while NextNumber reads 0,
// moves to 1001 and keeps 1002. The second draw therefore gives 1 and 1002.
TEST_F(ControlRecordTest, AnEmptyControlTableGetsItsRowAndNumbersRestartInTheirFamily) {
  EXPECT_EQ(Draw(), std::make_pair(0, 1001)) << "empty fields read 0; 0 is outside the family";
  EXPECT_EQ(Draw(), std::make_pair(1, 1002));
  auto control = Table("NumCtl");
  control->Open();
  EXPECT_EQ(control->RecordCount(), 1);
  struct Case {
    int stored;
    int drawn;
  } cases[] = {{1000, 1001}, {1001, 1001}, {5000, 5000}, {10'000'000, 10'000'000}, {10'000'001, 1001}, {-3, 1001}};
  for (const Case& c : cases) {
    control->Edit();
    control->FieldByName("NextNumber").SetAsInteger(c.stored);
    control->Post();
    // The test's own table object must be closed first, or the exclusive open inside Draw would
    // fail.
    control->Close();
    EXPECT_EQ(Draw().second, c.drawn) << c.stored;
    control->Open();
    // Holds for the last number too: 10,000,000 is drawn and 10,000,001 kept, although that lies
    // outside the family. The next draw is what brings it back to 1001.
    EXPECT_EQ(control->FieldByName("NextNumber").AsInteger(), c.drawn + 1);
  }
}

TEST_F(ControlRecordTest, TheControlTableIsHeldExclusivelyAndAFailedDrawWritesNothing) {
  Draw();
  {
    auto reader = Table("NumCtl");
    reader->Open();
    // The exception comes from the open in ControlRecord's constructor, before any counter is
    // touched.
    EXPECT_THROW(Draw(), std::exception) << "a copy that has it open keeps others from drawing";
  }
  {
    ControlRecord control(*database_, "NumCtl");
    EXPECT_EQ(control.Next("NextID"), 1);
    // Ends without Post: the draw is given up.
  }
  // The same 1 comes out again because the destructor cancelled the edit that had raised NextID to
  // 2.
  EXPECT_EQ(Draw().first, 1);
}

TEST_F(ControlRecordTest, AKeyTakenByAnotherCopyIsDrawnAgain) {
  auto banks = Table("Till");
  banks->Open();
  EXPECT_EQ(NextKey(*database_, "Till", "BankID"), 1);
  banks->Append();
  banks->FieldByName("BankName").SetAsString("First");
  EXPECT_EQ(PostWithNextKey(*banks, *database_, "Till", "BankID"), 1);

  // Another copy saves the key this one has just drawn, between the draw and the post.
  auto other = Table("Till");
  other->Open();
  int stolen = 0;
  // BeforePost runs after NextKey has read the table and before the record is saved, which is
  // exactly the gap a rival can use. It steals twice and then stands aside.
  banks->BeforePost = [&](platform::TDataSet& dataset) {
    if (stolen > 1) return;
    int key = dataset.FieldByName("BankID").AsInteger();
    other->Append();
    other->FieldByName("BankID").SetAsInteger(key);
    other->FieldByName("BankName").SetAsString("Other copy");
    other->Post();
    ++stolen;
  };
  banks->Append();
  banks->FieldByName("BankName").SetAsString("Second");
  // Key 1 belongs to the first record. Keys 2 and 3 are drawn and stolen, so the third attempt
  // saves with 4, and the table then holds four records.
  EXPECT_EQ(PostWithNextKey(*banks, *database_, "Till", "BankID"), 4);
  EXPECT_EQ(banks->FieldByName("BankName").AsString(), "Second");
  EXPECT_EQ(banks->RecordCount(), 4);

  // Without a free key in reach the violation travels on.
  banks->BeforePost = [&](platform::TDataSet& dataset) {
    other->Append();
    other->FieldByName("BankID").SetAsInteger(dataset.FieldByName("BankID").AsInteger());
    other->Post();
  };
  banks->Append();
  try {
    // The handler now steals on every post, so all three attempts, with keys 5, 6 and 7, end in a
    // violation and the last one is rethrown.
    PostWithNextKey(*banks, *database_, "Till", "BankID", 3);
    ADD_FAILURE() << "no violation";
  } catch (const std::exception& error) {
    EXPECT_TRUE(IsEngineError(error, cairn::CAIRN_KEYVIOL)) << error.what();
  }
  // The refused record is still being inserted and has to be dropped.
  banks->Cancel();
}

TEST_F(ControlRecordTest, EachDrawRuleStartsAgainInItsOwnPlaceAndNoneWrapsPastTheLargestNumber) {
  // A receivables-like family keeps 1001..10,000,000 but starts again at 10001; vendor-like keys
  // start at 10000 only from 0; a plain counter is used as stored.
  constexpr NumberFamily kRestarting{1001, 10'000'000, 10001};
  // `kept` is what the field holds after the post. The named restart shows in the family rows:
  // 1000 draws 10001, not 1001, whereas 1001 is in range and is drawn as it stands. In the start
  // rows only 0 is replaced, so -7 is drawn and -6 kept.
  struct Case {
    const char* rule;
    int32_t stored;
    int32_t drawn;
    int32_t kept;
  } cases[] = {
      {"family", 0, 10001, 10002},
      {"family", 1000, 10001, 10002},
      {"family", 1001, 1001, 1002},
      {"family", 10'000'000, 10'000'000, 10'000'001},
      {"family", 10'000'001, 10001, 10002},
      {"family", -5, 10001, 10002},
      {"start", 0, 10000, 10001},
      {"start", 1, 1, 2},
      {"start", 1000, 1000, 1001},
      {"start", 10'000'001, 10'000'001, 10'000'002},
      {"start", -7, -7, -6},
      {"start", INT32_MAX, INT32_MAX, 10000},
      {"plain", INT32_MAX, INT32_MAX, 0},
      {"plain", 41, 41, 42},
  };
  auto control = Table("NumCtl");
  control->Open();
  // The loop below edits an existing row, so an empty table is given one first.
  if (control->IsEmpty()) {
    control->Append();
    control->Post();
  }
  for (const Case& c : cases) {
    control->Edit();
    control->FieldByName("NextNumber").SetAsInteger(c.stored);
    control->Post();
    control->Close();
    {
      // The inner scope closes the exclusively held table before `control` opens it again.
      ControlRecord record(*database_, "NumCtl");
      const std::string rule = c.rule;
      const int32_t drawn = rule == "family"  ? record.Next("NextNumber", kRestarting)
                            : rule == "start" ? record.NextStartingAt("NextNumber", 10000)
                                              : record.Next("NextNumber");
      EXPECT_EQ(drawn, c.drawn) << c.rule << " " << c.stored;
      record.Post();
    }
    control->Open();
    EXPECT_EQ(control->FieldByName("NextNumber").AsInteger(), c.kept) << c.rule << " " << c.stored;
  }
  // A family at the largest number hands it out and starts again at its restart.
  control->Edit();
  control->FieldByName("NextNumber").SetAsInteger(INT32_MAX);
  control->Post();
  control->Close();
  {
    ControlRecord record(*database_, "NumCtl");
    // INT32_MAX lies inside this family, so the range check leaves it alone and the restart at 500
    // comes from KeepNext.
    EXPECT_EQ(record.Next("NextNumber", NumberFamily{1, INT32_MAX, 500}), INT32_MAX);
    record.Post();
  }
  control->Open();
  EXPECT_EQ(control->FieldByName("NextNumber").AsInteger(), 500);
}

TEST_F(ControlRecordTest, ADrawFromAHeldControlTableIsTriedAgainThenRefusedWithTheCallersMessage) {
  Draw();
  const auto draw = [](ControlRecord& control) { return control.Next("NextID"); };
  {
    auto holder = Table("NumCtl");
    holder->Open();
    try {
      // Three attempts with one millisecond between them keep the test short; the holder stays
      // open throughout, so each one fails.
      DrawFromControl(*database_, "NumCtl", "Unable to open Number Control table exclusively.", draw,
                      DrawAttempts{.attempts = 3, .pause = std::chrono::milliseconds(1)});
      ADD_FAILURE() << "drawn from a held table";
    } catch (const ControlTableBusy& busy) {
      EXPECT_STREQ(busy.what(), "Unable to open Number Control table exclusively.");
    }
  }
  // The holder's scope has ended, so the table can be opened exclusively. The draw at the top left
  // NextID at 1, and 1 is still there.
  EXPECT_EQ(DrawFromControl(*database_, "NumCtl", "busy", draw), 1) << "the refused draws wrote nothing";
}

// A right the user lacks, refused by the database server, is no busy table: it is not tried again
// and is told as it is, naming the table.
TEST_F(ControlRecordTest, ADrawTheServerRefusesForARightIsNotTriedAgain) {
  int tries = 0;
  // Throws from the place of a draw, after the control table has been opened, and counts how often
  // it was called.
  const auto refused = [&](ControlRecord&) -> int {
    ++tries;
    cairn::ErrorContext context;
    context.User = "clerk";
    context.Message = "no update right";
    throw cairn::ECairnEngineError(cairn::CAIRN_REMOTENOTAUTH, context);
  };
  const std::string message = testing_support::MessageOf([&] {
    DrawFromControl(*database_, "NumCtl", "Unable to open Number Control table exclusively.", refused,
                    DrawAttempts{.attempts = 3, .pause = std::chrono::milliseconds(1)});
  });
  // Three attempts were allowed, but the refusal is raised from the catch block before the
  // attempts are compared.
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(message, "You may not change the table 'NumCtl' (the server refused: no update right).");
}

}  // namespace
}  // namespace kestal
