// The sales orders list, its filter, find, delete and report, and the order picker, offscreen
// with scripted answers in a scratch company.
#include "app/salesorders/orders/sales_orders_list.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <string>
#include <vector>

#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/salesorders/carriers/carrier_windows.h"
#include "app/salesorders/order_rules.h"
#include "app/salesorders/orders/sales_orders_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "testing/message_of.h"

namespace kestal::salesorders_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;
using testing_support::MessageOf;

// Fixture with both window sets registered and four small orders stored, chosen so that each view,
// customer and carrier picks out a different set of rows.
class SalesOrdersListTest : public SalesOrdersTest {
 protected:
  // Order 1 has a shipment and status 3, orders 2 and 4 are on order (status 2), and order 3 is a
  // quote (status 1). Order 2 alone belongs to the exempt customer. Many expected values below
  // rest on this mix.
  SalesOrdersListTest() {
    RegisterCarrierWindows(windows_);
    RegisterSalesOrdersList(windows_);
    WriteOrder(1, "10001", kTaxed, {{kWidget, 5, 10.00, "G", 5}}, 1, 3);
    WriteOrder(2, "10002", kExempt, {{kWidget, 1, 10.00, "G"}}, 0, 2);
    WriteOrder(3, "10003", kTaxed, {{kGadget, 1, 20.00, "GP"}}, 0, 1);
    WriteOrder(4, "10004", kTaxed, {{kHItem, 2, 1.00, "H"}, {kWidget, 1, 10.00, "G"}}, 0, 2);
    // Carrier and amount are written afterwards, straight into the table. Currency is set in
    // ten-thousandths, so id * 100000 makes 10.00 per id: order 2 is worth 20.00 and order 4 is
    // worth 40.00.
    auto orders = OpenTable("SOrder");
    for (orders->First(); !orders->Eof(); orders->Next()) {
      orders->Edit();
      const int32_t id = orders->FieldByName("OrderID").AsInteger();
      if (id == 1 || id == 4) orders->FieldByName("CarrierID").SetAsInteger(kAlpine);
      orders->FieldByName("OrderAmount").SetAsCurrency(id * 100000);
      orders->Post();
    }
  }

  SalesOrdersList& Opened() {
    auto& list = dynamic_cast<SalesOrdersList&>(*OpenWindow(*context_, kSalesOrdersForm));
    ShowActive(list);
    return list;
  }
  // Reads the order numbers as the list has them, under its present filter and sort order. It
  // moves the list's cursor and leaves it on the first row, so a test that needs a certain row
  // must locate it afterwards.
  static std::vector<std::string> Numbers(SalesOrdersList& list) {
    std::vector<std::string> numbers;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("OrderNo").AsString());
    rows.First();
    return numbers;
  }
};

// The views and the filter's choices as captions, filter texts and rows; an opening from the menu
// starts with every order again.
TEST_F(SalesOrdersListTest, ViewsAndFilterAreRebuiltWholeIntoTheCaptionAndFilter) {
  SalesOrdersList& list = Opened();
  EXPECT_EQ(list.Caption(), "Sales Orders");
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10004", "10003", "10002", "10001"}));
  EXPECT_EQ(list.mnuUnplaced->shortcut().toString().toStdString(), "Ctrl+Q");
  FilterDialog& filter = *list.MakeFilterDialog();
  // A customer or carrier of 0 leaves that choice unset, and an empty mark means no view. Customer
  // 100 with "Outstanding" shows how terms combine: the customer has orders 1, 3 and 4, of which
  // only 4 has status 2, leaving "10004". A single term stands without parentheses; two are each
  // wrapped and joined with AND.
  struct Case {
    int32_t customer, carrier;
    const char* mark;
    std::string filter, caption;
    std::vector<std::string> rows;
  } const cases[] = {
      {0, 0, "Outstanding", "OrderStatus = 2", "Sales Orders (Outstanding)", {"10004", "10002"}},
      {0, 0, "Quotes", "OrderStatus = 1", "Sales Orders (Quotes)", {"10003"}},
      {kTaxed,
       0,
       "Outstanding",
       "(CustomerID = 100) AND (OrderStatus = 2)",
       "Sales Orders (Outstanding, Filtered)",
       {"10004"}},
      {kTaxed, kAlpine, "", "(CustomerID = 100) AND (CarrierID = 1)", "Sales Orders (Filtered)", {"10004", "10001"}},
      {0, kAlpine, "Quotes", "(CarrierID = 1) AND (OrderStatus = 1)", "Sales Orders (Quotes, Filtered)", {}},
      {0, 0, "", "", "Sales Orders", {"10004", "10003", "10002", "10001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + " " + c.filter);
    // One dialog serves all cases, so Reset must come first or the previous case's customer and
    // carrier would carry over.
    filter.Reset();
    if (c.customer != 0) filter.SetKey("CustomerID", c.customer);
    if (c.carrier != 0) filter.SetKey("CarrierID", c.carrier);
    list.SetViewMark(c.mark);
    filter.Apply();
    // The filter text counts only while filtering is switched on, so the last case, with nothing
    // chosen, expects an empty string here.
    EXPECT_EQ(list.Table().Filtered() ? list.Table().Filter() : "", c.filter);
    EXPECT_EQ(list.Caption(), c.caption);
    EXPECT_EQ(Numbers(list), c.rows);
  }
  // Quotes unticks Outstanding.
  list.SetViewMark("Outstanding");
  list.mnuUnplaced->trigger();
  EXPECT_FALSE(list.mnuOutstanding->isChecked());
  EXPECT_EQ(list.Caption(), "Sales Orders (Quotes)");
  // The view is still on when the window closes. The checks after reopening go through the old
  // reference, which relies on the registry showing the same window object again.
  list.Close();
  Opened();
  EXPECT_EQ(list.Caption(), "Sales Orders");
  EXPECT_FALSE(list.Table().Filtered());
}

// The cases run on one list and build on each other: a refused search must leave the list where
// the case before put it. Order 10003 exists but belongs to C100, so asking for it under C101 is
// refused and the list stays on 10003. A customer without a number finds an order of that
// customer, here 10002.
TEST_F(SalesOrdersListTest, FindLocatesByCustomerAndNumberAndNamesWhatItCannotFind) {
  SalesOrdersList& list = Opened();
  struct Case {
    const char* customer;
    const char* number;
    const char* message;  // "" when found
    const char* found;    // the order the list stands on afterwards
  } const cases[] = {
      {"C100", "10003", "", "10003"},
      {"C101", "10003", "Order '10003' not found for 'Exempt Inc'", "10003"},
      {"", "10001", "", "10001"},
      {"", "99999", "Order '99999' not found", "10001"},
      {"C101", "", "", "10002"},
      {"C103", "", "No orders found for 'Abroad SA'", "10002"},
      {"C999", "", "Customer no. 'C999' not found", "10002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.customer) + "/" + c.number);
    ModalScript script;
    std::string refused;
    // The answer has to be in place before ShowFind, which runs the dialog modally. The search is
    // run inside it and its refusal kept as text, so the dialog closes with mrOk whether or not
    // the order was found.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<DocumentFindDialog&>(dialog);
      EXPECT_EQ(find.Caption(), "Find Sales Order");
      find.Master().Box().SetText(c.customer);
      find.Number().SetText(c.number);
      refused = MessageOf([&] { find.FindTyped(); });
      return mrOk;
    });
    list.ShowFind();
    EXPECT_EQ(refused, c.message);
    EXPECT_EQ(list.Table().FieldByName("OrderNo").AsString(), c.found);
  }
}

// An order any shipment names stays with its lines; one without goes with its lines.
TEST_F(SalesOrdersListTest, DeleteRefusesAShippedOrderAndTakesAnotherWithItsLines) {
  SalesOrdersList& list = Opened();
  ASSERT_TRUE(list.Table().Locate("OrderID", platform::Variant(1), {}));
  // Two answers are scripted because two messages appear: the question and then the refusal. The
  // refusal comes only after the user has confirmed.
  EXPECT_EQ(kit_testing::ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
            (std::vector<std::string>{"Delete order '10001'?", OrderDeleteRefusal("10001")}));
  ASSERT_TRUE(list.Table().Locate("OrderID", platform::Variant(4), {}));
  EXPECT_EQ(kit_testing::ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete order '10004'?"});
  EXPECT_EQ(Stored("SOrder", {"OrderNo"}), (std::vector<std::string>{"10001", "10002", "10003"}));
  // Order 4 had two lines, and both are gone; the one line of each remaining order is untouched.
  EXPECT_EQ(Stored("SOrdDet", {"OrderID", "Seq"}), (std::vector<std::string>{"1|1", "2|1", "3|1"}));
}

// The report prints the list as it is shown, titled with its view, with the total of the amounts.
TEST_F(SalesOrdersListTest, TheReportIsTheListWithItsViewAndItsTotal) {
  SalesOrdersList& list = Opened();
  list.SetViewMark("Outstanding");
  const std::string pdf = folder() + "/sales_orders.pdf";
  // The preview hook takes the prepared report and writes it to a PDF instead of showing it, so
  // the printed text can be read back below.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { list.Print(); });
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // The total of 60.00 is orders 2 and 4 at 20.00 and 40.00. Had the view been ignored, all four
  // orders would give 100.00.
  for (const char* expected : {"Sales Orders (Outstanding)", "Order no.", "Req. Ship", "Pk Printed", "10004", "10002",
                               "On Order", "Report Total:", "60.00", "Printed at", "Page 1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
  EXPECT_EQ(text.find("10003"), std::string::npos) << text;
  // The view is cleared first so that the column check and the picture cover all four rows.
  list.SetViewMark("");
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "sales orders list");
  ASSERT_TRUE(list.grab().toImage().save("sales_orders_list.png"));
  EXPECT_GT(QFileInfo("sales_orders_list.png").size(), 3000);
}

// The picker lists the orders on order only; a typed number moves to the first order it begins,
// a key that continues none is dropped with a beep; the customer filter narrows the list.
TEST_F(SalesOrdersListTest, ThePickerListsOpenOrdersFindsByPrefixAndFiltersByCustomer) {
  // Pick below runs this same registered window, which is why the responder can work through this
  // reference and ignore the dialog it is handed.
  auto& picker = dynamic_cast<OrderPicker&>(windows_.Window(kSalesOrderSearchForm, *context_));
  std::vector<std::string> listed;
  ModalScript script;
  script.Respond([&](QDialog&) {
    cairn::TCairnTable& rows = picker.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) listed.push_back(rows.FieldByName("OrderNo").AsString());
    picker.editFindOrderNo->setFocus();
    // "1000" begins both listed numbers, the "4" moves on to 10004, and no number begins with
    // "100049", so the last key must leave text and row unchanged.
    for (const char* key : {"1", "0", "0", "0", "4", "9"}) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
      QApplication::sendEvent(picker.editFindOrderNo, &press);
    }
    EXPECT_EQ(picker.editFindOrderNo->Text(), "10004") << "the 9 continues no number";
    EXPECT_EQ(picker.GetOrderID(), 4);
    picker.PartyList().setFocus();
    picker.PartyList().DropDown();
    picker.PartyList().ChooseRow(1);  // "Exempt Inc", the second by name
    // The customer's term is added to the fixed status term, so narrowing never brings in quotes
    // or completed orders.
    EXPECT_EQ(picker.Table().Filter(), "(OrderStatus = 2) AND (CustomerID = 101)");
    return mrOk;
  });
  platform::Variant key(0);
  EXPECT_TRUE(Pick(*context_, kSalesOrderSearchForm, key));
  EXPECT_EQ(listed, (std::vector<std::string>{"10002", "10004"}));
  // Typing had chosen order 4, but the customer filter then left order 2 as the only row, and the
  // key handed back is that of the row current on OK.
  EXPECT_EQ(key.AsInteger(), 2);
}

// The pop-up menu offers "Shipment(s)" only on an order some shipment names, and only once a
// shipments list is there to open.
TEST_F(SalesOrdersListTest, ThePopupOffersShipmentsOnlyForAnOrderWithShipments) {
  SalesOrdersList& list = Opened();
  // Enabling is worked out when the menu pops up, so the helper first moves to the order, then
  // runs the popup handler, and only then reads the item's state.
  auto offered = [&list](const char* number) {
    EXPECT_TRUE(list.Table().Locate("OrderNo", platform::Variant(number), {}));
    bool show = true;
    list.Popup().OnPopup(show);
    return list.mnuShipments->isEnabled();
  };
  EXPECT_FALSE(offered("10001")) << "nobody registered the shipments list";
  // The menu rule asks only whether some window is registered under this form name, so a carriers
  // list is enough; it is never opened here.
  windows_.AddList<CarriersList>(kShipmentsForm);  // a stand-in
  EXPECT_TRUE(offered("10001"));
  EXPECT_FALSE(offered("10002"));
  EXPECT_FALSE(list.mnuPhoneAndMail.phone->isEnabled()) << "the customers have no phone";
}

}  // namespace
}  // namespace kestal::salesorders_testing
