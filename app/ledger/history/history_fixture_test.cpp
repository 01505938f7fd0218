// The ledger history's tests: the offscreen application and the scratch company.
#include "app/ledger/history/history_list.h"
#include "app/ledger/history/history_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/vouchers/voucher_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::history_testing {

namespace {

// The document key field of a voucher from payables or receivables.
std::string DocumentField(const TestVoucher& voucher) {
  if (voucher.source == "AP") return voucher.trans_type == "Chq" ? "ChequeID" : "APInvoiceID";
  if (voucher.source == "AR") return voucher.trans_type == "Pmt" ? "PaymentID" : "ARInvoiceID";
  return {};
}

}  // namespace

HistoryTest::HistoryTest() {
  RegisterHistoryWindows(windows_);
  RegisterVoucherWindow(windows_);
  context_->windows = &windows_;
}

void HistoryTest::WriteAccount(int32_t id, const std::string& number, const std::string& name, int type) {
  AddRow(
      "GLAccnt",
      {{"GLAccountID", id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", type}, {"Suspended", false}});
}

void HistoryTest::PostVouchers(const std::vector<TestVoucher>& vouchers) {
  for (const TestVoucher& voucher : vouchers) {
    platform::Currency debits = 0;
    for (const auto& [account, amount] : voucher.lines) debits += amount > 0 ? amount : 0;
    kit_testing::CompanyValues header = {
        {"JVID", voucher.jv_id},
        {"JVNumber", voucher.number != 0 ? voucher.number : 1000 + voucher.jv_id},
        {"GLYear", voucher.year},
        {"GLPeriod", voucher.period},
        {"Source", voucher.source},
        {"TransType", voucher.trans_type},
        {"TransDate", platform::Variant::FromDateTime(platform::EncodeDate(voucher.year, voucher.period, 10))},
        {"TransDescription", voucher.description},
        {"JVAmount", platform::Variant::FromCurrency(debits)},
        {"Posted", false},
        {"AutoReverse", voucher.auto_reverse}};
    if (voucher.document != 0) header.emplace_back(DocumentField(voucher), voucher.document);
    AddRow("JV", header);
    int32_t seq = 0;
    for (const auto& [account, amount] : voucher.lines) {
      AddRow("JVDet", {{"JVID", voucher.jv_id},
                       {"Seq", ++seq},
                       {"GLAccountID", account},
                       {"GLAmount", platform::Variant::FromCurrency(amount)}});
    }
  }
  const PostingOutcome outcome = PostUnposted<VoucherPoster>(*database_, [](const std::string&) { return false; });
  ASSERT_TRUE(outcome.failures.empty());
}

}  // namespace kestal::history_testing
