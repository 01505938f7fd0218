// The purchase order windows on the sample company's three orders: each order's stored amount is
// what its lines count to, and the list, its views and the picker show them.
#include <gtest/gtest.h>

#include <string>

#include "app/kit/core/money.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/orders/purchase_order_fields.h"
#include "app/payables/orders/purchase_order_window.h"
#include "app/payables/orders/purchase_orders_list.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using kit_testing::ShowActive;

class SamplePurchaseOrdersTest : public kit_testing::WindowTest {
 protected:
  SamplePurchaseOrdersTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    RegisterPurchaseOrderWindow(windows_);
    RegisterPurchaseOrdersList(windows_);
    context_->windows = &windows_;
  }
  ~SamplePurchaseOrdersTest() override { FreeWindows(); }

  WindowRegistry windows_;
};

// The accounting invariant of an order: its stored amount is the sum of its lines' extensions,
// for the completed and the two open sample orders alike; saving one again keeps it.
TEST_F(SamplePurchaseOrdersTest, EachOrdersAmountIsItsLines) {
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    auto& entry = dynamic_cast<PurchaseOrderWindow&>(MakeEntryWindow(*context_, kPurchaseOrderForm));
    ASSERT_TRUE(entry.LocateKey(platform::Variant(id)));
    ShowActive(entry);
    const platform::Currency stored = MoneyOf(entry.Header().FieldByName("OrderAmount"));
    MoneySum lines;
    cairn::TCairnTable& rows = *entry.Lines();
    for (rows.First(); !rows.Eof(); rows.Next()) lines += MoneyOf(rows.FieldByName("ExtAmount"));
    EXPECT_EQ(lines.Total(), stored);
    entry.Header().Edit();
    EXPECT_TRUE(entry.Save());
  }
  EXPECT_EQ(StoredField("POrder", "OrderID", 2, "OrderAmount"), "7376.8");
}

TEST_F(SamplePurchaseOrdersTest, TheListItsViewsAndThePickerShowTheSampleOrders) {
  auto& list = dynamic_cast<PurchaseOrdersList&>(*OpenWindow(*context_, kPurchaseOrdersForm));
  ShowActive(list);
  EXPECT_EQ(list.Table().RecordCount(), 3);
  list.SetViewMark("Outstanding");
  EXPECT_EQ(list.Table().RecordCount(), 2);
  list.SetViewMark("Work Sheets");
  EXPECT_EQ(list.Table().RecordCount(), 0);
  platform::ModalScript script;
  int listed = 0;
  script.Respond([&](QDialog& dialog) {
    listed = dynamic_cast<OrderPicker&>(dialog).Table().RecordCount();
    return platform::mrOk;
  });
  platform::Variant key(3);
  EXPECT_TRUE(Pick(*context_, "frmPurchaseOrderSearch", key));
  EXPECT_EQ(listed, 2) << "the completed order is not offered";
  EXPECT_EQ(key.AsInteger(), 3);
}

}  // namespace
}  // namespace kestal
