/*
 * Drives the journal voucher list: its columns, orders and filter, the limits on copying and
 * deleting, its report and its find dialog. Copy and CheckDelete test the list's current row and
 * refuse by throwing, so the kit's own step does not follow a refusal. FindVoucher works on the
 * same table as the list, so a hit moves the list's current row and a miss throws before the
 * dialog closes. The windows are made by form name, so RegisterVoucherListWindows has to run
 * before anything asks the registry for them.
 */
#include "app/ledger/vouchers/voucher_list.h"

#include <charconv>
#include <stdexcept>

#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_poster.h"

namespace kestal {

namespace {

// A typed whole number, or 0 when the text does not read as one.
int32_t NumberIn(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int32_t value = 0;
  // from_chars stops at the first character it cannot use, so the end is compared too: "12a" gives
  // 0 rather than 12. A number too large for int32_t also gives 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string Trimmed(std::string text) {
  // For " 1003 " the first kept index is 1 and the last is 4, so 4 characters are taken. Text of
  // spaces alone has no such index and must return before the subtraction.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Moves to the first voucher of the period in the table's current order; false (the position
// kept) when there is none. Locate would find one by the engine's choice of index instead.
bool FirstOfPeriod(cairn::TCairnTable& vouchers, int32_t year, int32_t period) {
  // Taken before the scan, which otherwise leaves the table at its end after a miss.
  platform::TBookmark start = vouchers.GetBookmark();
  bool found = false;
  // Keeps the attached controls from following each step of the scan. Every way out below must
  // enable them again, the exception path included.
  vouchers.DisableControls();
  try {
    platform::TField& gl_year = vouchers.FieldByName("GLYear");
    platform::TField& gl_period = vouchers.FieldByName("GLPeriod");
    for (vouchers.First(); !vouchers.Eof(); vouchers.Next()) {
      if (IntegerOf(gl_year) == year && IntegerOf(gl_period) == period) {
        found = true;
        break;
      }
    }
    if (!found && !start.empty()) vouchers.GotoBookmark(start);
  } catch (...) {
    vouchers.EnableControls();
    throw;
  }
  vouchers.EnableControls();
  return found;
}

}  // namespace

// ---- The list.

VoucherList::VoucherList(ApplicationContext& context)
    : DocumentListWindow(context, "frmJVs", "Journal Vouchers", "JV", &VoucherFields(), "PeriodJVNumberDESC",
                         {.lines = {"JVDet", "JVID"},
                          .entry_form = "frmJV",
                          .name = {"JV", "JVNumber"},
                          .copy = true,
                          .posting = {.form = kVoucherPosting.form_name, .on_tool_bar = true}}) {
  SetColumns({Column("Periodppyyyy", 56), Column("JVNumber", 56), Column("SourceType", 52),
              Column("TransDate", 72, "Date"), Column("TransDescription", 220), Column("JVAmount", 84),
              Column("Posted", 44)});
  // The last argument names the starting order, the same one handed to the base constructor;
  // change both together.
  SetSortOrders({{"&Ascending", "PeriodJVNumber", "&Period"},
                 {"&Descending", "PeriodJVNumberDESC", "&Period"},
                 {"&JV no.", "JVNumber", ""}},
                "PeriodJVNumberDESC");
  // Each choice carries a complete condition in parentheses, so the chosen ones can be joined with
  // AND. "All" has an empty condition and adds nothing; the closing 2 is its index.
  UseFilterDialog("JVs Filter", [](FilterDialog& filter) {
    filter.AddDropDown("Source:", {{"AP Invoices", "(Source = 'AP') AND (TransType = 'Inv')"},
                                   {"AP Cheques", "(Source = 'AP') AND (TransType = 'Chq')"},
                                   {"AR Invoices", "(Source = 'AR') AND (TransType = 'Inv')"},
                                   {"AR Payments", "(Source = 'AR') AND (TransType = 'Pmt')"},
                                   {"GL JVs", "(Source = 'GL')"}});
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted = false)"}, {"All", ""}}, 2);
  });
  UseFindDialog<VoucherFindDialog>();
  SetReport(VoucherReport);
}

// An inactive or empty table has no voucher to copy, so the command does nothing. The source is
// checked before the base class acts, so a refused copy opens no voucher window.
void VoucherList::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  if (Table().FieldByName("Source").AsString() != "GL") {
    throw std::runtime_error("Unable to copy JV '" + NumberText() + "'...\rIts source is not GL");
  }
  DocumentListWindow::Copy();
}

// The source comes first, so a posted voucher from payables is refused for its source and not for
// its posting.
void VoucherList::CheckDelete() {
  if (Table().FieldByName("Source").AsString() != "GL") throw std::runtime_error(DeleteRefusal("Its source is not GL"));
  // The list's delete reads the row again under its record lock before the checks run: another
  // copy may have posted it.
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error(
        DeleteRefusal("It has already been posted.\r(Posted JVs can be unposted from the \"Edit\" screen)."));
  }
}

// Source and type print as two columns here, where the list joins them in SourceType.
ReportDesign VoucherReport() {
  return ReportDesign{.title = "Journal Vouchers",
                      .table = "JV",
                      .fields = &VoucherFields(),
                      .columns = {{.field = "JVNumber", .width = 64, .alignment = platform::ReportAlignment::kRight},
                                  {.field = "Source", .width = 48},
                                  {.field = "TransType", .width = 40, .title = "Type"},
                                  {.field = "Periodppyyyy", .width = 56},
                                  {.field = "TransDate", .width = 64, .title = "Date"},
                                  {.field = "TransDescription", .width = 220},
                                  {.field = "JVAmount", .width = 88, .alignment = platform::ReportAlignment::kRight},
                                  {.field = "Posted", .width = 44}}};
}

// ---- The find dialog.

VoucherFindDialog::VoucherFindDialog(ListWindow& list)
    : FindDialog(list, "frmJVsFind", "Find Journal Voucher", {}), list_(list) {
  editPeriod = &AddInput("Period", "GLPeriod");
  editPeriod->SetEditMask(kPeriodEditMask);
  editPeriod->SetHint("Period/Year (optional)");
  editJV = &AddInput("JV no.", "JVNumber");
  // The kit's OK looks up every input at once; this dialog's inputs combine three ways.
  for (auto* button : findChildren<platform::Button*>()) {
    if (button->Caption() == "OK") button->OnClick = [this] { FindVoucher(); };
  }
  OnClose.Add([this](platform::CloseAction&) { editJV->setFocus(); });
}

void VoucherFindDialog::FindVoucher() {
  const std::string period_text = editPeriod->Text();
  const std::string number_text = Trimmed(editJV->Text());
  int32_t period = 0;
  int32_t year = 0;
  // An untouched mask leaves only its "/", which counts as no period. In " 3/2024" the month is
  // the first two characters and the year the four after the slash, giving 3 and 2024; a text
  // shorter than seven characters gives year 0.
  if (!Trimmed(period_text).empty() && Trimmed(period_text) != "/") {
    period = NumberIn(period_text.substr(0, 2));
    year = period_text.size() >= 7 ? NumberIn(period_text.substr(3, 4)) : 0;
  }
  cairn::TCairnTable& vouchers = list_.Table();
  auto locate = [&vouchers](const char* fields, const platform::Variant& key) {
    try {
      return vouchers.Locate(fields, key, {});
    } catch (const std::exception&) {
      return false;  // a text that is no number finds nothing
    }
  };
  // Throws every time, so no caller goes on to the closing code below. The focus and selection are
  // set first, ready for retyping.
  auto refuse = [](platform::Edit& edit, const std::string& message) {
    edit.setFocus();
    edit.SelectAll();
    throw std::runtime_error(message);
  };
  // A period of 0 means none was given, and the number is then looked up alone. With both inputs
  // blank no branch runs and the dialog just closes.
  if (!number_text.empty()) {
    const int32_t number = NumberIn(number_text);
    if (period != 0) {
      if (number == 0 ||
          !locate("GLYear;GLPeriod;JVNumber", platform::VarArrayOf({platform::Variant(year), platform::Variant(period),
                                                                    platform::Variant(number)}))) {
        refuse(*editJV, "JV '" + number_text + "' not found in period '" + period_text + "'");
      }
    } else if (number == 0 || !locate("JVNumber", platform::Variant(number))) {
      refuse(*editJV, "JV '" + number_text + "' not found");
    }
  } else if (period != 0) {
    if (!FirstOfPeriod(vouchers, year, period)) refuse(*editPeriod, "No JVs found in period '" + period_text + "'");
  }
  // A modal dialog ends through its result, one shown modelessly has to be closed.
  if (ShowingModally()) {
    SetModalResult(platform::mrOk);
  } else {
    Close();
  }
}

// ---- Registration.

void RegisterVoucherListWindows(WindowRegistry& windows) {
  windows.AddList<VoucherList>("frmJVs");
  RegisterPostingDialog<VoucherPoster>(windows, kVoucherPosting);
}

}  // namespace kestal
