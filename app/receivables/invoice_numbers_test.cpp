// Drawing a new invoice's key and number from `ARInvCtl`: the restart rule, and the values
// invoices already hold stepped past.
#include "app/receivables/invoice_numbers.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/kit/core/company_test_support.h"
#include "platform/dataset/variant.h"

namespace kestal::invoice_numbers_test {
namespace {

using platform::Variant;

// The helpers write and read the tables directly, without going through the draw, so what a test
// sets up and checks does not depend on the code it tests.
class InvoiceNumbersTest : public kit_testing::CompanyTest {
 protected:
  void SetControl(int32_t next_id, int32_t next_no) {
    AddRow("ARInvCtl", {{"NextInvoiceID", Variant(next_id)}, {"NextInvoiceNo", Variant(next_no)}});
  }
  void AddInvoice(int32_t id, const std::string& number) {
    AddRow("ARInv", {{"ARInvoiceID", Variant(id)}, {"InvoiceNo", Variant(number)}});
  }
  // Opens the table anew at each call, so it sees what the last draw stored. The pair is the key
  // first, then the number.
  std::pair<int32_t, int32_t> Control() {
    auto control = OpenTable("ARInvCtl");
    control->First();
    return {control->FieldByName("NextInvoiceID").AsInteger(), control->FieldByName("NextInvoiceNo").AsInteger()};
  }
};

TEST_F(InvoiceNumbersTest, AnEmptyRowGivesKey0AndNumber10001) {
  EXPECT_EQ(DrawARInvoiceNumbers(*database_), (ARInvoiceNumbers{0, "10001"}));
  EXPECT_EQ(Control(), std::make_pair(1, 10002));
}

TEST_F(InvoiceNumbersTest, StoredNumbersRestartOutsideTheirFamily) {
  struct Case {
    int32_t stored;
    const char* drawn;
  };
  for (const Case& c : std::vector<Case>{
           {5000, "5000"}, {1001, "1001"}, {900, "10001"}, {10'000'000, "10000000"}, {10'000'001, "10001"}}) {
    auto control = OpenTable("ARInvCtl");
    control->First();
    // The first case may find no row; later ones find the row left before them, so it is edited
    // and the table keeps a single row.
    if (control->Eof()) {
      control->Append();
    } else {
      control->Edit();
    }
    control->FieldByName("NextInvoiceNo").SetAsInteger(c.stored);
    control->Post();
    // The test lets go of its own table before the draw opens the control table.
    control.reset();
    EXPECT_EQ(DrawARInvoiceNumbers(*database_).invoice_no, c.drawn) << c.stored;
  }
}

TEST_F(InvoiceNumbersTest, KeysAndNumbersInvoicesHoldAreSteppedPast) {
  SetControl(7, 10001);
  AddInvoice(7, "10001");
  AddInvoice(8, "10002");
  AddInvoice(100, "10004");
  // Keys 7 and 8 are held, so 9 is drawn; 10001 and 10002 are held, so 10003 is. The next draw
  // starts at 10 and 10004: key 10 is free, but invoice 100 holds 10004, which gives 10005. Key
  // 100 shows that keys are stepped one by one, not taken above the highest.
  EXPECT_EQ(DrawARInvoiceNumbers(*database_), (ARInvoiceNumbers{9, "10003"}));
  EXPECT_EQ(DrawARInvoiceNumbers(*database_), (ARInvoiceNumbers{10, "10005"}));
  EXPECT_EQ(Control(), std::make_pair(11, 10006));
}

TEST_F(InvoiceNumbersTest, AControlTableHeldElsewhereRefusesTheDraw) {
  ControlRecord held(*database_, "ARInvCtl");
  try {
    // Two attempts a millisecond apart keep the wait for the refusal short.
    DrawARInvoiceNumbers(*database_, {.attempts = 2, .pause = std::chrono::milliseconds(1)});
    ADD_FAILURE() << "drew while the control table was held";
  } catch (const ControlTableBusy& busy) {
    EXPECT_STREQ(busy.what(), kARInvoiceControlBusy);
  }
}

}  // namespace
}  // namespace kestal::invoice_numbers_test
