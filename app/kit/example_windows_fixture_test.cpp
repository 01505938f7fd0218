// The example windows (example_windows_test.h): each window says only what differs.
#include <QFormLayout>
#include <QHBoxLayout>

#include "app/kit/core/control_record.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/detail_lines.h"
#include "app/kit/example_windows_test.h"
#include "app/kit/report_design.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/controls.h"

namespace kestal::kit_testing {

const FieldList& VoucherFields() {
  static const FieldList fields{
      "Voucher",
      {Labelled("Number", "Voucher no."), TypedDate("VoucherDate", "Voucher Date"), TwoDigitYear("GLYear", "Year"),
       PeriodField("GLPeriod", "Period"), YesNo("Posted", "Posted"),
       Calculated("PeriodText", "Period", 7, [](platform::TDataSet& voucher, platform::TField& text) {
         text.SetAsString(PeriodText(voucher.FieldByName("GLPeriod"), voucher.FieldByName("GLYear")));
       })}};
  return fields;
}

const FieldList& VoucherLineFields() {
  static const FieldList fields{"VoucherLine", {Labelled("Seq", "Line"), MoneyField("Amount", "Amount"), [] {
                                                  FieldFormat other =
                                                      LookUp("OtherNumber", "Other voucher", 10, "Voucher", "OtherID");
                                                  other.lookup_key_fields = "VoucherID";
                                                  other.lookup_result = "Number";
                                                  other.type = platform::ftInteger;
                                                  return other;
                                                }()}};
  return fields;
}

VoucherWindow::VoucherWindow(ApplicationContext& context)
    : EntryWindow(context, "frmVoucher", "Voucher", "Voucher", &VoucherFields()) {
  DetailLines& detail = SetLines("VoucherLine", &VoucherLineFields(), "VoucherID", "VoucherID;Seq", "Seq");
  auto* body = new QWidget(this);
  auto* form = new QFormLayout(body);
  number = AddField(form, "Voucher no.", "Number");
  number->SetReadOnly(true);
  date = AddField(form, "Date", "VoucherDate");
  calendar = new platform::SpeedButton("...", body);
  form->addRow("", calendar);
  year = AddField(form, "Year", "GLYear");
  period = AddField(form, "Period", "GLPeriod");
  description = AddField(form, "Description", "Description");
  ContentLayout()->addWidget(body);
  lines =
      &detail.AddGrid(ContentLayout(),
                      {{.field = "Seq", .width = 50},
                       {.field = "Amount", .width = 100},
                       {.field = "OtherNumber", .width = 80, .picker = "frmVoucherSearch", .picked_key = "OtherID"}},
                      description);
  AddOkCancelRow();

  AddRequired(description, "Description");
  detail.AddRequired("Amount");
  SetPostedField("Posted", "This voucher has been posted and cannot be changed.");
  SetKey("VoucherID", number, "Voucher no. already exists for this period");
  UseCalendarButton(Header().FieldByName("VoucherDate"), calendar);
  CheckPeriodOnSave("GLYear", "GLPeriod", period);
  OnSaveChecks.Add([this] {
    if (Header().FieldByName("Description").AsString() == "unbalanced") {
      throw std::runtime_error("Voucher does not balance");
    }
  });
  HeaderEvents().OnNewRecord.Add([this, &context](platform::TDataSet& header) {
    ControlRecord control(context.Database(), "VoucherCtl");
    header.FieldByName("VoucherID").SetAsInteger(control.Next("NextID", NumberFamily{1, INT32_MAX}));
    header.FieldByName("Number").SetAsInteger(control.Next("NextNumber", NumberFamily{1001, 10'000'000}));
    control.Post();
    const DefaultPeriod period_default = NewDocumentPeriod(context.Company());
    header.FieldByName("VoucherDate").SetAsDateTime(platform::Date());
    header.FieldByName("GLYear").SetAsInteger(period_default.year);
    header.FieldByName("GLPeriod").SetAsInteger(period_default.period);
    header.FieldByName("Posted").SetAsBoolean(false);
  });
}

VouchersList::VouchersList(ApplicationContext& context)
    : ListWindow(context, "frmVouchers", "Vouchers", "Voucher", &VoucherFields()) {
  SetColumns({Column("Number", 0), Column("VoucherDate", 0, "Date"), Column("Description", 0), Column("Posted", 0)});
  SetSortOrders({{"&Number", "Number", ""}, {"&Description", "ByDescription", ""}}, "Number");
  SetKeyFields("VoucherID");
  SetEntryForm("frmVoucher");
  DeleteLinesWith("VoucherLine", "VoucherID");
  UseFilterDialog("Filter", [](FilterDialog& filter) {
    filter.AddDropDown("Period:", {{"Period 1", "(GLPeriod = 1)"}, {"Period 2", "(GLPeriod = 2)"}});
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted = false)"}, {"All", ""}}, 2);
  });
  struct VoucherFind : FindDialog {
    explicit VoucherFind(ListWindow& list)
        : FindDialog(list, "frmVouchersFind", "Find Voucher", [](const std::vector<std::string>& typed) {
            return "Voucher no. '" + typed.at(0) + "' not found";
          }) {
      AddInput("Voucher no.", "Number");
    }
  };
  UseFindDialog<VoucherFind>();
  SetReport([] {
    return ReportDesign{.title = "Vouchers",
                        .table = "Voucher",
                        .fields = &VoucherFields(),
                        .columns = {{.field = "Number", .width = 96}, {.field = "Description", .width = 240}}};
  });
}

EntryWindow& VouchersList::MakeEntryWindow() {
  last_entry = &dynamic_cast<VoucherWindow&>(ListWindow::MakeEntryWindow());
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

VoucherPicker::VoucherPicker(ApplicationContext& context)
    : Picker(context, "frmVoucherSearch", "Voucher", "Voucher", &VoucherFields(), "VoucherID", "Number") {
  AddSearch("Number", "Number", false, 60);
  AddSearch("Description", "ByDescription", true, 150);
  SetFilterList({{"Posted", "Posted = true"}, {"Not posted", "Posted = false"}}, 80);
  SetColumns({Column("Number", 60), Column("Description", 150), Column("Posted", 50)});
}

VoucherReports::VoucherReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmVoucherReports", "Voucher Reports") {
  AddPeriodOption();
  AddChoiceOption("Posted", "Posted:", {{"Yes", platform::Variant(true)}, {"No", platform::Variant(false)}});
  AddReport("Vouchers by Period", {"Period", "Posted"}, [this] {
    ReportDesign design{
        .title = "Vouchers by Period",
        .table = "VoucherLine",
        .fields = &VoucherLineFields(),
        .sql =
            "SELECT v.GLPeriod, v.Number, v.Description, l.Amount FROM Voucher v, VoucherLine l "
            "WHERE v.VoucherID = l.VoucherID AND v.GLYear = :Year",
        .parameters = {{"Year", platform::Variant(Year())}},
        .columns = {{.field = "Number", .width = 80},
                    {.field = "Description", .width = 200},
                    {.field = "Amount", .width = 100, .alignment = platform::ReportAlignment::kRight, .sum = true}},
        .groups = {{.field = "GLPeriod", .caption = "Period ", .footer_caption = "Period total"}},
        .totals = true};
    const platform::Variant posted = Choice("Posted");
    if (!posted.IsNullOrEmpty()) design.sql += posted.AsBoolean() ? " AND v.Posted = true" : " AND v.Posted = false";
    design.sql += " ORDER BY v.GLPeriod, v.Number";
    return design;
  });
}

void RegisterExampleWindows(WindowRegistry& windows) {
  windows.AddList<VouchersList>("frmVouchers");
  windows.AddEntry<VoucherWindow>("frmVoucher");
  windows.AddPicker<VoucherPicker>("frmVoucherSearch");
  windows.AddReportSelection<VoucherReports>("frmVoucherReports");
}

}  // namespace kestal::kit_testing
