// The voucher windows' tests: the offscreen application, a scratch company made by the company
// creator, and writers of rows.
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/vouchers/voucher_list.h"
#include "app/ledger/vouchers/voucher_window.h"
#include "app/ledger/vouchers/vouchers_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::vouchers_testing {

// The base class gets the company row's values. The three registrations fill windows_, and the
// context is then given a pointer to it, so code that opens a window through the context finds the
// voucher windows and the account picker. Because it is only a pointer, windows_ must outlive the
// windows.
VouchersTest::VouchersTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
  RegisterAccountWindows(windows_);
  RegisterVoucherWindow(windows_);
  RegisterVoucherListWindows(windows_);
  context_->windows = &windows_;
}

void VouchersTest::WriteAccount(int32_t id, const std::string& number, const std::string& name, bool suspended) {
  auto table = Table("GLAccnt");
  table->Open();
  table->Append();
  table->FieldByName("GLAccountID").SetAsInteger(id);
  table->FieldByName("GLAccount").SetAsString(number);
  table->FieldByName("AccountName").SetAsString(name);
  table->FieldByName("AccountType").SetAsInteger(1);
  table->FieldByName("Suspended").SetAsBoolean(suspended);
  table->Post();
}

// Writes the detail lines first, because the header's JVAmount is summed while they are written.
// Lines {1, 100} and {2, -100} become Seq 1 and 2 with a JVAmount of 100. Nothing checks that the
// lines balance, so a test can store an uneven voucher.
void VouchersTest::WriteVoucher(const StoredVoucher& voucher) {
  auto header = Table("JV");
  auto lines = Table("JVDet");
  header->Open();
  lines->Open();
  platform::Currency debits = 0;
  int32_t seq = 0;
  for (const auto& [account, amount] : voucher.lines) {
    // Credits are negative, so adding them too would bring a balanced voucher's amount to 0.
    if (amount > 0) debits += amount;
    lines->Append();
    lines->FieldByName("JVID").SetAsInteger(voucher.jv_id);
    lines->FieldByName("Seq").SetAsInteger(++seq);
    lines->FieldByName("GLAccountID").SetAsInteger(account);
    lines->FieldByName("GLAmount").SetAsCurrency(amount);
    lines->Post();
  }
  header->Append();
  header->FieldByName("JVID").SetAsInteger(voucher.jv_id);
  header->FieldByName("GLYear").SetAsInteger(voucher.year);
  header->FieldByName("GLPeriod").SetAsInteger(voucher.period);
  header->FieldByName("JVNumber").SetAsInteger(1000 + voucher.jv_id);
  header->FieldByName("Source").SetAsString(voucher.source);
  header->FieldByName("TransType").SetAsString(voucher.source == "GL" ? "JV" : "Inv");
  // The period serves as the month, so it must be 1 to 12; day 15 exists in each of them.
  header->FieldByName("TransDate").SetAsDateTime(platform::EncodeDate(voucher.year, voucher.period, 15));
  header->FieldByName("TransDescription").SetAsString(voucher.description);
  header->FieldByName("JVAmount").SetAsCurrency(debits);
  header->FieldByName("Posted").SetAsBoolean(voucher.posted);
  header->FieldByName("AutoReverse").SetAsBoolean(voucher.auto_reverse);
  header->Post();
}

void VouchersTest::SetNumbers(int32_t next_jv_id, int32_t next_jv_number) {
  auto control = Table("JVCtl");
  control->Open();
  // The first call appends the control row and later calls edit it, so repeated calls do not pile
  // up rows.
  if (control->IsEmpty()) {
    control->Append();
  } else {
    control->Edit();
  }
  control->FieldByName("NextJVID").SetAsInteger(next_jv_id);
  control->FieldByName("NextJVNumber").SetAsInteger(next_jv_number);
  control->Post();
}

std::vector<std::pair<int32_t, platform::Currency>> VouchersTest::StoredLines(int32_t jv_id) {
  auto lines = Table("JVDet");
  lines->Open();
  // The same id as both bounds leaves just this voucher's lines; an id without lines gives an
  // empty vector.
  lines->SetRange({platform::Variant(jv_id)}, {platform::Variant(jv_id)});
  std::vector<std::pair<int32_t, platform::Currency>> stored;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    stored.emplace_back(lines->FieldByName("GLAccountID").AsInteger(), lines->FieldByName("GLAmount").AsCurrency());
  }
  return stored;
}

}  // namespace kestal::vouchers_testing
