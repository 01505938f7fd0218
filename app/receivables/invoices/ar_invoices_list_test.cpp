// The AR invoice list offscreen, with scripted answers, in a scratch company: its outstanding
// view and filter texts with their captions, the delete refusals in their order, Copy with the
// price question answered both ways, and the payments window refused without the payments right
// and following the list.
#include "app/receivables/invoices/ar_invoices_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/receivables/invoices/ar_invoices_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace kestal::ar_invoices_list_test {
namespace {

using ar_invoices_testing::Money;
using kit_testing::ShowActive;
using platform::ModalScript;
using platform::mrCancel;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;
using platform::Variant;

// The three seeded invoices pull the rules apart: 501 is open and may be deleted, 502 is posted
// with nothing owing, and 503 was made by a shipment and still owes 10. The expected rows and
// counts below rest on them.
class ARInvoicesListTest : public ar_invoices_testing::ARInvoicesTest {
 protected:
  ARInvoicesListTest() {
    command_.menu_path = "&File|A&R";
    command_.caption = "&Invoices";
    command_.access_flag = "ARInvoices";
    command_.refusal_text = "AR Invoices";
    command_.form = "frmARInvoices";
    // The list opens in this view without a test asking for it. A test that needs 502, which owes
    // nothing, must first clear the view with SetViewMark("").
    command_.opening_view = "Outstanding";
    commands_.Add(command_);
    // The context holds a pointer to the fixture's own table, so the table must stay a member and
    // not become a local of this constructor.
    context_->commands = &commands_;
    Invoice(1, "501", 1, 1, 105, 105, false, false, {{1, 1, 100.0}});
    Invoice(2, "502", 1, 1, 50, 0, true, false, {{1, 5, 50.0}});
    Invoice(3, "503", 2, 2, 10, 10, false, true, {{1, 5, 10.0}});
  }
  struct Line {
    int32_t seq;
    int32_t item;
    double price;
  };
  // Dates run back from today by the id, so invoice 1 is yesterday's and invoice 3 is three days
  // old: newest first is then the same as ascending id. Amounts are stored as given and not worked
  // out from the lines: 501 adds 5% to its 100.00, while 502 and 503 have nothing on top.
  void Invoice(int32_t id, const std::string& number, int32_t customer, int32_t currency, double amount, double owing,
               bool posted, bool shipped, const std::vector<Line>& lines) {
    AddRow("ARInv", {{"ARInvoiceID", id},
                     {"InvoiceNo", number},
                     {"CustomerID", customer},
                     {"CurrencyID", currency},
                     {"WarehouseID", 1},
                     {"InvoiceDate", Variant::FromDateTime(platform::Date() - id)},
                     {"GLYear", 2026},
                     {"GLPeriod", 3},
                     {"InvoiceAmount", Variant::FromCurrency(Money(amount))},
                     {"Owing", Variant::FromCurrency(Money(owing))},
                     {"Printed", true},
                     {"Posted", posted},
                     {"SOInvoice", shipped},
                     {"Tax1ID", 1},
                     {"Tax1Code", "G"},
                     {"Tax1Rate", 5.0}});
    for (const Line& line : lines) {
      AddRow("ARInvDet", {{"ARInvoiceID", id},
                          {"Seq", line.seq},
                          {"Quantity", 1.0},
                          {"ItemID", line.item},
                          {"UnitPrice", Variant::FromCurrency(Money(line.price))},
                          {"TaxCodes", "G"}});
    }
  }
  ARInvoicesList& Opened() { return dynamic_cast<ARInvoicesList&>(*OpenWindow(*context_, "frmARInvoices")); }
  // Reads through the table's current filter and order, so the result is what the list shows. It
  // leaves the table on its first row, so a test that needs a certain invoice must locate it
  // afterwards.
  static std::vector<std::string> Numbers(ARInvoicesList& list) {
    std::vector<std::string> numbers;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("InvoiceNo").AsString());
    rows.First();
    return numbers;
  }

  Command command_;
  CommandTable commands_;
};

TEST_F(ARInvoicesListTest, TheMenuOpensTheOutstandingViewAndTheFilterIsRebuiltWhole) {
  ARInvoicesList& list = Opened();
  EXPECT_EQ(list.Caption(), "AR Invoices (Outstanding)");
  // The view's condition stands bare when it is alone and gets parentheses when it is joined to
  // others. A filter's own condition has them even alone, as in "(CurrencyID = 2)" below.
  EXPECT_EQ(list.Table().Filter(), "Owing <> 0");
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"501", "503"})) << "newest first, owing only";
  FilterDialog& filter = *list.MakeFilterDialog();
  // A customer or currency of 0 leaves that key out. In the first case customer 1 has 501 and 502,
  // and 502 falls out as posted, which leaves 501. The view alone does not add "Filtered" to the
  // caption, as the fourth case shows.
  struct Case {
    int32_t customer;
    int32_t currency;
    int posted;  // 0 Yes, 1 No, 2 All
    bool outstanding;
    std::string filter;
    std::string caption;
    std::vector<std::string> rows;
  } const cases[] = {
      {1,
       0,
       1,
       true,
       "(CustomerID = 1) AND (Posted <> true) AND (Owing <> 0)",
       "AR Invoices (Outstanding, Filtered)",
       {"501"}},
      {1, 1, 0, false, "(CustomerID = 1) AND (CurrencyID = 1) AND (Posted = true)", "AR Invoices (Filtered)", {"502"}},
      {0, 2, 2, false, "(CurrencyID = 2)", "AR Invoices (Filtered)", {"503"}},
      {0, 0, 2, true, "Owing <> 0", "AR Invoices (Outstanding)", {"501", "503"}},
      {0, 0, 2, false, "", "AR Invoices", {"501", "502", "503"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // The cases share one dialog, and a key of 0 is not set below, so without the reset the
    // customer of one case would still narrow the next.
    filter.Reset();
    if (c.customer != 0) filter.SetKey("CustomerID", c.customer);
    if (c.currency != 0) filter.SetKey("CurrencyID", c.currency);
    filter.findChild<platform::RadioGroup*>()->SetItemIndex(c.posted);
    list.SetViewMark(c.outstanding ? "Outstanding" : "");
    filter.Apply();
    // With filtering switched off the table's filter text has no effect, so it is compared as
    // empty.
    EXPECT_EQ(list.Table().Filtered() ? list.Table().Filter() : "", c.filter);
    EXPECT_EQ(list.Caption(), c.caption);
    EXPECT_EQ(Numbers(list), c.rows);
  }
}

TEST_F(ARInvoicesListTest, DeleteRefusesShipmentInvoicesThenPostedOnesAndTakesTheRestWithTheirLines) {
  ARInvoicesList& list = Opened();
  list.SetViewMark("");
  ShowActive(list);
  struct Case {
    int32_t id;
    std::string refusal;
  } const cases[] = {
      {3, "Unable to delete invoice '503'...\rInvoices created by sales order shipments cannot be deleted"},
      {2, "Unable to delete invoice '502'...\rIt has already been posted"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(list.Table().Locate("ARInvoiceID", Variant(c.id), {}));
    // Two boxes come up: the question whether to delete, answered OK, and then the refusal, whose
    // text is therefore at index 1. RunHandler returns false because the deletion was broken off.
    ModalScript script;
    script.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { list.Delete(); }));
    EXPECT_EQ(script.Shown().at(1).text, c.refusal);
  }
  ASSERT_TRUE(list.Table().Locate("ARInvoiceID", Variant(1), {}));
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_TRUE(platform::RunHandler([&] { list.Delete(); }));
  EXPECT_EQ(script.Shown().at(0).text, "Delete invoice '501'?");
  EXPECT_EQ(RowCount("ARInv"), 2);
  EXPECT_EQ(RowCount("ARInvDet"), 2) << "its line went with it";
}

// Invoice 501 sold item 1 at 100.00 with code G; the item now costs 120.00 and carries "GP".
TEST_F(ARInvoicesListTest, CopyAsksPerChangedPriceAndTakesTheItemsCurrentTaxCodes) {
  auto items = OpenTable("Item");
  ASSERT_TRUE(items->Locate("ItemID", Variant(1), {}));
  items->Edit();
  items->FieldByName("UnitPrice").SetAsFloat(120);
  items->FieldByName("TaxCodes").SetAsString("GP");
  items->Post();
  items.reset();
  // Yes takes the item's 120.00 and No keeps the invoice's 100.00, while the tax codes become GP
  // either way.
  for (const auto& [answer, price] : {std::pair{mrYes, 120.0}, std::pair{mrNo, 100.0}}) {
    ARInvoicesList& list = Opened();
    list.SetViewMark("");
    ShowActive(list);
    ASSERT_TRUE(list.Table().Locate("ARInvoiceID", Variant(1), {}));
    ModalScript script;
    script.Answer(answer);
    list.Copy();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text,
              "'Item 1' default price is not same as original invoice price.\rUse latest default price?");
    auto* copy = dynamic_cast<ARInvoiceWindow*>(platform::Application::Instance().FindForm(kARInvoiceForm));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Caption(), "New (copied) Invoice");
    cairn::TCairnTable& lines = *copy->Lines();
    lines.First();
    EXPECT_DOUBLE_EQ(lines.FieldByName("UnitPrice").AsFloat(), price);
    EXPECT_EQ(lines.FieldByName("TaxCodes").AsString(), "GP");
    // The rates of G and P add up to 13%: 120.00 gives 135.60 and 100.00 gives 113.00.
    EXPECT_DOUBLE_EQ(copy->Header().FieldByName("InvoiceAmount").AsFloat(), price * 1.13);
    // The copied line is already in ARInvDet while the window is open, so the count is back at 3
    // only after the cancel.
    copy->CancelEdits();
    EXPECT_EQ(RowCount("ARInvDet"), 3) << "Cancel takes the copied line back";
    // FindForm looks a window up by its form name, so the first pass's copy must be gone before
    // the second pass looks for its own.
    FreeWindows();
  }
}

TEST_F(ARInvoicesListTest, ThePaymentsWindowNeedsThePaymentsRightAndFollowsTheList) {
  // The cheque is for 80 and only 50 of it goes to invoice 502, so the applied amount and the
  // cheque's amount can be told apart in the grid's columns 2 and 3.
  AddRow("ARPmt", {{"PaymentID", 7},
                   {"ChequeNo", "C-9"},
                   {"CustomerID", 1},
                   {"PaymentDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 2))},
                   {"ChequeAmount", Variant::FromCurrency(Money(80))}});
  AddRow("ARInvPmt",
         {{"ARInvoiceID", 2}, {"PaymentID", 7}, {"Seq", 1}, {"PaymentAmount", Variant::FromCurrency(Money(50))}});
  ARInvoicesList& list = Opened();
  list.SetViewMark("");
  ShowActive(list);
  ASSERT_TRUE(list.Table().Locate("ARInvoiceID", Variant(2), {}));
  context_->refused_flags = {"ARPayments"};
  {
    ModalScript script;
    script.Answer(mrOk);
    list.mnuPayments->trigger();
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to AR Payments.");
  }
  EXPECT_EQ(platform::Application::Instance().FindForm("frmARInvoicePayments"), nullptr);
  context_->refused_flags.clear();
  list.mnuPayments->trigger();
  QApplication::processEvents();
  auto* payments = dynamic_cast<FollowerWindow*>(platform::Application::Instance().FindForm("frmARInvoicePayments"));
  ASSERT_NE(payments, nullptr);
  EXPECT_EQ(payments->Caption(), "Payment(s) for invoice 502");
  EXPECT_EQ(payments->Grid().CellText(0, 0), "C-9");
  EXPECT_EQ(payments->Grid().CellText(0, 2), "50.00");
  EXPECT_EQ(payments->Grid().CellText(0, 3), "80.00");
  // Moving the list's current row is enough to bring the open window along. Invoice 501 has no
  // payments, so the window shows its number over an empty table.
  ASSERT_TRUE(list.Table().Locate("ARInvoiceID", Variant(1), {}));
  EXPECT_EQ(payments->Caption(), "Payment(s) for invoice 501");
  EXPECT_EQ(payments->Table().RecordCount(), 0);
}

}  // namespace
}  // namespace kestal::ar_invoices_list_test
