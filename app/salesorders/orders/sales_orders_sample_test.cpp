// The sales order windows on the sample company's three orders: each order's stored amount is
// what its lines and taxes count to, and the list, its views and the picker show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/inventory/item_picker/item_search.h"
#include "app/kit/core/money.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/salesorders/carriers/carrier_windows.h"
#include "app/salesorders/order_documents.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "app/salesorders/orders/sales_order_window.h"
#include "app/salesorders/orders/sales_orders_list.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using kit_testing::ShowActive;

class SampleOrdersTest : public kit_testing::WindowTest {
 protected:
  SampleOrdersTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    RegisterItemPicker(windows_);
    RegisterCarrierWindows(windows_);
    RegisterSalesOrderWindow(windows_);
    RegisterSalesOrdersList(windows_);
    context_->windows = &windows_;
  }
  ~SampleOrdersTest() override { FreeWindows(); }

  WindowRegistry windows_;
};

// The accounting invariant of an order: its stored amount is its lines plus the taxes of its
// buckets, for the completed, the open and the quoted sample order alike.
TEST_F(SampleOrdersTest, EachOrdersAmountIsItsLinesAndTaxes) {
  const char* numbers[] = {"10001", "10002", "10003"};
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(numbers[id - 1]);
    auto& entry = dynamic_cast<SalesOrderWindow&>(MakeEntryWindow(*context_, kSalesOrderForm));
    ASSERT_TRUE(entry.LocateKey(platform::Variant(id)));
    ShowActive(entry);
    EXPECT_EQ(entry.Caption(), std::string("Sales Order ") + numbers[id - 1]);
    ASSERT_TRUE(entry.Taxes());
    EXPECT_EQ(entry.Taxes()->amount, MoneyOf(entry.Header().FieldByName("OrderAmount")));
    const Quote quote = QuoteOf(*database_, id);
    EXPECT_EQ(AddMoney(quote.subtotal, AddMoney(quote.tax1, quote.tax2)), quote.total);
    EXPECT_EQ(quote.subtotal, entry.Taxes()->lines);
    entry.Release();
  }
  // The open order has no shipment yet: everything ordered is to be picked.
  const PickingSlip slip = PickingSlipOf(*database_, 2);
  ASSERT_EQ(slip.lines.size(), 3u);
  EXPECT_EQ(slip.lines[1].qty_on_order, 7.25);
  EXPECT_EQ(slip.lines[1].description, "Assemble and test widgets");
}

TEST_F(SampleOrdersTest, TheListItsViewsAndThePickerShowTheSampleOrders) {
  auto& list = dynamic_cast<SalesOrdersList&>(*OpenWindow(*context_, kSalesOrdersForm));
  ShowActive(list);
  EXPECT_EQ(list.Table().RecordCount(), 3);
  list.SetViewMark("Outstanding");
  EXPECT_EQ(list.Table().FieldByName("OrderNo").AsString(), "10002");
  list.SetViewMark("Quotes");
  EXPECT_EQ(list.Table().FieldByName("OrderNo").AsString(), "10003");
  EXPECT_EQ(list.Table().FieldByName("OrderStatus").DisplayText(), "Quote");
  platform::ModalScript script;
  int listed = 0;
  script.Respond([&](QDialog& dialog) {
    listed = dynamic_cast<OrderPicker&>(dialog).Table().RecordCount();
    return platform::mrOk;
  });
  platform::Variant key(0);
  EXPECT_TRUE(Pick(*context_, kSalesOrderSearchForm, key));
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(key.AsInteger(), 2);
}

}  // namespace
}  // namespace kestal
