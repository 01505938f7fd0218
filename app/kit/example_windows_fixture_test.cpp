// The example window pair (example_windows_test.h): each window says only what differs.
#include <QFormLayout>
#include <QHBoxLayout>

#include "app/kit/control_record.h"
#include "app/kit/example_windows_test.h"
#include "app/kit/gl_period.h"
#include "app/kit/report_form.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace kestal::kit_testing {

namespace {

platform::GridColumn Column(std::string field_name, std::string title = {}, int width = 0) {
  platform::GridColumn column;
  column.field_name = std::move(field_name);
  column.title = std::move(title);
  column.width = width;
  return column;
}

}  // namespace

VoucherWindow::VoucherWindow(ApplicationContext& context)
    : EntryWindow(context, "frmVoucher", "Voucher", context.NewTable("Voucher")) {
  auto lines_table = context.NewTable("VoucherLine");
  lines_table->SetIndexFieldNames("VoucherID;Seq");
  lines_table->SetMasterSource(&HeaderSource());
  lines_table->SetMasterFields("VoucherID");
  SetLines(std::move(lines_table), "Seq");

  auto* body = new QWidget(this);
  auto* form = new QFormLayout(body);
  auto edit = [&](const char* caption, const char* field) {
    auto* control = new platform::DBEdit(body);
    control->SetDataSource(&HeaderSource());
    control->SetDataField(field);
    form->addRow(caption, control);
    return control;
  };
  number = edit("Voucher no.", "Number");
  number->SetReadOnly(true);
  date = edit("Date", "VoucherDate");
  year = edit("Year", "GLYear");
  period = edit("Period", "GLPeriod");
  description = edit("Description", "Description");
  ContentLayout()->addWidget(body);
  lines = new platform::DBGrid(this);
  lines->SetDataSource(&LinesSource());
  lines->SetColumns({Column("Seq", "Line", 50), Column("Amount", {}, 100)});
  lines->SetOptions({.enter_moves_to_next_column = true});
  ContentLayout()->addWidget(lines);
  auto* buttons = new QHBoxLayout;
  auto* ok = new platform::Button("OK", this);
  auto* cancel = new platform::Button("Cancel", this);
  ok->OnClick = [this] { Save(); };
  cancel->OnClick = [this] {
    CancelEdits();
    Close();
  };
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  ContentLayout()->addLayout(buttons);

  AddRequired(description, "Description");
  AddRequiredLine("Amount");
  SetPostedField("Posted", "This voucher has been posted and cannot be changed.");
  SetKey("VoucherID", number, "Voucher no. already exists for this period");
  UseTwoDigitYear(Header().FieldByName("GLYear"));
  UseDateKeys(Header().FieldByName("VoucherDate"), date);
  CheckPeriodOnSave("GLYear", "GLPeriod", period);
  OnSaveChecks.Add([this] {
    if (Header().FieldByName("Description").AsString() == "unbalanced") {
      throw std::runtime_error("Voucher does not balance");
    }
  });
  Header().OnNewRecord = [this, &context](platform::TDataSet& header) {
    ControlRecord control(context.Database(), "VoucherCtl");
    header.FieldByName("VoucherID").SetAsInteger(control.Next("NextID", NumberFamily{1, INT32_MAX}));
    header.FieldByName("Number").SetAsInteger(control.Next("NextNumber", NumberFamily{1001, 10'000'000}));
    control.Post();
    int today_year, today_month, today_day;
    platform::DecodeDate(platform::Date(), today_year, today_month, today_day);
    DefaultPeriod period_default = DefaultPeriodOf(CompanyPeriods::Of(context.Company()), today_year, today_month);
    header.FieldByName("VoucherDate").SetAsDateTime(platform::Date());
    header.FieldByName("GLYear").SetAsInteger(period_default.year);
    header.FieldByName("GLPeriod").SetAsInteger(period_default.period);
    header.FieldByName("Posted").SetAsBoolean(false);
  };
}

VouchersList::VouchersList(ApplicationContext& context)
    : ListWindow(context, "frmVouchers", "Vouchers", context.NewTable("Voucher")) {
  SetColumns({Column("Number", "Voucher no."), Column("VoucherDate", "Date"), Column("Description"), Column("Posted")});
  SetSortOrders({{"&Number", "Number", ""}, {"&Description", "ByDescription", ""}}, "Number");
  SetKeyFields("VoucherID");
}

EntryWindow& VouchersList::MakeEntryWindow() {
  last_entry = &platform::Application::Instance().CreateForm<VoucherWindow>(Context());
  return *last_entry;
}

std::string VouchersList::DeleteQuestion() {
  return "Delete voucher '" + Table().FieldByName("Number").AsString() + "'?";
}

void VouchersList::CheckDelete() {
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Unable to delete voucher '" + Table().FieldByName("Number").AsString() +
                             "'...\rIt has already been posted.");
  }
}

FilterDialog* VouchersList::MakeFilterDialog() {
  auto& filter = platform::Application::Instance().CreateForm<FilterDialog>(*this, "frmVouchersFilter", "Filter");
  filter.AddDropDown("Period:", {{"Period 1", "(GLPeriod = 1)"}, {"Period 2", "(GLPeriod = 2)"}});
  filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted = false)"}, {"All", ""}}, 2);
  return &filter;
}

FindDialog* VouchersList::MakeFindDialog() {
  auto& find = platform::Application::Instance().CreateForm<FindDialog>(
      *this, "frmVouchersFind", "Find Voucher",
      [](const std::vector<std::string>& typed) { return "Voucher no. '" + typed.at(0) + "' not found"; });
  find.AddInput("Voucher no.", "Number");
  return &find;
}

void VouchersList::PrintList() {
  kestal::PrintList(Context(), Table(), [this] {
    return std::make_unique<ReportForm>(
        Context(), "Vouchers", Context().NewTable("Voucher"),
        std::vector<ReportColumn>{{"Voucher no.", "Number", 96}, {"Description", "Description", 240}});
  });
}

}  // namespace kestal::kit_testing
