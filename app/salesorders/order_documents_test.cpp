// The rows of the picking slip and the quote, as data, from orders in a scratch company.
#include "app/salesorders/order_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/receivables/invoice_print_texts.h"
#include "testing/changed_copies.h"

namespace kestal {
namespace {

// Amounts are held in ten-thousandths, so a cent is 100 units: `Cents(7000)` is 70.00, stored as
// 700,000.
platform::Currency Cents(int64_t cents) { return cents * 100; }

// Checks the rule without a database. Each case changes a copy of one open line with 10 ordered
// and 4 shipped, so an unchanged copy leaves 6 and a 0 comes from the facts the case sets.
TEST(OrderDocumentsTest, TheQuantityOnOrderFollowsStatusShipmentsAndBackOrders) {
  const PickFacts open{.order_status = 2, .qty_ordered = 10, .qty_shipped = 4};
  const auto with = testing_support::ChangedCopies(open);
  struct Case {
    const char* what;
    PickFacts facts;
    double on_order;
  } const cases[] = {
      {"no shipment yet", open, 6},
      {"a quote", with([](PickFacts& f) { f.order_status = 1; }), 0},
      {"a completed line", with([](PickFacts& f) { f.completed = true; }), 0},
      {"shipped, customer takes no back orders", with([](PickFacts& f) {
         f.number_of_shipments = 1;
         f.item_backorderable = true;
       }),
       0},
      {"shipped, item not back-orderable", with([](PickFacts& f) {
         f.number_of_shipments = 1;
         f.customer_allows = true;
       }),
       0},
      {"shipped, back-ordered", with([](PickFacts& f) {
         f.number_of_shipments = 1;
         f.customer_allows = f.item_backorderable = true;
       }),
       6},
      {"shipped more than ordered", with([](PickFacts& f) { f.qty_shipped = 12; }), 0},
      {"not rounded", with([](PickFacts& f) { f.qty_shipped = 9.875; }), 0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact comparison works here because 9.875 and 0.125 have exact binary values; a case with
    // 0.1 might need a tolerance.
    EXPECT_EQ(QtyOnOrder(c.facts), c.on_order);
  }
}

TEST(OrderDocumentsTest, TermsTaxTextsAndApplicableCodes) {
  EXPECT_EQ(QuoteTerms(false, 2, 10, 30), "Terms: 2% 10   Net 30");
  // Missing discount days print as 0 rather than dropping the discount.
  EXPECT_EQ(QuoteTerms(false, 2, std::nullopt, 30), "Terms: 2% 0   Net 30");
  EXPECT_EQ(QuoteTerms(false, 1.5, 10, 30), "Terms: 1.5% 10   Net 30");
  // A discount of 0 drops its whole part, days included, and 0 net days turn into the words for
  // immediate payment.
  EXPECT_EQ(QuoteTerms(false, 0, 10, 0), "Terms: Payable on Receipt");
  // Cash on delivery overrides discount and net days, which are set here and must not show.
  EXPECT_EQ(QuoteTerms(true, 2, 10, 30), "Terms: C.O.D.");
  EXPECT_EQ(TaxDescriptionRate("GST", 7), "GST @ 7%");
  EXPECT_EQ(TaxDescriptionRate("PST", 7.5), "PST @ 7.5%");
  EXPECT_EQ(TaxDescriptionRate("Exempt", 0), "Exempt");
  EXPECT_EQ(ApplicableTaxCodes("GX", "G", "P"), "G");
  // The result keeps the line's order of codes, not the order's: P comes before G, and H, which
  // the order does not charge, falls out.
  EXPECT_EQ(ApplicableTaxCodes("PHG", "G", "P"), "PG");
  EXPECT_EQ(ApplicableTaxCodes("GP", "", ""), "");
}

// One order with three lines, built so that each line takes a different path through the
// back-order rule. The customer accepts back orders, so the item and the completed flag decide.
class OrderDocumentsCompanyTest : public kit_testing::CompanyTest {
 protected:
  OrderDocumentsCompanyTest() {
    AddRow("Tax", {{"TaxID", 1}, {"TaxName", "GST"}, {"Rate", 7.0}, {"TaxCode", "G"}, {"TaxDescription", "GST"}});
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Canadian Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Customer", {{"CustomerID", 5},
                        {"CustomerNo", "C5"},
                        {"CustomerName", "Five"},
                        {"CurrencyID", 1},
                        {"DiscPC", 2.0},
                        {"DiscDays", 10},
                        {"NetDays", 30},
                        {"COD", false},
                        {"AllowBackorders", true}});
    AddRow("Item", {{"ItemID", 1},
                    {"ItemNo", "W1"},
                    {"ItemDescription", "Widget"},
                    {"UnitWgtGross", 2.5},
                    {"Backorderable", true}});
    AddRow("Item", {{"ItemID", 2},
                    {"ItemNo", "G2"},
                    {"ItemDescription", "Gear"},
                    {"UnitWgtGross", 0.25},
                    {"Backorderable", false}});
    // One shipment is recorded, which switches the back-order conditions on. No second tax is set,
    // so its text and amount must stay empty.
    AddRow("SOrder", {{"OrderID", 1},
                      {"OrderNo", "10001"},
                      {"CustomerID", 5},
                      {"OrderStatus", 2},
                      {"NumberOfShipments", 1},
                      {"Tax1ID", 1},
                      {"Tax1Code", "G"},
                      {"Tax1Rate", 7.0},
                      {"TaxableAmtCode1", "G"},
                      {"TaxableAmount1", platform::Variant::FromCurrency(Cents(100000))},
                      {"OrderAmount", platform::Variant::FromCurrency(Cents(107000))}});
    // 200 of the widget remain and may be back-ordered; X is a code the order does not charge.
    Line(1, 1, 1, 300, 100, "GX", "");
    // 30 gears remain, but the item cannot be back-ordered, so nothing is to be picked.
    Line(1, 2, 2, 40, 10, "G", "Gears, boxed");
    // Completed and shipped beyond the ordered quantity, so it yields 0 on either ground.
    Line(1, 3, 1, 10, 12, "", "", true);
  }
  // Adds an order line; the first sequence number is priced 3.00 and the others 25.00.
  void Line(int order, int seq, int item, double quantity, double shipped, const char* codes, const char* override_text,
            bool completed = false) {
    AddRow("SOrdDet", {{"OrderID", order},
                       {"Seq", seq},
                       {"ItemID", item},
                       {"QtyOrdered", quantity},
                       {"QtyShipped", shipped},
                       {"UnitPrice", platform::Variant::FromCurrency(Cents(seq == 1 ? 300 : 2500))},
                       {"TaxCodes", codes},
                       {"ItemOvDesc", override_text},
                       {"Completed", completed}});
  }
};

// After a shipment only back-orderable rests are picked: the widget's 200, not the gear's 30 nor
// the completed line's; the override description stands for the item's.
TEST_F(OrderDocumentsCompanyTest, ThePickingSlipListsWhatIsLeftToPickWithItsWeight) {
  const PickingSlip slip = PickingSlipOf(*database_, 1);
  ASSERT_EQ(slip.lines.size(), 3u);
  EXPECT_EQ(slip.lines[0].qty_on_order, 200);
  // 200 left at 2.5 each.
  EXPECT_EQ(slip.lines[0].ext_weight, 500);
  EXPECT_EQ(slip.lines[1].qty_on_order, 0);
  EXPECT_EQ(slip.lines[1].description, "Gears, boxed");
  EXPECT_EQ(slip.lines[1].item_no, "G2");
  EXPECT_EQ(slip.lines[2].qty_on_order, 0);
  // Were the gears' rest counted, 30 at 0.25 would raise this to 507.5.
  EXPECT_EQ(slip.total_weight, 500);
  // An order number without any rows gives an empty slip, not an error.
  EXPECT_TRUE(PickingSlipOf(*database_, 99).lines.empty());
}

// A G bucket of 1,000.00 at 7%: tax 70.00, total 1,070.00, subtotal 1,000.00; no second tax.
TEST_F(OrderDocumentsCompanyTest, TheQuotePrintsSubtotalTaxesTotalAndTerms) {
  const Quote quote = QuoteOf(*database_, 1);
  // The lines come to 900.00 + 1,000.00 + 250.00 = 2,150.00, so 1,000.00 here shows that the
  // totals follow the order's stored amounts and not its lines.
  EXPECT_EQ(quote.subtotal, Cents(100000));
  EXPECT_EQ(quote.tax1, Cents(7000));
  EXPECT_EQ(quote.tax1_text, "GST @ 7%");
  EXPECT_EQ(quote.tax2, 0);
  EXPECT_EQ(quote.tax2_text, "");
  EXPECT_EQ(quote.total, Cents(107000));
  EXPECT_EQ(quote.terms, "Terms: 2% 10   Net 30");
  EXPECT_EQ(quote.currency, "Canadian Dollars");
  ASSERT_EQ(quote.lines.size(), 3u);
  EXPECT_EQ(quote.lines[0].tax_codes, "G");
  EXPECT_EQ(quote.lines[0].amount, Cents(90000));  // 300 x 3.00
  // 40 x 25.00: the quote extends the ordered quantity, although 10 have already shipped.
  EXPECT_EQ(quote.lines[1].amount, Cents(100000));
  EXPECT_EQ(quote.lines[1].description, "Gears, boxed");
}

}  // namespace
}  // namespace kestal
