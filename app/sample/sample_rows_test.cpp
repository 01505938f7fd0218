// The sample rows as data, before any engine: the texts made from dates, and the one listed
// constant that departs from the rounding rule.
#include "app/sample/sample_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sample/sample_documents.h"

namespace kestal {
namespace {

// Checks the finished tables for fixed days, so that every expected text and amount can be written
// out. Each test builds all tables, finds one by its exact name and reads fields through
// FindValue. The table comes back as a reference into the caller's vector, which must outlive it,
// and an unknown name throws.
const SampleTable& TableOf(const std::vector<SampleTable>& tables, const std::string& name) {
  for (const SampleTable& table : tables) {
    if (table.name == name) return table;
  }
  throw std::out_of_range(name);
}

// The row must name the field, because the pointer is used unchecked; a value that is not a text
// makes std::get throw.
std::string TextOf(const SampleRow& row, const std::string& field) {
  return std::get<std::string>(FindValue(row, field)->Get());
}

TEST(SampleRowsTest, TextsMadeFromDatesWriteTheMonthWithoutLeadingZero) {
  struct Case {
    Day today;
    const char* last_rent;
    const char* tax2_remittance;
    const char* this_rent;
    const char* reconcile;
  };
  // January must reach back into the old year, October must drop to a one-digit month, and the
  // third case is the first day of a month.
  const std::vector<Case> cases = {
      {DayOf(2027, 1, 15), "122026R", "122026P", "12027R", "To reconcile Domestic bank to 12/2026"},
      {DayOf(2026, 10, 28), "92026R", "92026P", "102026R", "To reconcile Domestic bank to 9/2026"},
      {DayOf(2026, 12, 1), "112026R", "112026P", "122026R", "To reconcile Domestic bank to 11/2026"},
  };
  for (const Case& c : cases) {
    const std::vector<SampleTable> tables = SampleCompanyTables(SampleDates(c.today));
    const std::vector<SampleRow>& invoices = TableOf(tables, "APInv").rows;
    EXPECT_EQ(TextOf(invoices.at(0), "InvoiceNo"), c.last_rent);
    EXPECT_EQ(TextOf(invoices.at(5), "InvoiceNo"), c.tax2_remittance);
    EXPECT_EQ(TextOf(invoices.at(7), "InvoiceNo"), c.this_rent);
    const std::vector<SampleRow>& vouchers = TableOf(tables, "JV").rows;
    // Row positions match JVID, as vouchers are written in the order they are built: 18 is the
    // Domestic bank voucher and 2 the first purchase invoice's.
    EXPECT_EQ(TextOf(vouchers.at(18), "TransDescription"), c.reconcile);
    EXPECT_EQ(TextOf(vouchers.at(2), "TransDescription"), std::string("AP Invoice ") + c.last_rent);
  }
}

TEST(SampleRowsTest, InvoiceVouchersCarryTheListedLines) {
  const std::vector<SampleTable> tables = SampleCompanyTables(SampleDates(DayOf(2026, 12, 13)));
  struct Case {
    int jv_id;
    std::vector<std::pair<const char*, Money>> lines;
  };
  // Voucher 3 is a domestic sale: 400.00 + 2670.00 + 214.90 + 214.90 = 3499.80 receivable. Voucher
  // 24 is a foreign purchase: 6267.60 x 1.5 = 9401.40, with 3133.80 going to exchange.
  const std::vector<Case> cases = {
      {3,
       {{"4000", -400.00_money},
        {"5000", 200.00_money},
        {"1200", -200.00_money},
        {"4000", -2670.00_money},
        {"5000", 1695.00_money},
        {"1200", -1695.00_money},
        {"2040", -214.90_money},
        {"2041", -214.90_money},
        {"1110", 3499.80_money}}},
      {24, {{"1200", 9401.40_money}, {"2120", -6267.60_money}, {"9020", -3133.80_money}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, Money>> lines;
    for (const SampleRow& row : TableOf(tables, "JVDet").rows) {
      // JVDet holds the lines of all vouchers together. The matches keep their stored order, so
      // the comparison below checks the order too.
      if (std::get<int64_t>(FindValue(row, "JVID")->Get()) != c.jv_id) continue;
      lines.emplace_back(static_cast<int>(std::get<int64_t>(FindValue(row, "GLAccountID")->Get())),
                         std::get<Money>(FindValue(row, "GLAmount")->Get()));
    }
    std::vector<std::pair<int, Money>> expected;
    // The rows store account ids, so the listed account numbers are translated first.
    for (const auto& [number, amount] : c.lines) expected.emplace_back(AccountId(number), amount);
    EXPECT_EQ(lines, expected) << "voucher " << c.jv_id;
  }
}

TEST(SampleRowsTest, SecondReceiptCostsAreTheVendorCostsAtOnePointFiveExceptTheListedFifth) {
  const std::vector<SampleTable> tables = SampleCompanyTables(SampleDates(DayOf(2026, 12, 13)));
  std::vector<Money> listed;
  for (const SampleRow& row : TableOf(tables, "IHist").rows) {
    // The whole text must match, including the three spaces before PO.
    if (std::get<std::string>(FindValue(row, "TransDescription")->Get()) == "Receipt: 1002   PO: 1508") {
      listed.push_back(std::get<Money>(FindValue(row, "UnitCost")->Get()));
    }
  }
  std::vector<Money> ruled;
  for (const PurchaseOrderLine& line : SamplePurchaseOrderLines()) {
    if (line.order_id == 2) ruled.push_back(MultiplyToCents(line.unit_cost, kForeignOneRate));
  }
  // A failed ASSERT ends the test, which keeps the loop below from indexing past a shorter list.
  ASSERT_EQ(listed.size(), 9u);
  ASSERT_EQ(ruled.size(), 9u);
  for (size_t n = 0; n < 9; ++n) {
    if (n == 4) {
      // Kept as listed: 0.29 x 1.5 = 0.435 rounds to 0.44 by the rule; no total depends on it.
      EXPECT_EQ(listed[n], 0.43_money);
      EXPECT_EQ(ruled[n], 0.44_money);
    } else {
      EXPECT_EQ(listed[n], ruled[n]) << "line " << n + 1;
    }
  }
}

}  // namespace
}  // namespace kestal
