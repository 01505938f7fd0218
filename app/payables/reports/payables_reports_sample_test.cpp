// The payables reports over the sample company: the open payables' report total is every open
// invoice's owing in the home currency, summed exactly, and the purchase order status and detail
// reports count every order of the sample (and the printed order the orders on order not printed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/payables/order_documents.h"
#include "app/payables/reports/ap_reports.h"
#include "app/payables/reports/po_reports.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/locale/number_format.h"

namespace kestal {
namespace {

class PayablesReportsSampleTest : public kit_testing::WindowTest {
 protected:
  // The base fixture has already built company_ by the time the sample rows are written, so it is
  // refreshed afterwards to take them in.
  PayablesReportsSampleTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
  std::vector<std::string> Rows(const ReportDefinition& definition) {
    return RowTexts(ComputeRows(*context_, definition));
  }
};

// The expected figures come from walking the tables directly, not from the report queries, so a
// mistake in a query shows up as a disagreement.
TEST_F(PayablesReportsSampleTest, TheReportsAgreeWithTheSamplesRecords) {
  MoneySum domestic;
  auto invoices = OpenTable("APInv");
  auto vendors = OpenTable("Vendor");
  auto currencies = OpenTable("Currency");
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    const platform::Currency owing = MoneyOf(invoices->FieldByName("Owing"));
    // Skipping settled invoices before the lookups means they need no vendor or currency row.
    if (owing == 0) continue;
    // The rate is reached in two steps, from invoice to vendor and from vendor to currency. Each
    // invoice is converted on its own before it joins the sum.
    ASSERT_TRUE(vendors->Locate("VendorID", platform::Variant(IntegerIn(invoices->FieldByName("VendorID"))), {}));
    ASSERT_TRUE(currencies->Locate("CurrencyID", platform::Variant(IntegerIn(vendors->FieldByName("CurrencyID"))), {}));
    domestic += ConvertedAtRate(owing, currencies->FieldByName("ExchangeRate").AsFloat());
  }
  const std::vector<std::string> open = Rows(OpenPayablesDefinition({}));
  // The total is read from the row before the last, so there must be at least two rows before that
  // index is taken.
  ASSERT_GE(open.size(), 2u);
  const std::string total = open[open.size() - 2];
  EXPECT_NE(total.find("Report Total"), std::string::npos) << total;
  EXPECT_NE(total.find("| " + platform::FormatCurr("#,###,##0.00#;(#,###,##0.00#)", domestic.Total())),
            std::string::npos)
      << total;

  int orders = 0, unprinted_on_order = 0;
  auto table = OpenTable("POrder");
  for (table->First(); !table->Eof(); table->Next()) {
    ++orders;
    // Status 2 is an order on order, as the label text "On Order" for it shows in the purchase
    // order report tests.
    if (IntegerIn(table->FieldByName("OrderStatus")) == 2 && !BooleanIn(table->FieldByName("Printed"))) {
      ++unprinted_on_order;
    }
  }
  // Without this, an empty sample would let the count below agree at zero.
  ASSERT_GT(orders, 0);
  // The text doubles because the band's name comes first and its first cell holds the same words.
  // The last cell starts with a blank, hence two blanks before "orders".
  const std::string counted = "Report Total: Report Total: | " + std::to_string(orders) + " |  orders";
  EXPECT_EQ(Rows(PurchaseOrderStatusDefinition(context_->Database(), {})).back(), counted);
  const ReportDefinition printed =
      PurchaseOrderReport(context_->Database(), Letterhead::Of(context_->Company()), kUnprintedPurchaseOrders);
  EXPECT_EQ(static_cast<int>(ReadRecords(*context_, printed).size()), unprinted_on_order);
}

}  // namespace
}  // namespace kestal
