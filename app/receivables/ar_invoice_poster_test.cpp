// The invoice poster against values worked out by hand: the worked sale at rate 1.5, non-stock
// lines, lines without cost or cost accounts, standard cost, a credit note and a shipment's
// invoice; each refusal, leaving the invoice unposted and everything as it was; and many
// generated invoices keeping every voucher, balance and stock total.
#include "app/receivables/ar_invoice_poster.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_run.h"
#include "app/receivables/ar_invoice_test_support.h"

namespace kestal::invoice_posting_test {
namespace {

using ar_invoice_testing::Money;
using ar_invoice_testing::SalesWorld;
using ar_invoice_testing::TestInvoice;
using ar_invoice_testing::TestItem;
using platform::Currency;
namespace t = ar_invoice_testing;

// One voucher row as the cases state it. Amounts compare as doubles with exact equality, which
// works because the expected figures are wholes or halves, such as -7.5 and 52.5, and those have
// exact binary forms.
struct Line {
  int32_t seq;
  int32_t account;
  double amount;
  friend bool operator==(const Line&, const Line&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line;
// without it a mismatch prints raw bytes instead of the rows.
void PrintTo(const Line& line, std::ostream* out) {
  *out << "{" << line.seq << ", " << line.account << ", " << line.amount << "}";
}

class InvoicePosterTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }

  PostingOutcome PostAll() { return PostUnposted<ARInvoicePoster>(database(), kit_testing::NeverAsked); }

  // The voucher of the invoice, in `Seq` order, and its `JVAmount`.
  std::vector<Line> VoucherOf(int32_t invoice_id, double& jv_amount) {
    auto vouchers = OpenTable("JV");
    // Stays -1 when the invoice has no voucher; no detail row then matches, so the list comes back
    // empty and jv_amount keeps what the caller put in it.
    int32_t jv_id = -1;
    for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
      if (vouchers->FieldByName("ARInvoiceID").AsInteger() != invoice_id) continue;
      jv_id = vouchers->FieldByName("JVID").AsInteger();
      EXPECT_EQ(vouchers->FieldByName("Source").AsString(), "AR");
      EXPECT_EQ(vouchers->FieldByName("TransType").AsString(), "Inv");
      EXPECT_FALSE(vouchers->FieldByName("Posted").AsBoolean());
      jv_amount = vouchers->FieldByName("JVAmount").AsFloat();
    }
    std::vector<Line> lines;
    // Rows are collected in the order the table yields them, without sorting, so comparing the
    // list with a case's voucher depends on that order too.
    auto details = OpenTable("JVDet");
    for (details->First(); !details->Eof(); details->Next()) {
      if (details->FieldByName("JVID").AsInteger() != jv_id) continue;
      lines.push_back({details->FieldByName("Seq").AsInteger(), details->FieldByName("GLAccountID").AsInteger(),
                       details->FieldByName("GLAmount").AsFloat()});
    }
    return lines;
  }
};

// The items of the cases: 1 stock at average 30.00; 2 a service; 3 stock without cost; 4 stock
// without cost accounts; 5 at standard cost 12.00 (average 99.00); 6 stock of a type without a
// costing method, average 99.00 (standard 7.00).
SalesWorld CaseWorld() {
  // Where an item has two costs they differ, so taking the wrong one shows in the voucher: one
  // unit of item 5 must cost 12.00, and 99.00 would mean the average was used. Customers and
  // invoices are left to the caller.
  SalesWorld world;
  world.items = {{1, t::kAverageType, Money(30), Money(11)},  {2, t::kServiceType, Money(30), 0},
                 {3, t::kAverageType, 0, Money(5)},           {4, t::kAverageType, Money(30), 0, false},
                 {5, t::kStandardType, Money(99), Money(12)}, {6, t::kNoMethodType, Money(99), Money(7)}};
  return world;
}

constexpr int32_t kS = t::kSales, kC = t::kCOGS, kI = t::kInventory, kG = t::kTaxG, kP = t::kTaxP,
                  kAR = t::kReceivables, kX = t::kExchange;

// Each case is an invoice of its own (key k, customer k); all post in one run.
TEST_F(InvoicePosterTest, VouchersBalancesAndStockAsWorkedOutByHand) {
  // The first case, traced: 2 × 50.00 is 100.00, at rate 1.5 a sales line of -150; the tax of 5.00
  // becomes -7.5; the cost, 2 × 30.00, is +60 and -60 unconverted; receivables stay at +105. These
  // add up to -52.5, so the exchange line is +52.5 and the voucher sums to 0.
  struct Case {
    const char* name;
    int32_t currency;
    bool shipped;
    std::vector<t::TestLine> lines;
    std::vector<Line> voucher;
    // The sum of the voucher's positive lines: 60 + 105 + 52.5 = 217.5 in the first case.
    double jv_amount;
    // In the invoice's own currency, so 105 at rate 1.5 as well as at rate 1.
    double balance;
    std::map<int32_t, double> sold;  // item -> the quantity of its history row
  } cases[] = {
      // The world's G is 5 %: 2 at 50.00 with its tax is 105.00, of which the conversion adds 52.50.
      {"two units at 50.00 at rate 1.5",
       3,
       false,
       {{1, 2, 1, Money(50), "G"}},
       {{1, kS, -150}, {2, kC, 60}, {3, kI, -60}, {4, kG, -7.5}, {5, kAR, 105}, {6, kX, 52.5}},
       217.5,
       105,
       {{1, 2}}},
      {"the same at rate 1: no difference line",
       2,
       false,
       {{1, 2, 1, Money(50), "G"}},
       {{1, kS, -100}, {2, kC, 60}, {3, kI, -60}, {4, kG, -5}, {5, kAR, 105}},
       165,
       105,
       {{1, 2}}},
      {"a service taxed twice, no rate",
       1,
       false,
       {{1, 1, 2, Money(100), "GP"}},
       {{1, kS, -100}, {2, kG, -5}, {3, kP, -8}, {4, kAR, 113}},
       113,
       113,
       {}},
      {"no cost, no cost accounts: the stock moves, no cost lines",
       1,
       false,
       {{1, 1, 3, Money(10), ""}, {2, 3, 4, Money(10), ""}},
       {{1, kS, -10}, {2, kS, -30}, {3, kAR, 40}},
       40,
       40,
       {{3, 1}, {4, 3}}},
      {"standard cost, and the average for a type without a method",
       1,
       false,
       {{1, 1, 5, Money(20), ""}, {3, 2, 6, Money(10), ""}},
       {{1, kS, -20}, {2, kC, 12}, {3, kI, -12}, {4, kS, -20}, {5, kC, 198}, {6, kI, -198}, {7, kAR, 40}},
       250,
       40,
       {{5, 1}, {6, 2}}},
      {"a credit note: sales and tax are debits, receivables a credit",
       1,
       false,
       {{1, -2, 1, Money(50), "G"}},
       {{1, kS, 100}, {2, kC, -60}, {3, kI, 60}, {4, kG, 5}, {5, kAR, -105}},
       165,
       -105,
       {{1, -2}}},
      {"a shipment's invoice",
       1,
       true,
       {{1, 4, 1, Money(1), ""}},
       {{1, kS, -4}, {2, kC, 120}, {3, kI, -120}, {4, kAR, 4}},
       124,
       4,
       {{1, 4}}},
  };
  SalesWorld world = CaseWorld();
  int32_t id = 0;
  // Ids count up from 1 in the order of the cases. The checking loop further down resets id and
  // walks the cases the same way, which is how it finds the rows of a case again.
  for (const Case& c : cases) {
    TestInvoice invoice;
    invoice.invoice_id = ++id;
    invoice.customer_id = id;
    invoice.currency_id = c.currency;
    invoice.shipped = c.shipped;
    invoice.lines = c.lines;
    world.customers[id] = c.currency;
    world.invoices.push_back(invoice);
  }
  t::WriteWorld(database(), world);
  const PostingOutcome outcome = PostAll();
  // After the loop id equals the number of cases, so this expects that none was refused.
  EXPECT_EQ(outcome.posted, id);
  EXPECT_TRUE(outcome.failures.empty());

  auto invoices = OpenTable("ARInv");
  auto balances = OpenTable("CBalance");
  auto history = OpenTable("IHist");
  // Expected stock, gathered over the cases because several of them sell item 1: -2 - 2 + 2 - 4 =
  // -6. The world writes no stock rows, so the figures start at 0 and go below it.
  std::map<int32_t, double> on_hand;
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    double jv_amount = 0;
    EXPECT_EQ(VoucherOf(id, jv_amount), c.voucher);
    EXPECT_DOUBLE_EQ(jv_amount, c.jv_amount);
    // Fatal on a miss, because the reads that follow would otherwise look at whatever row the
    // cursor stands on.
    ASSERT_TRUE(invoices->Locate("ARInvoiceID", platform::Variant(id), {}));
    EXPECT_TRUE(invoices->FieldByName("Posted").AsBoolean());
    // Currency 1 has 0 in the world and an empty rate in its table; FloatOf reads an empty field
    // as 0, so an invoice left without a rate and one with a stored 0 both pass here.
    EXPECT_DOUBLE_EQ(t::FloatOf(invoices->FieldByName("ExchangeRate")), world.currencies[c.currency]);
    ASSERT_TRUE(balances->Locate("CustomerID", platform::Variant(id), {}));
    EXPECT_DOUBLE_EQ(balances->FieldByName("Balance").AsFloat(), c.balance);
    // Quantities are summed per item, which equals the single history row because no case names an
    // item twice.
    std::map<int32_t, double> sold;
    for (history->First(); !history->Eof(); history->Next()) {
      if (history->FieldByName("ARInvoiceID").AsInteger() != id) continue;
      EXPECT_EQ(history->FieldByName("WarehouseID").AsInteger(), t::kWarehouse);
      EXPECT_EQ(history->FieldByName("TransDate").AsDateTime(), platform::EncodeDate(2026, 3, 10));
      EXPECT_TRUE(history->FieldByName("UnitCost").IsNull());
      sold[history->FieldByName("ItemID").AsInteger()] += history->FieldByName("Quantity").AsFloat();
    }
    EXPECT_EQ(sold, c.sold);
    for (const auto& [item, quantity] : c.sold) on_hand[item] -= quantity;
  }
  auto stock = OpenTable("IBalance");
  std::map<int32_t, double> on_hand_read;
  for (stock->First(); !stock->Eof(); stock->Next()) {
    const int32_t item = stock->FieldByName("ItemID").AsInteger();
    on_hand_read[item] = stock->FieldByName("QtyOnHand").AsFloat();
    // Item 1 is the one item in the shipped case, 4 units, hence -4. Its other three invoices were
    // not made by a shipment and must leave this field alone.
    EXPECT_EQ(t::FloatOf(stock->FieldByName("QtyShippedNotYetUpd")), item == 1 ? -4 : 0) << "item " << item;
  }
  // Comparing whole maps also proves that the service, item 2, got no stock row.
  EXPECT_EQ(on_hand_read, on_hand);
}

// A refused invoice: what spoils it, and the reason the run gives. Each case in a company of its
// own, with the invoice of the worked sale at rate 1.5.
struct Refusal {
  std::string name;
  // Runs before the world is written, so the stored invoice is already wrong; an empty function
  // leaves the worked sale as it is.
  std::function<void(TestInvoice&)> spoil;
  const char* table = nullptr;  // a row deleted after writing, by its key
  int32_t key = 0;
  std::string reason;
};
// Makes the test listing and failures show the case's name in place of the bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// Derives from the fixture above to reuse its company and PostAll, and takes its cases from the
// parameter interface.
class InvoiceRefusalTest : public InvoicePosterTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InvoiceRefusalTest, LeavesTheInvoiceUnpostedAndEverythingAsItWas) {
  const Refusal& c = GetParam();
  SalesWorld world = CaseWorld();
  TestInvoice invoice;
  invoice.invoice_id = 1;
  invoice.customer_id = 1;
  invoice.currency_id = 3;
  invoice.lines = {{1, 2, 1, Money(50), "G"}};
  world.customers[1] = 3;
  if (c.spoil) c.spoil(invoice);
  world.invoices = {invoice};
  t::WriteWorld(database(), world);
  // The row goes only after the whole world is stored, so the invoice refers to something that
  // existed when it was written.
  if (c.table != nullptr) {
    auto rows = OpenTable(c.table);
    // A new case that deletes from another table needs its key field added here; at() throws for a
    // table that is not listed.
    const std::map<std::string, std::string> key_field = {{"Customer", "CustomerID"}, {"Currency", "CurrencyID"},
                                                          {"Item", "ItemID"},         {"ItemType", "ItemTypeID"},
                                                          {"Tax", "TaxID"},           {"GLAccnt", "GLAccountID"}};
    ASSERT_TRUE(rows->Locate(key_field.at(c.table), platform::Variant(c.key), {}));
    rows->Delete();
  }
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 0);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].document, invoice.Number());
  EXPECT_EQ(outcome.failures[0].message, c.reason);
  EXPECT_TRUE(t::PostedInvoices(database()).empty());
  // The world writes nothing to these tables, so a count of 0 means that the refused invoice left
  // no trace in them.
  for (const char* table : {"CBalance", "IBalance", "IHist", "JV", "JVDet"}) EXPECT_EQ(RowCount(table), 0) << table;
}

// Faults found on a line carry its number through LineRefusal: item, item type, sales and cost
// accounts. Those of the tax, receivables and exchange accounts do not. NoLines stores the total
// of an empty list, so its amount agrees and the missing lines are the reason given.
// ExchangeAccountGone depends on the rate of 1.5, since without a conversion difference no
// exchange line is needed. The names become parts of test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvoiceRefusalTest,
    ::testing::Values(Refusal{"AmountOffByACent", [](TestInvoice& i) { i.amount_error = Money(0.01); }, nullptr, 0,
                              ARInvoiceAmountMismatch(Money(105.01), Money(105))},
                      Refusal{"NoLines", [](TestInvoice& i) { i.lines.clear(); }, nullptr, 0, kARInvoiceWithoutLines},
                      Refusal{"CustomerGone", {}, "Customer", 1, kARInvoiceCustomerGone},
                      Refusal{"CurrencyGone", {}, "Currency", 3, kARInvoiceCurrencyGone},
                      Refusal{"ItemGone", {}, "Item", 1, LineRefusal(1, kARInvoiceItemGone)},
                      Refusal{"ItemTypeGone", {}, "ItemType", t::kAverageType, LineRefusal(1, kARInvoiceItemTypeGone)},
                      Refusal{"TaxGone", {}, "Tax", t::kTaxGID, kARInvoiceTaxGone},
                      Refusal{"SalesAccountGone", {}, "GLAccnt", kS, LineRefusal(1, kARInvoiceAccountGone)},
                      Refusal{"CostAccountGone", {}, "GLAccnt", kC, LineRefusal(1, kARInvoiceAccountGone)},
                      Refusal{"TaxAccountGone", {}, "GLAccnt", kG, kARInvoiceAccountGone},
                      Refusal{"ReceivablesAccountGone", {}, "GLAccnt", kAR, kARInvoiceAccountGone},
                      Refusal{"ExchangeAccountGone", {}, "GLAccnt", kX, kARInvoiceAccountGone}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(InvoicePosterTest, OnlyPrintedInvoicesPostAndAnInvoiceUnprintedMeanwhileIsRefused) {
  SalesWorld world = CaseWorld();
  world.customers[1] = 1;
  for (int32_t id = 1; id <= 3; ++id) {
    TestInvoice invoice;
    invoice.invoice_id = id;
    invoice.customer_id = 1;
    // Invoice 2 is the unprinted one, so the list of unposted invoices must skip it.
    invoice.printed = id != 2;
    invoice.lines = {{1, 1, 2, Money(10), "G"}};
    world.invoices.push_back(invoice);
  }
  t::WriteWorld(database(), world);
  ARInvoicePoster poster(database());
  EXPECT_EQ(poster.Unposted(), (std::vector<int32_t>{1, 3}));
  // Changed after the list was made: its printed flag cleared by the invoice window.
  auto invoices = OpenTable("ARInv");
  ASSERT_TRUE(invoices->Locate("ARInvoiceID", platform::Variant(3), {}));
  invoices->Edit();
  invoices->FieldByName("Printed").SetAsBoolean(false);
  invoices->Post();
  // The ids are passed as they were listed before the change. PostAll would build a new list
  // without invoice 3 and not reach the check made while an invoice is being posted.
  const PostingOutcome outcome = PostDocuments(database(), poster, {1, 3});
  EXPECT_EQ(outcome.posted, 1);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].message, kARInvoiceNotPrinted);
  EXPECT_EQ(t::PostedInvoices(database()), (std::set<int32_t>{1}));
}

TEST_F(InvoicePosterTest, ManyInvoicesKeepEveryVoucherBalanceAndStockTotal) {
  // A fixed seed, so a failure can be repeated.
  const SalesWorld world = t::RandomWorld(7001, 300);
  t::WriteWorld(database(), world);
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 300);
  // Names each refused invoice with its reason, which the bare count above would not tell.
  for (const PostingFailure& failure : outcome.failures) ADD_FAILURE() << failure.document << ": " << failure.message;
  t::ExpectPostedWhole(database(), world, "after posting");
  // The second run must find nothing left to post; a flag not stored would show here as a second
  // posting.
  EXPECT_EQ(PostAll().posted, 0) << "posted twice";
}

}  // namespace
}  // namespace kestal::invoice_posting_test
