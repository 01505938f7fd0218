// The customer list offscreen, with scripted answers: its delete rules, filter, find,
// drill-downs and report, over a scratch company and the sample company.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/receivables/customers/customers_test_support.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/range_controls.h"

namespace kestal::customers_testing {
namespace {

using platform::mrCancel;
using platform::mrOk;

class CustomersListTest : public CustomersTest {
 protected:
  // Hands out the list's own dialog, so keys set on it take effect on that list once Apply runs.
  FilterDialog& Filter(CustomersList& list) {
    FilterDialog* filter = list.MakeFilterDialog();
    EXPECT_NE(filter, nullptr);
    return *filter;
  }
};

// Each customer meets one of the two rules: 10000 has an invoice and 10001 an order. The invoice
// has nothing owing, which shows that a settled invoice blocks the delete as well.
TEST_F(CustomersListTest, ACustomerWithInvoicesOrOnASalesOrderIsNotDeleted) {
  AddRow("ARInv", {{"ARInvoiceID", 1}, {"CustomerID", 10000}, {"InvoiceNo", "10001"}, {"Owing", 0.0}});
  AddRow("SOrder", {{"OrderID", 4}, {"CustomerID", 10001}, {"OrderNo", "10004"}});
  CustomersList& list = ListOn(10000);
  EXPECT_EQ(list.Caption(), "Customers");
  // Two answers are scripted because two boxes appear: the question, then the refusal.
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
            (std::vector<std::string>{
                "Delete '1001: Kingsway Industrial'?",
                "Unable to delete '1001: Kingsway Industrial'...\rInvoice(s) exist for this customer"}));
  // Delete works on the current row, so the list moves to the customer with the order first.
  ASSERT_TRUE(list.Table().Locate("CustomerID", platform::Variant(10001), {}));
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
            (std::vector<std::string>{
                "Delete '1002: Prairie Wholesale'?",
                "Unable to delete '1002: Prairie Wholesale'...\rThis customer is on sales order '10004'."}));
  // These are the counts the fixture wrote: three customers, one balance row and three contacts.
  // Neither refused delete may have removed a dependent row before it stopped.
  EXPECT_EQ(RowCount("Customer"), 3);
  EXPECT_EQ(RowCount("CBalance"), 1);
  EXPECT_EQ(RowCount("CContact"), 3);
  // A transaction left open by a refusal would take in whatever is written next.
  EXPECT_FALSE(context_->Database().InTransaction());
}

// A customer without invoices or orders goes with its balance row and every contact; another
// customer's contacts stay. A cancelled question deletes nothing.
TEST_F(CustomersListTest, ADeletedCustomerTakesItsBalanceAndContacts) {
  CustomersList& list = ListOn(10000);
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }),
            std::vector<std::string>{"Delete '1001: Kingsway Industrial'?"});
  EXPECT_EQ(RowCount("Customer"), 3);
  // The question is the only box expected: a delete that succeeds shows no further message.
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete '1001: Kingsway Industrial'?"});
  EXPECT_EQ(Stored(10000, "CustomerName"), "<none>");
  EXPECT_EQ(RowCount("CBalance"), 0);
  // Of the three contacts, two belong to 10000 and go with it; the one left is on 10001. The size
  // is asserted first because the next line reads element 0.
  const auto contacts = Rows("CContact", {"CustomerID"});
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].at("CustomerID"), "10001");
}

TEST_F(CustomersListTest, TheListShowsEachBalanceAndSortsByNameOrNumber) {
  CustomersList& list = List();
  list.Table().First();
  EXPECT_EQ(list.Table().FieldByName("CustomerName").AsString(), "Brightwater Trading") << "by name at first";
  // Brightwater has no CBalance row, and its balance is expected to be null, not zero.
  EXPECT_TRUE(list.Table().FieldByName("Balance").IsNull()) << "no balance row yet";
  ASSERT_TRUE(list.Table().Locate("CustomerID", platform::Variant(10000), {}));
  // The stored 1250.5 is shown with a thousands separator and two decimals.
  EXPECT_EQ(list.Table().FieldByName("Balance").DisplayText(), "1,250.50");
  list.SortBy({"C&ustomer no.", "CustomerNo", ""});
  EXPECT_EQ(list.Table().FieldByName("CustomerNo").AsString(), "1001");
  // Pending events run first so that the grid is laid out before its columns are measured and the
  // window is grabbed.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "customer list");
  ASSERT_TRUE(list.grab().toImage().save("customer_list.png"));
}

// The filter's terms in their order, the caption, and "All" with nothing chosen switching the
// filter off.
TEST_F(CustomersListTest, TheFilterWritesItsTermsInOrder) {
  CustomersList& list = List();
  FilterDialog& filter = Filter(list);
  auto& suspended = *filter.findChild<platform::RadioGroup*>();
  struct Case {
    int salesman, type, currency, suspended;  // 0: none; suspended 0 Yes, 1 No, 2 All
    std::string text;
    int rows;
  };
  // The fixture's three customers give the row counts. Salesman 7 and not suspended leaves
  // Kingsway; suspended leaves Prairie; salesman 3 with type 2 and currency 1 is Prairie again,
  // with no Suspended term because 2 means All; currency 2 and not suspended leaves Brightwater;
  // no term at all leaves all three.
  const Case cases[] = {
      {7, 0, 0, 1, "(SalesmanID = 7) AND (Suspended = false)", 1},
      {0, 0, 0, 0, "(Suspended = true)", 1},
      {3, 2, 1, 2, "(SalesmanID = 3) AND (CustomerTypeID = 2) AND (CurrencyID = 1)", 1},
      {0, 0, 2, 1, "(CurrencyID = 2) AND (Suspended = false)", 1},
      {0, 0, 0, 2, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only non-zero keys are set below, so without the reset salesman 7 from the first case would
    // carry over into the second.
    filter.Reset();
    if (c.salesman != 0) filter.SetKey("SalesmanID", c.salesman);
    if (c.type != 0) filter.SetKey("CustomerTypeID", c.type);
    if (c.currency != 0) filter.SetKey("CurrencyID", c.currency);
    suspended.SetItemIndex(c.suspended);
    filter.Apply();
    EXPECT_EQ(list.FilterOn(), !c.text.empty());
    // Filter text counts only while the table is filtered; text kept by a filter that is switched
    // off reads as empty here.
    EXPECT_EQ(list.Table().Filter().empty() || !list.Table().Filtered() ? "" : list.Table().Filter(), c.text);
    EXPECT_EQ(list.Caption(), c.text.empty() ? "Customers" : "Customers (Filtered)");
    EXPECT_EQ(list.Table().RecordCount(), c.rows);
  }
}

// Invoices and Payments open their lists on the current customer, with the list's own
// outstanding term while that is ticked; without the lists the commands are disabled.
TEST_F(CustomersListTest, TheDrillDownsFilterTheDocumentListsToTheCustomer) {
  {
    // The inner scope ends this reference before FreeWindows destroys the window it refers to.
    CustomersList& bare = List();
    EXPECT_FALSE(bare.mnuInvoices->isEnabled());
    EXPECT_FALSE(bare.mnuPayments->isEnabled());
  }
  FreeWindows();
  RegisterDocumentStandIns();
  CustomersList& list = ListOn(10001);
  EXPECT_TRUE(list.mnuInvoices->isEnabled());
  struct Case {
    platform::MenuItem* command;
    const char* form;
    const char* outstanding;
  };
  for (const Case& c : {Case{list.mnuInvoices, kARInvoicesForm, "(Owing <> 0)"},
                        Case{list.mnuPayments, kARPaymentsForm, "(Reconciled <> true)"}}) {
    SCOPED_TRACE(c.form);
    c.command->trigger();
    // The window is looked up by form name, which proves that the command opened it.
    auto* documents = dynamic_cast<ListWindow*>(ExistingWindow(c.form));
    ASSERT_NE(documents, nullptr);
    EXPECT_TRUE(documents->isVisible());
    EXPECT_TRUE(documents->FilterOn());
    EXPECT_EQ(documents->Table().Filter(), "(CustomerID = 10001)");
    // With the mark set, the second drill-down must replace the customer term and keep the mark's
    // own term after it. It works on the window already open, as the same pointer is read
    // afterwards.
    documents->SetViewMark("Outstanding");
    ASSERT_TRUE(list.Table().Locate("CustomerID", platform::Variant(10000), {}));
    c.command->trigger();
    EXPECT_EQ(documents->Table().Filter(), std::string("(CustomerID = 10000) AND ") + c.outstanding);
    // The filter dialog holds the new customer too, so it agrees with the filter on the table.
    EXPECT_EQ(documents->MakeFilterDialog()->Key("CustomerID"), 10000);
    // Returns to 10001, because the next case expects its first filter to name that customer.
    ASSERT_TRUE(list.Table().Locate("CustomerID", platform::Variant(10001), {}));
  }
}

// "Find Customer": a number no customer has, a customer the filter hides, and one found.
TEST_F(CustomersListTest, FindMovesToACustomerOrSaysWhatIsNotFound) {
  CustomersList& list = List();
  FilterDialog& filter = Filter(list);
  // Currency 1 keeps 1001 and 1002 and hides 1003, which is in US dollars.
  filter.SetKey("CurrencyID", 1);
  filter.Apply();
  struct Case {
    const char* typed;
    std::string shown;  // "" when found
    int stands_on;
  };
  // No customer has 1009, so the refusal quotes the typed number. 1003 exists but is filtered out,
  // so the refusal quotes its name instead. 1002 is in the list and has the key 10001. A stands_on
  // of 0 leaves the position unchecked.
  const Case cases[] = {
      {"1009", "Customer no. '1009' not found", 0},
      {"1003", "'Brightwater Trading' not found", 0},
      {"1002", "", 10001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    platform::ModalScript script;
    // The response is queued before ShowFind, since the dialog is modal and the test cannot act on
    // it from outside while it is open.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<CallerFindDialog&>(dialog);
      EXPECT_EQ(find.Caption(), "Find Customer");
      QTest::keyClicks(&find.Box().Box(), c.typed);
      platform::RunHandler([&] { find.FindChosen(); });
      // After a refusal the dialog is still open and has to be cancelled.
      return c.shown.empty() ? platform::mrOk : platform::mrCancel;
    });
    script.Answer(mrOk);  // the refusal, when there is one
    list.ShowFind();
    std::string shown;
    // Boxes without text are passed over, so the last message remains, or an empty string when the
    // customer was found.
    for (const platform::ShownModal& box : script.Shown()) {
      if (box.text != "") shown = box.text;
    }
    EXPECT_EQ(shown, c.shown);
    if (c.stands_on != 0) {
      EXPECT_EQ(list.Table().FieldByName("CustomerID").AsInteger(), c.stands_on);
    }
  }
}

class SampleCustomersTest : public CustomersTest {
 protected:
  // With kNone the base fixture does not write its own customers, leaving the company to the
  // sample data. The company is refreshed after the writing so that it does not keep what it read
  // before.
  SampleCustomersTest() : CustomersTest(kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
};

// The report prints the list's rows in its order and filter, each customer's notes whole.
TEST_F(SampleCustomersTest, TheReportPrintsTheListAsItShows) {
  auto customers = OpenTable("Customer");
  ASSERT_TRUE(customers->Locate("CustomerID", platform::Variant(10003), {}));
  customers->Edit();
  // The text is too long for one line of the Notes column, so the report has to wrap it.
  customers->FieldByName("Notes").SetAsString(
      "Deliveries by the rear door only; the loading bay closes at noon on Fridays and stays closed over every "
      "public holiday of the province.");
  customers->Post();
  CustomersList& list = List();
  const std::string pdf = folder() + "/customers.pdf";
  // Stands in for the preview and writes the report to a PDF. It stays set, so the second Print
  // below overwrites the same file.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { list.Print(); });
  std::string text = platform::testing_support::PdfPageText(pdf, 1);
  size_t at = 0;
  // The strings are in printing order: title, column headings, then customers by name, which is
  // why 1003 comes before 1001. The note belongs to 1004, Cedar Point, and is looked for in pieces
  // because it wraps.
  for (const char* printed :
       {"Customers", "Customer no.", "Name", "Phone", "Notes", "1003", "Brightwater Trading Ltd.", "1004",
        "Cedar Point Engineering", "Deliveries by the rear door", "public holiday of the", "province.", "1001",
        "Kingsway Industrial Distributors", "905-555-0133", "1018", "Rheinland Import GmbH", "Printed at", "Page 1"}) {
    // Each search starts after the previous match, so a string printed out of order fails even
    // though it is on the page.
    const size_t found = text.find(printed, at);
    ASSERT_NE(found, std::string::npos) << printed << " after " << at << " in:\n" << text;
    at = found + 1;
  }
  // Filtered to the salesman 1, the report prints only that salesman's customers.
  FilterDialog& filter = *list.MakeFilterDialog();
  filter.SetKey("SalesmanID", 1);
  filter.Apply();
  platform::RunHandler([&] { list.Print(); });
  text = platform::testing_support::PdfPageText(pdf, 1);
  EXPECT_NE(text.find("Kingsway Industrial Distributors"), std::string::npos);
  EXPECT_EQ(text.find("Cedar Point Engineering"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestal::customers_testing
