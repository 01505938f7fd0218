// The printed invoice's texts as tables.
#include "app/receivables/invoice_print_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestal::invoice_print_texts_test {
namespace {

TEST(InvoicePrintTextsTest, TermsTaxLinesCodesAndTitles) {
  // The two wordings part at 0 net days: paper says "Payable on Receipt", the entry window "Net
  // 0".
  EXPECT_EQ(PrintedTerms(false, 0, std::nullopt, 0), "Terms: Payable on Receipt");
  EXPECT_EQ(PrintedTerms(true, 2, 10, 30), "Terms: C.O.D.");
  EXPECT_EQ(PrintedTerms(false, 2.5, 10, 30), "Terms: 2.5% 10   Net 30");
  // A discount without days prints 0 in their place.
  EXPECT_EQ(PrintedTerms(false, 2, std::nullopt, 0), "Terms: 2% 0   Payable on Receipt");

  EXPECT_EQ(EntryTerms(false, 0, std::nullopt, 0), "Terms: Net 0");
  // C.O.D. wins over the 30 net days, which are not mentioned.
  EXPECT_EQ(EntryTerms(true, 0, std::nullopt, 30), "Terms: C.O.D.");
  EXPECT_EQ(EntryTerms(false, 2, 10, 30), "Terms: 2% 10   Net 30");

  EXPECT_EQ(TaxDescriptionRate("GST", 7), "GST @ 7%");
  EXPECT_EQ(TaxDescriptionRate("GST", 7.5), "GST @ 7.5%");
  EXPECT_EQ(TaxDescriptionRate("Exempt", 0), "Exempt");

  EXPECT_EQ(ApplicableTaxCodes("GPX", "G", "P"), "GP");
  // The order is the line's own, not that of the invoice's two taxes.
  EXPECT_EQ(ApplicableTaxCodes("PG", "G", "P"), "PG");
  EXPECT_EQ(ApplicableTaxCodes("GX", "G", ""), "G");
  // Two empty tax codes match no code of the line.
  EXPECT_EQ(ApplicableTaxCodes("X", "", ""), "");

  struct Case {
    bool australian, tax_no;
    platform::Currency amount;
    const char* title;
  };
  // Amounts are in 1/10,000 units, so -500000 is -50.00. The negative cases show that the sign
  // decides the title only without the Australian rule.
  for (const Case& c : std::vector<Case>{{false, false, 0, "Invoice"},
                                         {false, true, -500000, "Credit Note"},
                                         {true, true, -500000, "Tax Invoice"},
                                         {true, false, 500000, "Invoice"},
                                         {true, false, -500000, "Invoice"}}) {
    EXPECT_EQ(InvoiceTitle(c.australian, c.tax_no, c.amount), c.title);
  }
}

}  // namespace
}  // namespace kestal::invoice_print_texts_test
