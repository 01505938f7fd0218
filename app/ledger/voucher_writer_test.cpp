// The voucher writer payables and receivables post through: the numbers it draws, the voucher it
// writes, what it refuses, and the four documents' vouchers as a caller hands them over.
#include "app/ledger/voucher_writer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <tuple>

#include "app/kit/core/money.h"
#include "app/ledger/ledger_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

using ledger_testing::LedgerTest;
using ledger_testing::Money;
using ledger_testing::NeverAsked;
using platform::Currency;

// Records what a caller writes, as payables and receivables tests will.
class RecordingWriter : public JournalVoucherWriter {
 public:
  // Hands out made-up numbers by position, {1, 1001} for the first voucher and {2, 1002} for the
  // second. It applies none of the table writer's checks, so an unbalanced voucher would be
  // recorded too.
  WrittenVoucher Write(const NewVoucher& voucher) override {
    written.push_back(voucher);
    return {static_cast<int32_t>(written.size()), 1000 + static_cast<int32_t>(written.size())};
  }
  std::vector<NewVoucher> written;
};

class VoucherWriterTest : public LedgerTest {
 protected:
  VoucherWriterTest() {
    for (int id = 1; id <= 3; ++id) ledger_testing::WriteAccount(database(), id, id);
  }

  // The control table holds one row at most here: the first call appends it, later calls edit it.
  void SetControl(int32_t next_id, int32_t next_number) {
    auto control = Table("JVCtl");
    if (control->IsEmpty()) {
      control->Append();
    } else {
      control->Edit();
    }
    control->FieldByName("NextJVID").SetAsInteger(next_id);
    control->FieldByName("NextJVNumber").SetAsInteger(next_number);
    control->Post();
  }
  std::pair<int32_t, int32_t> Control() {
    auto control = Table("JVCtl");
    // A missing row reads as {0, 0}, the same as a row whose two fields are zero.
    if (control->IsEmpty()) return {0, 0};
    return {IntegerOf(control->FieldByName("NextJVID")), IntegerOf(control->FieldByName("NextJVNumber"))};
  }

  // Writes in a transaction over the writer's tables, as a posting dialog does.
  WrittenVoucher WriteCommitted(TableVoucherWriter& writer, const NewVoucher& voucher) {
    // The transaction names `JV` and `JVDet` but not `JVCtl`, so a rollback takes back the voucher
    // and leaves the drawn numbers spent.
    database().StartTransaction(kVoucherWriterTables);
    try {
      WrittenVoucher written = writer.Write(voucher);
      database().Commit();
      return written;
    } catch (...) {
      database().Rollback();
      throw;
    }
  }

  // Each line is sequence number, account and amount. The amount and its negation sum to zero, so
  // the voucher passes the balance check.
  static std::vector<VoucherLine> Balanced(Currency amount) { return {{1, 1, amount}, {2, 2, -amount}}; }
};

TEST_F(VoucherWriterTest, NumbersComeFromTheControlRowRestartingAndSkippingUsedOnes) {
  struct Case {
    bool control_row;
    int32_t next_id, next_number;
    std::vector<int32_t> used;  // numbers used in the voucher's period (2026/4); 7000 used in 2026/5
    WrittenVoucher expected;
    std::pair<int32_t, int32_t> control_after;
  };
  // The first case has no control row, so the id starts at 0 and the number at 1001. Stored values
  // of 10,000,001 and 999 lie outside the family and restart at 1001; after 999 the used 1001 and
  // 1002 are passed over for 1003. 7000 is given although 2026/5 has it, since use is judged per
  // period. 10,000,000 is still given, and leaves 10,000,001 stored.
  const Case cases[] = {
      {false, 0, 0, {}, {0, 1001}, {1, 1002}},
      {true, 40, 10'000'001, {}, {40, 1001}, {41, 1002}},
      {true, 50, 999, {1001, 1002}, {50, 1003}, {51, 1004}},
      {true, 60, 5000, {5000, 5001}, {60, 5002}, {61, 5003}},
      {true, 70, 7000, {}, {70, 7000}, {71, 7001}},
      {true, 80, 10'000'000, {}, {80, 10'000'000}, {81, 10'000'001}},
  };
  // Ids of the surrounding vouchers start far above the drawn ones, which reach 80 at most, so the
  // two cannot collide.
  int32_t other_id = 100'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_number);
    // The case without a control row has to run first, because writing its voucher creates the
    // row.
    if (c.control_row) SetControl(c.next_id, c.next_number);
    for (int32_t number : c.used) {
      ledger_testing::WriteVoucher(database(), {.jv_id = ++other_id, .period = {2026, 4}, .number = number});
    }
    ledger_testing::WriteVoucher(database(), {.jv_id = ++other_id, .period = {2026, 5}, .number = 7000});
    TableVoucherWriter writer(database());
    EXPECT_EQ(WriteCommitted(writer, kPayablesInvoiceVoucher.Of({2026, 4}, 0, "X", 1, 1, Balanced(Money(1)))),
              c.expected);
    EXPECT_EQ(Control(), c.control_after);
    // Leave the next case its own numbers.
    auto jv = Table("JV");
    // Vouchers left behind would count as used numbers in later cases. Their `JVDet` rows stay,
    // which does no harm because each case draws a different id.
    while (!jv->IsEmpty()) {
      jv->First();
      jv->Delete();
    }
  }
}

// Checks the stored row field by field, including the four links a receivables payment does not
// fill, which must read as empty.
TEST_F(VoucherWriterTest, TheVoucherIsWrittenUnpostedWithItsLinksAndDebitTotal) {
  SetControl(7, 2000);
  TableVoucherWriter writer(database());
  const platform::DateTime date = platform::EncodeDate(2026, 2, 28);
  // The line numbers 1, 3 and 5 have gaps on purpose of the check below: they must be stored as
  // given, not renumbered. The two debits, 70.50 and 29.50, make the expected `JVAmount` of 100.
  const WrittenVoucher written = WriteCommitted(
      writer, kReceivablesPaymentVoucher.Of({2026, 2}, date, "CHQ-88", 12, 34,
                                            {{1, 1, Money(70.5)}, {3, 2, Money(29.5)}, {5, 3, -Money(100)}}));
  EXPECT_EQ(written, (WrittenVoucher{7, 2000}));
  auto jv = Table("JV");
  ASSERT_EQ(jv->RecordCount(), 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"JVID", "7"},        {"GLYear", "2026"},       {"GLPeriod", "2"},
      {"JVNumber", "2000"}, {"Source", "AR"},         {"TransType", "Pmt"},
      {"VendorID", ""},     {"APInvoiceID", ""},      {"ChequeID", ""},
      {"CustomerID", "12"}, {"ARInvoiceID", ""},      {"PaymentID", "34"},
      {"Posted", "False"},  {"AutoReverse", "False"}, {"TransDescription", "AR Cheque CHQ-88"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(jv->FieldByName(field).AsString(), value) << field;
  EXPECT_EQ(jv->FieldByName("JVAmount").AsCurrency(), Money(100));
  EXPECT_EQ(jv->FieldByName("TransDate").AsDateTime(), date);
  std::vector<std::tuple<int, int, int, Currency>> lines;
  auto det = Table("JVDet");
  for (det->First(); !det->Eof(); det->Next()) {
    lines.emplace_back(IntegerOf(det->FieldByName("JVID")), IntegerOf(det->FieldByName("Seq")),
                       IntegerOf(det->FieldByName("GLAccountID")), AmountOf(det->FieldByName("GLAmount")));
  }
  const std::vector<std::tuple<int, int, int, Currency>> expected_lines = {
      {7, 1, 1, Money(70.5)}, {7, 3, 2, Money(29.5)}, {7, 5, 3, -Money(100)}};
  EXPECT_EQ(lines, expected_lines);
}

// Each voucher breaks one rule and keeps the others, so the message shows which check refused it.
// The first has 100 against -60 and is out by 40; the second balances but uses line number 1
// twice; the third balances in period 0.
TEST_F(VoucherWriterTest, WhatIsRefusedDrawsNoNumberAndWritesNothing) {
  SetControl(7, 2000);
  struct Case {
    NewVoucher voucher;
    std::string message;
  };
  const Case cases[] = {
      {kPayablesInvoiceVoucher.Of({2026, 1}, 0, "A1", 1, 1, {{1, 1, Money(100)}, {2, 2, -Money(60)}}),
       "Debits and Credits are out of balance by 40.00"},
      {kPayablesInvoiceVoucher.Of({2026, 1}, 0, "A1", 1, 1, {{1, 1, Money(1)}, {1, 2, -Money(1)}}),
       "Line 1 appears twice in the JV"},
      {kPayablesInvoiceVoucher.Of({2026, 0}, 0, "A1", 1, 1, Balanced(Money(1))),
       "GL Period 0 is not a period from 1 to 12"},
  };
  TableVoucherWriter writer(database());
  for (const Case& c : cases) {
    try {
      WriteCommitted(writer, c.voucher);
      ADD_FAILURE() << "written";
    } catch (const LedgerRefusal& refusal) {
      EXPECT_EQ(std::string(refusal.what()), c.message);
    }
  }
  // The control row still holds what SetControl stored, which shows that the checks ran before the
  // draw.
  EXPECT_EQ(Control(), std::make_pair(7, 2000));
  EXPECT_TRUE(Table("JV")->IsEmpty());
  EXPECT_TRUE(Table("JVDet")->IsEmpty());
}

// Debits whose total does not fit are refused before a number is drawn, also when the running
// balance of the lines never leaves the range.
TEST_F(VoucherWriterTest, DebitsThatDoNotAddUpWithinTheRangeAreRefused) {
  SetControl(7, 2000);
  // The running balance goes 9e18, 0, 9e18, 0, so the balance check passes. The debits alone come
  // to 1.8e19, and adding them up is what throws.
  constexpr Currency kLarge = 9'000'000'000'000'000'000;
  TableVoucherWriter writer(database());
  EXPECT_THROW(WriteCommitted(writer, kPayablesInvoiceVoucher.Of(
                                          {2026, 1}, 0, "A1", 1, 1,
                                          {{1, 1, kLarge}, {2, 2, -kLarge}, {3, 1, kLarge}, {4, 2, -kLarge}})),
               MoneyOverflow);
  EXPECT_EQ(Control(), std::make_pair(7, 2000));
  EXPECT_TRUE(Table("JV")->IsEmpty());
}

// Each case pairs what VoucherKind::Of builds with the source, type, description and links
// expected of it. No table is written, as the vouchers only pass through the recorder.
TEST_F(VoucherWriterTest, TheFourDocumentsVouchersAsACallerHandsThemOver) {
  struct Case {
    NewVoucher voucher;
    std::string source, trans_type, description;
    VoucherLinks links;
  };
  const platform::DateTime day = platform::EncodeDate(2026, 6, 1);
  const Case cases[] = {
      {kPayablesInvoiceVoucher.Of({2026, 6}, day, "INV-1", 3, 4, Balanced(Money(1))),
       "AP",
       "Inv",
       "AP Invoice INV-1",
       {.vendor_id = 3, .ap_invoice_id = 4}},
      {kPayablesChequeVoucher.Of({2026, 6}, day, "1007", 3, 9, Balanced(Money(1))),
       "AP",
       "Chq",
       "AP Cheque 1007",
       {.vendor_id = 3, .cheque_id = 9}},
      {kReceivablesInvoiceVoucher.Of({2026, 6}, day, "10001", 5, 6, Balanced(Money(1))),
       "AR",
       "Inv",
       "AR Invoice 10001",
       {.customer_id = 5, .ar_invoice_id = 6}},
      {kReceivablesPaymentVoucher.Of({2026, 6}, day, "552", 5, 8, Balanced(Money(1))),
       "AR",
       "Pmt",
       "AR Cheque 552",
       {.customer_id = 5, .payment_id = 8}},
  };
  RecordingWriter recorder;
  for (const Case& c : cases) {
    // Called through the base class, the way code that knows only JournalVoucherWriter would call
    // it.
    JournalVoucherWriter& writer = recorder;
    writer.Write(c.voucher);
  }
  // Stops the test on a wrong count, since the loop below indexes both lists by the same position.
  ASSERT_EQ(recorder.written.size(), std::size(cases));
  for (size_t n = 0; n < std::size(cases); ++n) {
    const NewVoucher& written = recorder.written[n];
    const Case& c = cases[n];
    EXPECT_EQ(written.source, c.source);
    EXPECT_EQ(written.trans_type, c.trans_type);
    EXPECT_EQ(written.description, c.description);
    EXPECT_EQ(written.trans_date, day);
    // All six links are compared, so one filled by mistake fails as surely as one left out.
    for (auto link : {&VoucherLinks::vendor_id, &VoucherLinks::ap_invoice_id, &VoucherLinks::cheque_id,
                      &VoucherLinks::customer_id, &VoucherLinks::ar_invoice_id, &VoucherLinks::payment_id}) {
      EXPECT_EQ(written.links.*link, c.links.*link) << c.description;
    }
  }
}

// The first write draws id 1 and number 3000 and is rolled back. The second must get 2 and 3001,
// showing that the control row moved on although the voucher rows vanished.
TEST_F(VoucherWriterTest, AVoucherRolledBackWithItsDocumentLeavesNothingAndItsNumberSkipped) {
  SetControl(1, 3000);
  TableVoucherWriter writer(database());
  database().StartTransaction(kVoucherWriterTables);
  // The writer is called directly here, because WriteCommitted would commit the voucher that this
  // test needs to roll back.
  writer.Write(kPayablesInvoiceVoucher.Of({2026, 7}, 0, "A1", 1, 1, Balanced(Money(5))));
  database().Rollback();
  EXPECT_TRUE(Table("JV")->IsEmpty());
  EXPECT_TRUE(Table("JVDet")->IsEmpty());

  EXPECT_EQ(WriteCommitted(writer, kPayablesInvoiceVoucher.Of({2026, 7}, 0, "A1", 1, 1, Balanced(Money(5)))),
            (WrittenVoucher{2, 3001}));
  // The poster takes the written voucher into the ledger with its links.
  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 1);
  auto history = Table("GLHist");
  // One history row for each of the two lines, and both must carry the voucher's links and
  // description.
  ASSERT_EQ(history->RecordCount(), 2);
  for (history->First(); !history->Eof(); history->Next()) {
    EXPECT_EQ(history->FieldByName("VendorID").AsInteger(), 1);
    EXPECT_EQ(history->FieldByName("APInvoiceID").AsInteger(), 1);
    EXPECT_EQ(history->FieldByName("TransDescription").AsString(), "AP Invoice A1");
  }
}

}  // namespace
}  // namespace kestal
