// The vendor list, its filter, its find, its drill-downs and its delete rules offscreen, with
// scripted answers, over a scratch company; the list's report on the sample company, read back
// from its PDF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/payables/vendors/vendors_test_support.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::vendors_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// The vendor numbers a list shows, in its order (the list back on its first row).
std::vector<std::string> ListedVendors(DataListWindow& list, const char* field = "VendorNo") {
  // Reads through the list's own data set, so the walk moves the list's current row; a test that
  // needs a certain vendor afterwards must locate it again.
  std::vector<std::string> shown;
  platform::TDataSet& rows = list.Data();
  for (rows.First(); !rows.Eof(); rows.Next()) shown.push_back(rows.FieldByName(field).AsString());
  rows.First();
  return shown;
}

using VendorsListTest = VendorsTest;

// The list opens in name order and can be switched to number order. Able Freight, number 2000,
// comes first by name and last by number, so the two orders cannot be mistaken for each other.
TEST_F(VendorsListTest, VendorsListByNameOrNumberWithTheirBalance) {
  AddRow("VBalance", {{"VendorID", 10001}, {"Balance", -1234.5}});
  AddRow("VBalance", {{"VendorID", 10002}, {"Balance", 0.0}});
  AddVendor(10009, "2000", "Able Freight", 1);
  VendorsList& list = List();
  EXPECT_EQ(list.Caption(), "Vendors");
  EXPECT_EQ(ListedVendors(list), (std::vector<std::string>{"2000", "1001", "1002", "1003"}));
  // Rows and columns count from 0: Acme is row 1 behind Able Freight, and column 4 is Balance, the
  // fifth column the list sets. A negative balance shows in parentheses.
  EXPECT_EQ(list.Grid().CellText(1, 4), "(1,234.50)");
  EXPECT_EQ(list.Grid().CellText(0, 4), "") << "no posted document yet";
  list.SortItem("VendorNo")->trigger();
  EXPECT_TRUE(list.SortItem("VendorNo")->isChecked());
  EXPECT_EQ(ListedVendors(list, "VendorName"),
            (std::vector<std::string>{"Acme Supply", "Brill Tools", "Cobalt Parts", "Able Freight"}));
  {
    // Brill's balance changes from 0.00 to 75.25 through a table opened apart from the list, so
    // the list has to read it again on Refresh to show it.
    auto balances = OpenTable("VBalance");
    ASSERT_TRUE(balances->Locate("VendorID", platform::Variant(10002), {}));
    balances->Edit();
    balances->FieldByName("Balance").SetAsFloat(75.25);
    balances->Post();
  }
  list.Refresh();
  ASSERT_TRUE(list.Table().Locate("VendorID", platform::Variant(10002), {}));
  EXPECT_EQ(list.Table().FieldByName("Balance").DisplayText(), "75.25") << "read anew";
}

// What the filter's choices and the drill-downs set on the list they filter: the filter text,
// the caption and the rows shown.
TEST_F(VendorsListTest, TheFilterAndTheDrillDownsFilterTheirListsByTheirTexts) {
  RegisterDocumentStandIns();
  // Vendor 10001 has one invoice owing and one with nothing owing, and one cheque of each kind, so
  // the plain drill-down shows two rows and the outstanding view one; 10003's invoice must show in
  // neither.
  AddRow("APInv", {{"APInvoiceID", 1}, {"VendorID", 10001}, {"Owing", 10.0}});
  AddRow("APInv", {{"APInvoiceID", 2}, {"VendorID", 10001}, {"Owing", 0.0}});
  AddRow("APInv", {{"APInvoiceID", 3}, {"VendorID", 10003}, {"Owing", 5.0}});
  AddRow("APCheq", {{"ChequeID", 1}, {"VendorID", 10001}, {"Reconciled", true}});
  AddRow("APCheq", {{"ChequeID", 2}, {"VendorID", 10001}, {"Reconciled", false}});
  VendorsList& list = List();
  FilterDialog& filter = *list.MakeFilterDialog();
  EXPECT_EQ(filter.Caption(), "Vendors Filter");
  // Returns the act for a case instead of running it, so the choice is made when the loop reaches
  // it. A currency of 0 means none chosen and adds no condition.
  const auto choose = [&](int currency, int suspended) {
    return [&filter, currency, suspended] {
      filter.SetKey("CurrencyID", currency);
      filter.findChild<platform::RadioGroup*>()->SetItemIndex(suspended);
      filter.Apply();
    };
  };
  // Sets the target list's view mark before the command runs, to show that a drill-down keeps the
  // view and adds its vendor to it. An empty mark takes back the Outstanding view an earlier case
  // may have left on.
  const auto drill = [&](platform::MenuItem* VendorsList::*command, const char* form, bool outstanding) {
    return [this, &list, command, form, outstanding] {
      auto& target = dynamic_cast<DataListWindow&>(windows_.Window(form, *context_));
      target.SetViewMark(outstanding ? "Outstanding" : "");
      list.Table().Locate("VendorID", platform::Variant(10001), {});
      (list.*command)->trigger();
    };
  };
  // The values are positions in the Suspended group, so they must stay in the order in which the
  // list's constructor gives Yes, No and All.
  enum { kYes, kNo, kAll };
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* form;
    std::string filter;  // "" with the filter off
    std::string caption;
    std::vector<std::string> shown;  // VendorID
  };
  // The cases share the same windows and run in this order: each filter case replaces the choice
  // before it, and the one with nothing chosen leaves all vendors in the list before the
  // drill-downs look for 10001. Currency 2 without the suspended vendors gives no rows, since
  // Brill is the only vendor in it.
  const Case cases[] = {
      {"a currency", choose(1, kAll), kVendorsForm, "(CurrencyID = 1)", "Vendors (Filtered)", {"10001", "10003"}},
      {"suspended", choose(0, kYes), kVendorsForm, "(Suspended = true)", "Vendors (Filtered)", {"10002"}},
      {"a currency, not suspended",
       choose(2, kNo),
       kVendorsForm,
       "(CurrencyID = 2) AND (Suspended <> true)",
       "Vendors (Filtered)",
       {}},
      {"nothing chosen", choose(0, kAll), kVendorsForm, "", "Vendors", {"10001", "10002", "10003"}},
      {"the vendor's invoices",
       drill(&VendorsList::mnuInvoices, kVendorInvoicesList, false),
       kVendorInvoicesList,
       "(VendorID = 10001)",
       "AP Invoices (Filtered)",
       {"10001", "10001"}},
      {"the vendor's invoices still owing",
       drill(&VendorsList::mnuInvoices, kVendorInvoicesList, true),
       kVendorInvoicesList,
       "(VendorID = 10001) AND (Owing <> 0)",
       "AP Invoices (Outstanding, Filtered)",
       {"10001"}},
      {"the vendor's cheques",
       drill(&VendorsList::mnuCheques, kVendorChequesList, false),
       kVendorChequesList,
       "(VendorID = 10001)",
       "AP Cheques (Filtered)",
       {"10001", "10001"}},
      {"the vendor's cheques not reconciled",
       drill(&VendorsList::mnuCheques, kVendorChequesList, true),
       kVendorChequesList,
       "(VendorID = 10001) AND (Reconciled <> true)",
       "AP Cheques (Outstanding, Filtered)",
       {"10001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    auto& shown = dynamic_cast<DataListWindow&>(*platform::Application::Instance().FindForm(c.form));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.FilterOn(), !c.filter.empty());
    if (!c.filter.empty()) {
      EXPECT_EQ(shown.Data().Filter(), c.filter);
    }
    EXPECT_EQ(shown.Caption(), c.caption);
    EXPECT_EQ(ListedVendors(shown, "VendorID"), c.shown);
  }
  auto& invoices = dynamic_cast<DataListWindow&>(*platform::Application::Instance().FindForm(kVendorInvoicesList));
  EXPECT_EQ(invoices.FilterDialogMade()->findChild<NumberNameBox*>()->Box().Text(), "1001")
      << "the drill-down shows the vendor's number in the invoices' filter";

  // A user without the cheques' access opens nothing.
  Command cheques_command;
  cheques_command.caption = "&Cheques";
  cheques_command.access_flag = "APCheques";
  cheques_command.refusal_text = "AP Cheques";
  cheques_command.form = kVendorChequesList;
  CommandTable commands;
  commands.Add(cheques_command);
  // The context keeps a plain pointer to this local table, so the test sets it back to null before
  // the table goes out of scope.
  context_->commands = &commands;
  context_->refused_flags = {"APCheques"};
  auto& cheques = dynamic_cast<DataListWindow&>(*platform::Application::Instance().FindForm(kVendorChequesList));
  // The cheque list is still open from the cases above; it is closed first, so that its staying
  // hidden shows the refused command opened nothing.
  cheques.Close();
  list.Table().Locate("VendorID", platform::Variant(10003), {});
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.mnuCheques->trigger(); }),
            std::vector<std::string>{"tester is not allowed access to AP Cheques."});
  EXPECT_FALSE(cheques.isVisible());
  context_->commands = nullptr;
}

// Find moves the list to a vendor chosen by its exact number or its name, and names one the list
// does not show.
TEST_F(VendorsListTest, FindVendorLocatesInTheListAndNamesAVendorItDoesNotShow) {
  VendorsList& list = List();
  list.SetFilterOn("(CurrencyID = 1)");
  ModalScript script;
  // The find dialog is the first window shown; the two failed searches inside it each raise a
  // message, which the two OK answers queued below close. That makes three windows, with the
  // messages at 1 and 2.
  script.Respond([&](QDialog& dialog) {
    auto& find = dynamic_cast<VendorsFind&>(dialog);
    EXPECT_EQ(find.Caption(), "Find Vendor");
    find.Box().SetKey(10002);
    EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "Brill is outside the filter";
    find.Box().Box().SetText("100");
    // 100 begins all three vendor numbers, so a search by prefix would have found one.
    EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "no partial numbers";
    find.Box().Box().SetText("1003");
    find.FindChosen();
    return mrOk;
  });
  script.Answer(mrOk);
  script.Answer(mrOk);
  list.ShowFind();
  ASSERT_EQ(script.Shown().size(), 3u);
  EXPECT_EQ(script.Shown()[1].text, "'Brill Tools' not found");
  EXPECT_EQ(script.Shown()[2].text, "Vendor no. '100' not found");
  EXPECT_EQ(list.Table().FieldByName("VendorID").AsInteger(), 10003);
}

// A vendor named by an invoice or a purchase order stays; any other goes with its balance row,
// its contacts and its vendor items, and nothing of another vendor.
TEST_F(VendorsListTest, AVendorGoesWithItsRowsOnlyWhileNothingNamesIt) {
  struct Case {
    const char* what;
    std::function<void(int vendor)> refer;
    std::string reason;  // "" when nothing names it
  };
  const Case cases[] = {
      {"an invoice",
       [&](int vendor) {
         AddRow("APInv", {{"APInvoiceID", vendor}, {"VendorID", vendor}});
       },
       "Invoice(s) exist for this vendor"},
      {"a posted invoice and an order",
       [&](int vendor) {
         // Both an order and an invoice name this vendor; the expected reason is the invoice's
         // because CheckDelete looks at invoices first.
         AddRow("POrder", {{"OrderID", vendor}, {"PurchaseOrderNo", "P-1"}, {"VendorID", vendor}});
         AddRow("APInv", {{"APInvoiceID", vendor}, {"VendorID", vendor}, {"Posted", true}});
       },
       "Invoice(s) exist for this vendor"},
      {"a purchase order",
       [&](int vendor) {
         AddRow("POrder", {{"OrderID", vendor}, {"PurchaseOrderNo", "P-7"}, {"VendorID", vendor}});
       },
       "This vendor is on purchase order 'P-7'."},
      {"a balance, contacts and vendor items",
       [&](int vendor) {
         AddRow("VBalance", {{"VendorID", vendor}, {"Balance", 0.0}});
         AddRow("VContact", {{"VendorID", vendor}, {"ContactID", vendor}, {"LastName", "Gone"}});
         AddRow("VContact", {{"VendorID", vendor}, {"ContactID", vendor + 1}, {"LastName", "Also"}});
         AddRow("VendItem", {{"VItemID", vendor}, {"VendorID", vendor}});
       },
       ""},
  };
  int vendor = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case gets 20010, the next 20020 and so on, so the rows left with a refused vendor
    // do not touch a later case, and vendor + 1 is free for a second contact.
    vendor += 10;
    const std::string name = std::to_string(vendor) + ": Doomed";
    AddVendor(vendor, std::to_string(vendor), "Doomed", 1);
    c.refer(vendor);
    VendorsList& list = List();
    list.Refresh();
    ASSERT_TRUE(list.Table().Locate("VendorID", platform::Variant(vendor), {}));
    // The question comes first; when something names the vendor, the refusal follows as a second
    // message, which the second OK closes.
    std::vector<std::string> expected = {"Delete '" + name + "'?"};
    if (!c.reason.empty()) expected.push_back("Unable to delete '" + name + "'...\r" + c.reason);
    EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }), expected);
    EXPECT_EQ(Stored(vendor, "VendorNo"), c.reason.empty() ? "<none>" : std::to_string(vendor));
  }
  // Only the last case added rows to VBalance and VendItem, and its delete has to take them all.
  EXPECT_EQ(RowCount("VBalance"), 0);
  EXPECT_EQ(Rows("VContact", {"VendorID"}).size(), 2u) << "Acme's two stay";
  EXPECT_EQ(RowCount("VendItem"), 0);
  VendorsList& list = ListOn(10001);
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }), std::vector<std::string>{"Delete '1001: Acme Supply'?"});
  EXPECT_EQ(Stored(10001, "VendorNo"), "1001") << "cancelled silently";
}

// Phone and E-Mail in the pop-up menu follow the vendor the list stands on.
TEST_F(VendorsListTest, PhoneAndMailFollowTheVendor) {
  VendorsList& list = ListOn(10003);
  bool show = true;
  // The menu items are set when the menu pops up, so OnPopup is fired again after the list moves.
  // Cobalt has neither phone nor mail, which leaves both off; Acme has both.
  list.Popup().OnPopup(show);
  EXPECT_FALSE(list.mnuPhoneAndMail.phone->isEnabled());
  EXPECT_FALSE(list.mnuPhoneAndMail.mail->isEnabled());
  ASSERT_TRUE(list.Table().Locate("VendorID", platform::Variant(10001), {}));
  list.Popup().OnPopup(show);
  ASSERT_TRUE(list.mnuPhoneAndMail.phone->isEnabled());
  ASSERT_TRUE(list.mnuPhoneAndMail.mail->isEnabled());
  list.mnuPhoneAndMail.phone->trigger();
  list.mnuPhoneAndMail.mail->trigger();
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Acme Supply: 555-0100"});
  EXPECT_EQ(context_->links_opened, std::vector<std::string>{"mailto:orders@acme.example"});
}

TEST_F(VendorsListTest, TheListAndItsFilterAreDrawnOffscreen) {
  // A balance in the millions, with its separators and decimals, puts the width of the Balance
  // column to the test.
  AddRow("VBalance", {{"VendorID", 10001}, {"Balance", 1234567.89}});
  VendorsList& list = List();
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "vendor list");
  FilterDialog& filter = *list.MakeFilterDialog();
  filter.SetKey("CurrencyID", 2);
  ShowActive(filter);
  for (auto [widget, file] : {std::pair<QWidget*, const char*>{&list, "vendor_list.png"},
                              std::pair<QWidget*, const char*>{&filter, "vendors_filter.png"}}) {
    ASSERT_TRUE(widget->grab().toImage().save(file));
    EXPECT_GT(QFileInfo(file).size(), 2000) << file;
  }
  filter.Close();
}

// Starts without the base's company row, writes the sample data and then refreshes the company so
// it holds what was just written. The vendor windows are registered after that, in windows_.
class SampleVendorsTest : public kit_testing::WindowTest {
 protected:
  SampleVendorsTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    RegisterVendorWindows(windows_);
    context_->windows = &windows_;
  }
  // Frees the windows in the destructor's body, while windows_ still exists; members are destroyed
  // after the body has run.
  ~SampleVendorsTest() override { FreeWindows(); }

  WindowRegistry windows_;
};

// The report lists every vendor of the list as it shows, one line each: number, name, phone and
// notes, under the title and the columns' titles.
TEST_F(SampleVendorsTest, TheReportListsTheVendorsInTheListsOrderAndFilter) {
  auto& list = dynamic_cast<VendorsList&>(windows_.Window(kVendorsForm, *context_));
  // Sorted by number and without the suspended vendors, so the report has to take over both the
  // order and the filter the list has now.
  list.SortItem("VendorNo")->trigger();
  list.SetFilterOn("(Suspended <> true)");
  const std::string pdf = "vendors_report.pdf";  // kept in the build folder for a reviewer
  // Takes the place of the preview: the report is written to a PDF that is read back below.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { list.Print(); });
  // Reads the first page only, so everything expected below has to fit on it.
  std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // The extractor gives a ligature as one character ("Office" with "ffi").
  for (const auto& [ligature, letters] : {std::pair<std::string, std::string>{"\xEF\xAC\x83", "ffi"},
                                          {"\xEF\xAC\x81", "fi"},
                                          {"\xEF\xAC\x82", "fl"},
                                          {"\xEF\xAC\x80", "ff"}}) {
    // The search goes on from the replaced spot; the plain letters contain no ligature, so the
    // loop moves forward and ends.
    for (size_t at = text.find(ligature); at != std::string::npos; at = text.find(ligature, at)) {
      text.replace(at, ligature.size(), letters);
    }
  }
  std::vector<std::string> printed = {"Vendors", "Vendor no.", "Name", "Phone", "Notes"};
  platform::TDataSet& vendors = list.Data();
  int rows = 0;
  for (vendors.First(); !vendors.Eof(); vendors.Next(), ++rows) {
    for (const char* field : {"VendorNo", "VendorName", "Phone"}) {
      const std::string shown = vendors.FieldByName(field).DisplayText();
      // An empty value prints nothing to look for, and a search for empty text would succeed
      // anywhere.
      if (!shown.empty()) printed.push_back(shown);
    }
  }
  EXPECT_GT(rows, 1);
  printed.insert(printed.end(), {"Printed at", "Page 1"});
  // Each text is looked for after the end of the one before, which checks the order as well as the
  // presence: if Vendors stands at 0, its 7 characters put the next search at 7.
  size_t at = 0;
  for (const std::string& expected : printed) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in:\n" << text;
    at = found + expected.size();
  }
}

}  // namespace
}  // namespace kestal::vendors_testing
