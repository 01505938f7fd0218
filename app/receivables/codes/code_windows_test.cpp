// The salesman and customer type lists and windows offscreen, with scripted answers, over a
// scratch company and the sample company; other copies of the program in child processes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/codes/code_fields.h"
#include "app/receivables/codes/customer_type_windows.h"
#include "app/receivables/codes/salesman_windows.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// Waits on the file's existence alone, so its content does not matter and it may still be open in
// the other process when this returns.
void WaitForCodeFile(const std::string& path) {
  while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Saves a new record through the window `form` with `field` set to `value`; false when refused.
bool SaveNewCode(EntryWindow& window, const char* field, const std::string& value) {
  // The window has to be inserting before its field can be set. The OK is queued ahead of Save
  // because a refusal shown in a box would find nobody here to press the button.
  window.Insert();
  window.Header().FieldByName(field).SetAsString(value);
  ModalScript script;
  script.Answer(mrOk);
  return window.Save();
}

// Adds args[1] salesmen (args[2] = "salesmen") or customer types, named args[3] + a number,
// through their windows in the company args[0], as another copy of the program would; says it is
// ready by writing the file args[5] and starts once the file args[4] appears.
KESTAL_CHILD(add_codes) {
  // A child process shares nothing in memory with the test, so it needs its own application,
  // engine registration, session and database. Reusing the names "mySession" and "myDatabase" is
  // no clash for the same reason; the two meet only in the company folder.
  platform::OffscreenApplication application("add_codes");
  application.SetUp();
  int failed = 0;
  {
    // These locals are destroyed in reverse order at the end of the inner block: context first,
    // then the table, database and session, and the components last. The block ends before
    // TearDown, so nothing of the engine outlives the application.
    cairn::DatasetComponents components;
    cairn::RegisterLocalKinds();
    cairn::TCairnSession session;
    session.SetSessionName("mySession");
    session.Open();
    cairn::TCairnDatabase database;
    database.SetSessionName("mySession");
    database.SetDatabaseName("myDatabase");
    database.SetDirectory(args.at(0));
    database.Open();
    cairn::TCairnTable company;
    company.SetSessionName("mySession");
    company.SetDatabaseName("myDatabase");
    company.SetTableName("Company");
    company.Open();
    kit_testing::TestContext context(session, database, company);
    // Written only once the company is open, so the start-up time is not part of the race. The
    // temporary stream closes at the end of the statement, before the wait begins.
    std::ofstream(args.at(5)) << "ready";
    WaitForCodeFile(args.at(4));
    const bool salesmen = args.at(2) == "salesmen";
    // Each record goes through a window of its own, as when a user opens a new one every time.
    // Numbers start at 1, so args[3] = "Other " gives "Other 1", "Other 2" and so on.
    for (int n = 1; n <= std::stoi(args.at(1)); ++n) {
      EntryWindow* window = nullptr;
      if (salesmen) {
        window = &platform::Application::Instance().CreateForm<SalesmanWindow>(context);
      } else {
        window = &platform::Application::Instance().CreateForm<CusTypeWindow>(context);
      }
      // A refusal is counted and the loop goes on, so one clash that was not resolved does not
      // stop the remaining names from competing for keys.
      if (!SaveNewCode(*window, salesmen ? "LastName" : "TypeName", args.at(3) + std::to_string(n))) ++failed;
      platform::Application::ProcessMessages();
    }
    // The forms hold the context they were created with, so they are freed while it still exists,
    // and the pending events are run before the session goes.
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }
  application.TearDown();
  // One refused save is enough for exit code 5; the parent test expects 0.
  return failed == 0 ? 0 : 5;
}

// Runs the real lists and entry windows over a test company. The registry is filled with both
// kinds of window and handed to the context, which is what lets a list open its entry window by
// form name. The row argument says whether the company table starts with a row; SampleCodesTest
// passes kNone and writes the sample data instead.
class CodeWindowsTest : public kit_testing::WindowTest {
 protected:
  explicit CodeWindowsTest(kit_testing::CompanyRow row = kit_testing::CompanyRow::kWritten)
      : kit_testing::WindowTest({}, row) {
    RegisterSalesmanWindows(windows_);
    RegisterCustomerTypeWindows(windows_);
    context_->windows = &windows_;
  }
  ~CodeWindowsTest() override { FreeWindows(); }  // before the registry the windows use

  // The cast to a reference throws when the registry returns some other class, so a form name
  // registered for the wrong window fails here. The list is made active because the tests go on to
  // check the keyboard focus.
  SalesmenList& Salesmen() {
    auto& list = dynamic_cast<SalesmenList&>(windows_.Window(kSalesmenForm, *context_));
    ShowActive(list);
    return list;
  }
  CusTypesList& Types() {
    auto& list = dynamic_cast<CusTypesList&>(windows_.Window(kCustomerTypesForm, *context_));
    ShowActive(list);
    return list;
  }
  // Puts the row straight into the table with the key the test chooses, passing by the window's
  // name check and its drawing of keys.
  void WriteSalesman(int id, const char* first, const char* last, const char* phone = "") {
    AddRow("Salesman", {{"SalesmanID", id}, {"FirstName", first}, {"LastName", last}, {"BusinessPhone", phone}});
  }

  // Destroyed after this class's destructor body but before the base class, whose context points
  // to it. The windows therefore have to be freed in that body; the base destructor would be too
  // late.
  WindowRegistry windows_;
};

// Follows a salesman from a refused save to a stored row, then checks how the next keys are
// chosen. An empty string from SaveRefusal means that the save went through.
TEST_F(CodeWindowsTest, ANewSalesmanNeedsANameAndTakesTheNextKey) {
  SalesmenList& list = Salesmen();
  list.New();
  SalesmanWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Salesman");
  // A job title does not count as a name, so the save is still refused and the focus goes to the
  // first name.
  entry.Header().FieldByName("JobTitle").SetAsString("Rep");
  EXPECT_EQ(SaveRefusal(entry), "Field 'Salesman Name' must have a value");
  EXPECT_EQ(QApplication::focusWidget(), entry.editFirstName);
  entry.Header().FieldByName("FirstName").SetAsString("Dale");
  EXPECT_EQ(entry.Caption(), "Dale") << "a first name alone";
  entry.Header().FieldByName("LastName").SetAsString("Pemberton");
  EXPECT_EQ(entry.Caption(), "Dale Pemberton");
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(StoredField("Salesman", "SalesmanID", 1, "LastName"), "Pemberton") << "the first key is 1";
  EXPECT_EQ(list.Table().FieldByName("SalesmanID").AsInteger(), 1) << "the list shows the saved salesman";

  // After the largest key; a key freed at the top is drawn again.
  WriteSalesman(7, "", "Arcand");
  // Keys 1 and 7 are now stored, so the next is 7 + 1 = 8; the gap from 2 to 6 is not filled.
  list.New();
  SalesmanWindow& second = *list.LastEntry();
  second.Header().FieldByName("LastName").SetAsString("Zed");
  EXPECT_EQ(second.Caption(), "Zed") << "a last name alone, no blank before it";
  EXPECT_EQ(SaveRefusal(second), "");
  EXPECT_EQ(StoredField("Salesman", "SalesmanID", 8, "LastName"), "Zed");
  // Delete works on the list's current row, so the list is moved to key 8 first.
  ASSERT_TRUE(list.Table().Locate("SalesmanID", platform::Variant(8), {}));
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Zed'?"});
  // With 8 deleted the largest key is 7 again, which makes the new key 8 once more.
  list.New();
  list.LastEntry()->Header().FieldByName("LastName").SetAsString("Again");
  EXPECT_EQ(SaveRefusal(*list.LastEntry()), "");
  EXPECT_EQ(StoredField("Salesman", "SalesmanID", 8, "LastName"), "Again");
}

// The dial and mail buttons follow their fields, and hand the salesman's name and the number.
TEST_F(CodeWindowsTest, TheSalesmansLinksFollowTheirFields) {
  // Only the first business phone is filled, so its button alone starts enabled.
  WriteSalesman(1, "Priya", "Arcand", "604-555-0182");
  SalesmenList& list = Salesmen();
  list.Edit();
  SalesmanWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_TRUE(entry.btnBusinessPhone->isEnabled());
  EXPECT_FALSE(entry.btnBusinessPhone2->isEnabled());
  EXPECT_FALSE(entry.btnHomePhone->isEnabled());
  EXPECT_FALSE(entry.btnCellular->isEnabled());
  EXPECT_FALSE(entry.btnPager->isEnabled());
  EXPECT_FALSE(entry.btnEmail->isEnabled());
  // The record must be in edit state before its fields can be set. The buttons are checked before
  // any save, which shows that they follow the values being typed and not the stored ones.
  entry.Header().Edit();
  entry.Header().FieldByName("Pager").SetAsString("555-0100");
  entry.Header().FieldByName("EMail").SetAsString("priya@sample.example");
  EXPECT_TRUE(entry.btnPager->isEnabled());
  EXPECT_TRUE(entry.btnEmail->isEnabled());
  // The context records what would be dialed or opened, so pressing the buttons reaches no phone
  // or mail program.
  platform::RunHandler([&] { entry.btnPager->OnClick(); });
  platform::RunHandler([&] { entry.btnEmail->OnClick(); });
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Priya Arcand: 555-0100"});
  EXPECT_EQ(context_->links_opened, std::vector<std::string>{"mailto:priya@sample.example"});
  // Drops the two unsaved fields, so the window has no pending change when the fixture frees it.
  entry.CancelEdits();
}

TEST_F(CodeWindowsTest, CodesACustomerNamesAreNotDeleted) {
  WriteSalesman(1, "Dale", "Pemberton");
  WriteSalesman(2, "", "House Account");
  AddRow("CusType", {{"CustomerTypeID", 1}, {"TypeName", "General"}});
  AddRow("CusType", {{"CustomerTypeID", 2}, {"TypeName", "Government"}});
  // This customer names salesman 1 and type 2. Salesman 2 and type 1 stay unnamed, so each list
  // has one record that must be refused and one that can go.
  AddRow("Customer", {{"CustomerID", 10000}, {"CustomerNo", "1001"}, {"SalesmanID", 1}, {"CustomerTypeID", 2}});

  SalesmenList& salesmen = Salesmen();
  ASSERT_TRUE(salesmen.Table().Locate("SalesmanID", platform::Variant(1), {}));
  // Two answers are needed: the first confirms the question, the second closes the refusal. The
  // customer check therefore comes after the confirmation.
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { salesmen.Delete(); }),
            (std::vector<std::string>{"Delete 'Dale Pemberton'?",
                                      "Unable to delete 'Dale Pemberton'...\rCustomer(s) exist for this salesman"}));
  ASSERT_TRUE(salesmen.Table().Locate("SalesmanID", platform::Variant(2), {}));
  // A cancelled delete leaves the same row current, so the next Delete asks about House Account
  // again without another Locate.
  EXPECT_EQ(ShownBy({mrCancel}, [&] { salesmen.Delete(); }), std::vector<std::string>{"Delete 'House Account'?"});
  EXPECT_EQ(RowCount("Salesman"), 2) << "cancelled silently";
  EXPECT_EQ(ShownBy({mrOk}, [&] { salesmen.Delete(); }), std::vector<std::string>{"Delete 'House Account'?"});
  EXPECT_EQ(RowCount("Salesman"), 1);

  CusTypesList& types = Types();
  ASSERT_TRUE(types.Table().Locate("CustomerTypeID", platform::Variant(2), {}));
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { types.Delete(); }),
            (std::vector<std::string>{"Delete 'Government'?",
                                      "Unable to delete 'Government'...\rCustomer(s) exist for this customer type"}));
  ASSERT_TRUE(types.Table().Locate("CustomerTypeID", platform::Variant(1), {}));
  EXPECT_EQ(ShownBy({mrOk}, [&] { types.Delete(); }), std::vector<std::string>{"Delete 'General'?"});
  // The row left is Government, the type the customer names.
  EXPECT_EQ(RowCount("CusType"), 1);
}

// The same rules as for a salesman, but with one required field. The table starts with key 4, so
// the new type takes 4 + 1 = 5 and the list moves to it.
TEST_F(CodeWindowsTest, ANewCustomerTypeNeedsANameAndTakesTheNextKey) {
  AddRow("CusType", {{"CustomerTypeID", 4}, {"TypeName", "Retail"}});
  CusTypesList& list = Types();
  list.New();
  CusTypeWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Customer Type");
  EXPECT_EQ(SaveRefusal(entry), "Field 'Type Name' must have a value");
  EXPECT_EQ(QApplication::focusWidget(), entry.name);
  entry.Header().FieldByName("TypeName").SetAsString("Wholesaler");
  EXPECT_EQ(entry.Caption(), "Wholesaler");
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(StoredField("CusType", "CustomerTypeID", 5, "TypeName"), "Wholesaler");
  EXPECT_EQ(list.Table().FieldByName("CustomerTypeID").AsInteger(), 5);
}

// This copy and another add salesmen, then customer types, through their windows at the same
// moment: every save draws a key of its own (again after a clash) and none is lost.
TEST_F(CodeWindowsTest, TwoCopiesAddingCodesAtOnceBothSave) {
  // Each process adds 25 records, so 50 rows are expected in each table. That leaves many chances
  // for both to draw the same key.
  constexpr int kEach = 25;
  struct Case {
    const char* kind;
    const char* table;
    const char* key;
    const char* field;
  };
  for (const Case& c : {Case{"salesmen", "Salesman", "SalesmanID", "LastName"},
                        Case{"types", "CusType", "CustomerTypeID", "TypeName"}}) {
    SCOPED_TRACE(c.kind);
    // The kind is part of both file names; otherwise the second round would find the first round's
    // files and start without waiting.
    const std::string go = folder() + "/go_" + c.kind;
    const std::string ready = folder() + "/ready_" + c.kind;
    // The prefixes "Other " and "This " keep the names of the two processes apart, so a missing
    // name means a lost record and not two equal ones.
    testing_support::ChildProcess other("add_codes",
                                        {CompanyFolder(), std::to_string(kEach), c.kind, "Other ", go, ready});
    // The child is ready before the go file appears, so both start adding at nearly the same time.
    WaitForCodeFile(ready);
    std::ofstream(go) << "go";
    for (int n = 1; n <= kEach; ++n) {
      EntryWindow* window = nullptr;
      if (std::string(c.kind) == "salesmen") {
        window = &platform::Application::Instance().CreateForm<SalesmanWindow>(*context_);
      } else {
        window = &platform::Application::Instance().CreateForm<CusTypeWindow>(*context_);
      }
      // An expectation and not an assertion: after a refusal the loop continues and the child is
      // still waited for below.
      EXPECT_TRUE(SaveNewCode(*window, c.field, "This " + std::to_string(n))) << n;
      platform::Application::ProcessMessages();
    }
    // The rows are read only after the child has ended, when its last record is stored.
    EXPECT_EQ(other.Wait(), 0);
    // Sets drop duplicates, so a key stored twice would give fewer than 50 keys, and a lost record
    // fewer than 50 names.
    std::set<std::string> keys, names;
    for (const auto& row : Rows(c.table, {c.key, c.field})) {
      keys.insert(row.at(c.key));
      names.insert(row.at(c.field));
    }
    EXPECT_EQ(keys.size(), 2u * kEach);
    EXPECT_EQ(names.size(), 2u * kEach);
    // Drawing the largest + 1 from an empty table with nothing deleted leaves no gaps, so 50
    // records must include key 50.
    EXPECT_EQ(keys.count(std::to_string(2 * kEach)), 1u) << "keys 1 to " << 2 * kEach;
  }
}

TEST_F(CodeWindowsTest, TheListsAndWindowsAreDrawnOffscreen) {
  // Dale Pemberton is written first and House Account has the smaller key; the order by name is
  // checked below with House Account as the first row.
  WriteSalesman(3, "Dale", "Pemberton", "705-555-0141");
  WriteSalesman(1, "", "House Account");
  AddRow("CusType", {{"CustomerTypeID", 1}, {"TypeName", "Government and public institutions"}});
  SalesmenList& salesmen = Salesmen();
  // Lets the layout settle before the column widths are measured.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(salesmen.Grid(), "salesman list");
  EXPECT_EQ(salesmen.Table().FieldByName("LastName").AsString(), "House Account") << "by last and first name";
  ASSERT_TRUE(salesmen.grab().toImage().save("salesman_list.png"));
  ASSERT_TRUE(salesmen.Table().Locate("SalesmanID", platform::Variant(3), {}));
  salesmen.Edit();
  ShowActive(*salesmen.LastEntry());
  ASSERT_TRUE(salesmen.LastEntry()->grab().toImage().save("salesman_window.png"));
  // A file of 2000 bytes or less would mean that next to nothing was drawn.
  EXPECT_GT(QFileInfo("salesman_window.png").size(), 2000);
  CusTypesList& types = Types();
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(types.Grid(), "customer type list");
  ASSERT_TRUE(types.grab().toImage().save("customer_type_list.png"));
  types.Edit();
  ShowActive(*types.LastEntry());
  ASSERT_TRUE(types.LastEntry()->grab().toImage().save("customer_type_window.png"));
}

// Runs the same windows over the sample company, to check the printed reports. The company table
// was opened before the sample data was written, so it is refreshed to show the row that came with
// it.
class SampleCodesTest : public CodeWindowsTest {
 protected:
  SampleCodesTest() : CodeWindowsTest(kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
  // The text of the first page the list's Print previews.
  std::string Printed(DataListWindow& list, const std::string& name) {
    // The hook must be in place before Print runs: it takes the prepared report in place of a
    // preview and writes it as a PDF, whose text is then read back.
    const std::string pdf = folder() + "/" + name + ".pdf";
    context_->on_preview = [&](platform::Report& report) {
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    platform::RunHandler([&] { list.Print(); });
    return platform::testing_support::PdfPageText(pdf, 1);
  }
};

// Looks for each text after the start of the one before, so other text may stand in between, but a
// wrong order fails. The search resumes one character after the last match began: a match at 10
// continues from 11. A failed assertion leaves this function only, not the test that called it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& printed) {
  size_t at = 0;
  for (const std::string& expected : printed) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in:\n" << text;
    at = found + 1;
  }
}

// The salesmen by last and first name joined, letter case ignored; the types by name. A note
// prints whole, over as many lines as it takes.
TEST_F(SampleCodesTest, TheReportsListTheSampleCodesInOrder) {
  // The lower-case name is there to test the order. Joined and upper-cased it is "ARCANDAL", ahead
  // of "ARCANDPRIYA"; compared by character code, "arcand" would come after all the capitals. The
  // note is too long for one line of its column, and finding "year." shows that its end was
  // printed.
  AddRow("Salesman", {{"SalesmanID", 9},
                      {"FirstName", "al"},
                      {"LastName", "arcand"},
                      {"Notes",
                       "Covers the island accounts from the spring onwards, and every new account "
                       "that the western office opens before the end of the year."}});
  ExpectInOrder(Printed(Salesmen(), "salesmen"),
                {"Salesmen", "Name", "Job Title", "Phone", "Ext.", "Notes", "al arcand", "Covers the island",
                 "western office", "year.", "Priya Arcand", "Western Sales Manager", "604-555-0182", "House Account",
                 "Dale Pemberton", "Eastern Sales Manager", "Printed at", "Page 1"});
  ExpectInOrder(Printed(Types(), "customer_types"),
                {"Customer Types", "Name", "General", "Government", "Wholesaler", "Printed at", "Page 1"});
}

}  // namespace
}  // namespace kestal
