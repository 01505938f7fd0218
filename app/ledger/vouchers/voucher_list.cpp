#include "app/ledger/vouchers/voucher_list.h"

#include <QToolBar>
#include <charconv>
#include <stdexcept>

#include "app/kit/filter_dialog.h"
#include "app/kit/report_form.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/vouchers/voucher_posting.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"

namespace kestal {

namespace {

constexpr const char* kAmountFormat = "#,###,##0.00#;(#,###,##0.00#)";
constexpr const char* kEntryForm = "frmJV";

platform::GridColumn Column(std::string field_name, std::string title, int width) {
  platform::GridColumn column;
  column.field_name = std::move(field_name);
  column.title = std::move(title);
  column.width = width;
  return column;
}

// A typed whole number, or 0 when the text does not read as one.
int32_t NumberIn(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Moves to the first voucher of the period in the table's current order; false (the position
// kept) when there is none. Locate would find one by the engine's choice of index instead.
bool FirstOfPeriod(cairn::TCairnTable& vouchers, int32_t year, int32_t period) {
  platform::TBookmark start = vouchers.GetBookmark();
  bool found = false;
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

void AddVoucherListFields(cairn::TCairnTable& table) {
  table.FieldDefs().Update();
  for (int i = 0; i < table.FieldDefs().Count(); ++i) table.FieldDefs()[i].CreateField(table);
  table.AddField<platform::TStringField>("Periodppyyyy", platform::fkCalculated).SetSize(7);
  table.AddField<platform::TStringField>("SourceType", platform::fkCalculated).SetSize(6);
  static_cast<platform::TDateTimeField&>(table.FieldByName("TransDate")).SetDisplayFormat("dd mmm yy");
  static_cast<platform::TNumericField&>(table.FieldByName("JVAmount")).SetDisplayFormat(kAmountFormat);
  static_cast<platform::TBooleanField&>(table.FieldByName("Posted")).SetDisplayValues("Yes;No");
  table.OnCalcFields = [](platform::TDataSet& vouchers) {
    vouchers.FieldByName("Periodppyyyy")
        .SetAsString(vouchers.FieldByName("GLPeriod").AsString() + "/" + vouchers.FieldByName("GLYear").AsString());
    vouchers.FieldByName("SourceType")
        .SetAsString(vouchers.FieldByName("Source").AsString() + " " + vouchers.FieldByName("TransType").AsString());
  };
}

std::unique_ptr<cairn::TCairnTable> NewVoucherListTable(ApplicationContext& context) {
  auto table = context.NewTable("JV");
  table->SetIndexName("PeriodJVNumberDESC");
  AddVoucherListFields(*table);
  return table;
}

// ---- The list.

VoucherList::VoucherList(ApplicationContext& context, const CommandTable& windows)
    : ListWindow(context, "frmJVs", "Journal Vouchers", NewVoucherListTable(context)), windows_(windows) {
  SetColumns({Column("Periodppyyyy", "Period", 56), Column("JVNumber", "JV no.", 56),
              Column("SourceType", "Source", 52), Column("TransDate", "Date", 72),
              Column("TransDescription", "Description", 220), Column("JVAmount", "Amount", 84),
              Column("Posted", "Posted", 44)});
  SetSortOrders({{"&Ascending", "PeriodJVNumber", "&Period"},
                 {"&Descending", "PeriodJVNumberDESC", "&Period"},
                 {"&JV no.", "JVNumber", ""}},
                "PeriodJVNumberDESC");
  SetKeyFields("JVID");
  SetVisibleRows(12);
  // The tool bar and the grid's pop-up menu repeat the two commands of this list.
  for (platform::MenuItem* item :
       {AddRecordsCommand("&Copy", [this] { Copy(); }), AddRecordsCommand("&Post...", [this] { Post(); })}) {
    ToolBar()->addAction(item);
    if (auto* popup = Grid().findChild<platform::PopupMenu*>()) popup->addAction(item);
  }
  Table().AfterDelete = [this](platform::TDataSet&) { DeleteLines(); };
  OfferPostingOnClose([this]() -> PostingDialog& { return MakeVoucherPostingDialog(Context()); });
}

EntryWindow& VoucherList::MakeEntryWindow() {
  platform::Form& window = windows_.MakeWindow(kEntryForm, Context());
  auto* entry = dynamic_cast<EntryWindow*>(&window);
  if (entry == nullptr) {
    window.Release();
    throw std::logic_error("the window registered as 'frmJV' is no entry window");
  }
  return *entry;
}

std::string VoucherList::NumberText() const { return Table().FieldByName("JVNumber").AsString(); }

void VoucherList::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  if (Table().FieldByName("Source").AsString() != "GL") {
    throw std::runtime_error("Unable to copy JV '" + NumberText() + "'...\rIts source is not GL");
  }
  const int32_t jv_id = Table().FieldByName("JVID").AsInteger();
  EntryWindow& entry = MakeEntryWindow();
  auto* target = dynamic_cast<VoucherCopyTarget*>(&entry);
  if (target == nullptr) {
    entry.Release();
    throw std::logic_error("the window registered as 'frmJV' cannot copy a voucher");
  }
  entry.OnSaved.Add([this](const platform::Variant& key) { ShowRecord(key); });
  try {
    target->CopyVoucher(jv_id);
  } catch (...) {
    entry.Release();
    throw;
  }
  entry.Show();
}

void VoucherList::Post() {
  VoucherPostingDialog& dialog = MakeVoucherPostingDialog(Context());
  if (dialog.ShowModal() == platform::mrOk) Refresh();
}

std::string VoucherList::DeleteQuestion() { return "Delete JV '" + NumberText() + "'?"; }

void VoucherList::CheckDelete() {
  deleting_ = 0;
  const std::string refusal = "Unable to delete JV '" + NumberText() + "'...\r";
  if (Table().FieldByName("Source").AsString() != "GL") throw std::runtime_error(refusal + "Its source is not GL");
  // Editing reads the row again under its record lock: another copy may have posted it.
  Table().Edit();
  const bool posted = Table().FieldByName("Posted").AsBoolean();
  const int32_t jv_id = Table().FieldByName("JVID").AsInteger();
  Table().Cancel();
  if (posted) {
    throw std::runtime_error(refusal +
                             "It has already been posted.\r(Posted JVs can be unposted from the \"Edit\" screen).");
  }
  deleting_ = jv_id;
}

void VoucherList::DeleteLines() {
  const int32_t jv_id = deleting_;
  deleting_ = 0;
  if (jv_id == 0) return;
  std::unique_ptr<cairn::TCairnTable> lines = CompanyTableOn(Context().Database(), "JVDet");
  lines->Open();
  lines->SetRange({platform::Variant(jv_id)}, {platform::Variant(jv_id)});
  while (!lines->IsEmpty()) {
    lines->First();
    lines->Delete();
  }
  lines->FlushBuffers();
}

FilterDialog* VoucherList::MakeFilterDialog() {
  auto& filter = platform::Application::Instance().CreateForm<FilterDialog>(*this, "frmJVsFilter", "JVs Filter");
  filter.AddDropDown("Source:", {{"AP Invoices", "(Source = 'AP') AND (TransType = 'Inv')"},
                                 {"AP Cheques", "(Source = 'AP') AND (TransType = 'Chq')"},
                                 {"AR Invoices", "(Source = 'AR') AND (TransType = 'Inv')"},
                                 {"AR Payments", "(Source = 'AR') AND (TransType = 'Pmt')"},
                                 {"GL JVs", "(Source = 'GL')"}});
  filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted = false)"}, {"All", ""}}, 2);
  return &filter;
}

FindDialog* VoucherList::MakeFindDialog() {
  return &platform::Application::Instance().CreateForm<VoucherFindDialog>(*this);
}

std::unique_ptr<ReportForm> MakeVoucherReport(ApplicationContext& context) {
  auto table = NewVoucherListTable(context);
  return std::make_unique<ReportForm>(
      context, "Journal Vouchers", std::move(table),
      std::vector<ReportColumn>{{"JV no.", "JVNumber", 56, platform::ReportAlignment::kRight},
                                {"Source", "Source", 48},
                                {"Type", "TransType", 40},
                                {"Period", "Periodppyyyy", 56},
                                {"Date", "TransDate", 64},
                                {"Description", "TransDescription", 220},
                                {"Amount", "JVAmount", 88, platform::ReportAlignment::kRight},
                                {"Posted", "Posted", 44}});
}

void VoucherList::PrintList() {
  kestal::PrintList(Context(), Table(), [this] { return MakeVoucherReport(Context()); });
}

// ---- The find dialog.

VoucherFindDialog::VoucherFindDialog(ListWindow& list)
    : FindDialog(list, "frmJVsFind", "Find Journal Voucher", {}), list_(list) {
  editPeriod = &AddInput("Period", "GLPeriod");
  editPeriod->SetEditMask("!99/9999;1;_");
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
  auto refuse = [](platform::Edit& edit, const std::string& message) {
    edit.setFocus();
    edit.SelectAll();
    throw std::runtime_error(message);
  };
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
  if (ShowingModally()) {
    SetModalResult(platform::mrOk);
  } else {
    Close();
  }
}

// ---- Registration.

void RegisterVoucherListWindows(CommandTable& commands) {
  commands.RegisterWindow("frmJVs", [&commands](ApplicationContext& context) -> platform::Form& {
    platform::Application& application = platform::Application::Instance();
    if (auto* list = application.FindForm("frmJVs")) return *list;
    return application.CreateForm<VoucherList>(context, commands);
  });
  RegisterVoucherPostingDialog(commands);
}

}  // namespace kestal
