// The customer window offscreen, with scripted answers: its numbers, defaults, save checks,
// currency rule, web page, links and contacts page; another copy of the program in a child
// process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/table_holder_test_support.h"
#include "app/receivables/customers/customer_control.h"
#include "app/receivables/customers/customers_test_support.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/qt_environment_test_support.h"
#include "testing/child_process.h"

namespace kestal::customers_testing {
namespace {

using platform::mrCancel;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

// Adds nothing to the shared fixture but a suite name of its own. The tests count on the fixture's
// data: three customers, among them 10000 (Kingsway Industrial) and 10001, three contacts, and a
// control row whose next number is 1004 and next key 10003.
class CustomerWindowTest : public CustomersTest {};

// The number and key a new customer draws from the control row as it stands, and what the row
// keeps after.
TEST_F(CustomerWindowTest, ANewCustomerDrawsItsNumberAndKeyFromTheControlRow) {
  struct Case {
    // Either both are set or neither: the row is added when next_no has a value, and next_id is
    // then read without a test of its own.
    std::optional<int> next_no, next_id;  // none: no control row
    std::string number;
    int key;
    int kept_no, kept_id;
  };
  // A row of zeros draws the same as no row at all. 1000 lies just below the number's range and
  // 10,000,001 just above it, so both give 1001, while the key goes on from 10017 or 10005.
  // 10,000,000 is the last number drawn as stored; it leaves 10,000,001 behind, which is the start
  // of the case after it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "1001", 10000, 1002, 10001},
      {0, 0, "1001", 10000, 1002, 10001},
      {1000, 10017, "1001", 10017, 1002, 10018},
      {2500, 12000, "2500", 12000, 2501, 12001},
      {10'000'000, 10005, "10000000", 10005, 10'000'001, 10006},
      {10'000'001, 10005, "1001", 10005, 1002, 10006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + " " + std::to_string(c.key));
    // Removes the row left by the case before, so that the draw meets exactly the row this case
    // describes.
    auto control = OpenTable("CustCtl");
    while (!control->IsEmpty()) control->Delete();
    // Closed before New, because the draw opens the table exclusively and would find it busy while
    // this test still held it.
    control->Close();
    if (c.next_no) AddRow("CustCtl", {{"NextCustomerNo", *c.next_no}, {"NextCustomerID", *c.next_id}});
    CustomerWindow& entry = New();
    EXPECT_EQ(entry.editCustomerNo->Text(), c.number);
    EXPECT_EQ(entry.Header().FieldByName("CustomerID").AsInteger(), c.key);
    // Reads the row back after the draw. There must be one row even where the case started with
    // none, with each counter one past the number drawn.
    const auto row = Rows("CustCtl", {"NextCustomerNo", "NextCustomerID"});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].at("NextCustomerNo"), std::to_string(c.kept_no));
    EXPECT_EQ(row[0].at("NextCustomerID"), std::to_string(c.kept_id));
    entry.Close();  // untouched: cancelled without a question, the numbers used up
    // Handles the messages still pending from the close before the next case opens its window.
    platform::Application::ProcessMessages();
  }
}

// Typing a name is all that is needed to save a new customer: the drawn number and the default
// currency meet the other checks.
TEST_F(CustomerWindowTest, ANewCustomerTakesTheDefaults) {
  CustomerWindow& entry = New();
  EXPECT_EQ(entry.Caption(), "New Customer");
  EXPECT_EQ(entry.Header().FieldByName("CurrencyID").AsInteger(), 1);
  const std::pair<const char*, bool> defaults[] = {
      {"COD", false}, {"Suspended", false}, {"PrintStatement", true}, {"AllowBackorders", true}};
  for (const auto& [field, value] : defaults) EXPECT_EQ(entry.Header().FieldByName(field).AsBoolean(), value) << field;
  entry.Header().FieldByName("CustomerName").SetAsString("Cedar Point");
  EXPECT_EQ(entry.Caption(), "Cedar Point");
  // An empty refusal means that the save went through.
  EXPECT_EQ(SaveRefusal(entry), "");
  // Read from the stored row, not from the window, so it shows what the save wrote under the drawn
  // key.
  EXPECT_EQ(Stored(10003, "CustomerNo"), "1004");
  EXPECT_EQ(Stored(10003, "PrintStatement"), "True");
  EXPECT_EQ(List().Table().FieldByName("CustomerName").AsString(), "Cedar Point") << "the list shows the saved one";

  // Without a default currency the new customer has none, and saving asks for one.
  company_->Edit();
  // A default currency of 0 stands for none, and must reach the new customer as a null field, not
  // as a stored 0.
  company_->FieldByName("DefaultCurrencyID").SetAsInteger(0);
  company_->Post();
  CustomerWindow& other = New();
  EXPECT_TRUE(other.Header().FieldByName("CurrencyID").IsNull());
  other.Header().FieldByName("CustomerName").SetAsString("Northgate");
  EXPECT_EQ(SaveRefusal(other), "Field 'Currency' must have a value");
  // The refused customer is still being inserted, so its edits are dropped before the test ends.
  other.CancelEdits();
}

// While another copy holds the control table through every attempt no customer starts: the
// refusal shows and no window opens; once it lets go the draw works.
TEST_F(CustomerWindowTest, NoCustomerWindowOpensWhileAnotherCopyHoldsTheNumbers) {
  CustomersList& list = List();
  // The holder is another process, so the draw meets the table held as it would be by a second
  // copy of the program.
  kit_testing::TableHolder holder(CompanyFolder(), "CustCtl", kit_testing::Holding::kExclusive, folder());
  // The draw goes through all of its 150 attempts before the message shows, so this step takes the
  // whole waiting time.
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.New(); }),
            std::vector<std::string>{"Unable to open Customer Control table exclusively."});
  // Pending messages are handled first, so that the check below sees the windows as they are once
  // things have settled.
  platform::Application::ProcessMessages();
  EXPECT_FALSE(WindowOpen(kCustomerForm));
  // The table must be free before New is tried again, so the holder's result is checked first.
  EXPECT_EQ(holder.Release(), 0);
  list.New();
  EXPECT_TRUE(WindowOpen(kCustomerForm));
  EXPECT_EQ(list.LastEntry()->editCustomerNo->Text(), "1004") << "no number was used";
}

// Each check in its order, the page it shows and the control it focuses: every rule is broken at
// first, and mending the one refused brings the next; once all are met the customer saves.
TEST_F(CustomerWindowTest, SavingChecksInOrderOnTheirPages) {
  CustomerWindow& entry = Edit(10000);
  platform::TDataSet& customer = entry.Header();
  customer.Edit();
  customer.FieldByName("CustomerNo").SetAsString("");
  customer.FieldByName("CustomerName").SetAsString("");
  // The currency is missing altogether, while the 99s below are keys that are set but name no row.
  // The two kinds are refused by different checks.
  customer.FieldByName("CurrencyID").Clear();
  customer.FieldByName("SalesmanID").SetAsInteger(99);
  customer.FieldByName("CustomerTypeID").SetAsInteger(99);
  // `mend` runs after its refusal has been checked and repairs that one rule, so the next pass
  // gets as far as the next broken rule.
  struct Case {
    std::string refusal;
    CustomerWindow::Page page;
    QWidget* focus;
    std::function<void()> mend;
  };
  // The rows follow the order of SaveChecks. Two mends leave a later rule broken on purpose:
  // number 1002 is not empty but belongs to another customer, which only the last check finds, and
  // currency 9 is set but has no row. The salesman is mended by clearing it, which shows that none
  // is allowed, and the type by choosing one that exists.
  const Case cases[] = {
      {"Field 'Customer no.' must have a value", CustomerWindow::kAddress, entry.editCustomerNo,
       [&] { customer.FieldByName("CustomerNo").SetAsString("1002"); }},
      {"Field 'Customer Name' must have a value", CustomerWindow::kAddress, entry.editCustomerName,
       [&] { customer.FieldByName("CustomerName").SetAsString("Kingsway"); }},
      {"Field 'Currency' must have a value", CustomerWindow::kTerms, entry.cboCurrency,
       [&] { customer.FieldByName("CurrencyID").SetAsInteger(9); }},
      {"Salesman no longer exists", CustomerWindow::kSales, entry.cboSalesman,
       [&] { customer.FieldByName("SalesmanID").Clear(); }},
      {"Customer Type no longer exists", CustomerWindow::kSales, entry.cboCustomerType,
       [&] { customer.FieldByName("CustomerTypeID").SetAsInteger(2); }},
      {"Currency no longer exists", CustomerWindow::kTerms, entry.cboCurrency,
       [&] { customer.FieldByName("CurrencyID").SetAsInteger(2); }},
      {"Customer no. already exists", CustomerWindow::kAddress, entry.editCustomerNo,
       [&] { customer.FieldByName("CustomerNo").SetAsString("1001-A"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Each pass starts on the Notes page, where none of the checked controls stands, so the page
    // and focus found afterwards can only come from the refusal.
    entry.pages->SetActivePageIndex(CustomerWindow::kNotes);
    EXPECT_EQ(SaveRefusal(entry), c.refusal);
    EXPECT_EQ(entry.pages->ActivePageIndex(), c.page);
    EXPECT_EQ(QApplication::focusWidget(), c.focus);
    c.mend();
  }
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Stored(10000, "CustomerNo"), "1001-A");
  EXPECT_EQ(Stored(10000, "SalesmanID"), "<null>");
  EXPECT_EQ(Stored(10000, "CurrencyID"), "2") << "no invoice yet";
}

// A customer with one invoice, posted or not, keeps its currency; a new one takes any.
TEST_F(CustomerWindowTest, TheCurrencyStaysOnceTheCustomerHasAnInvoice) {
  // The invoice is left unposted, the case in which a rule that looked only at posted ones would
  // let the change through. Customer 10000 gets no invoice and serves as the contrast further
  // down.
  AddRow("ARInv", {{"ARInvoiceID", 1}, {"CustomerID", 10001}, {"InvoiceNo", "10001"}, {"Posted", false}});
  CustomerWindow& entry = Edit(10001);
  // Setting the list's key changes the bound field, so its validation runs. The exception thrown
  // there comes out as a message, which the scripted OK answers.
  const std::vector<std::string> shown = ShownBy({mrOk}, [&] { entry.cboCurrency->SetKeyValue(platform::Variant(2)); });
  EXPECT_EQ(shown, std::vector<std::string>{"Currency cannot be changed... \rInvoice(s) already exist"});
  EXPECT_EQ(entry.Header().FieldByName("CurrencyID").AsInteger(), 1);
  // Emptying the field counts as a change as well, and goes through the same validation.
  EXPECT_EQ(ShownBy({mrOk}, [&] { entry.Header().FieldByName("CurrencyID").Clear(); }).size(), 1u) << "nor cleared";
  entry.CancelEdits();

  CustomerWindow& other = Edit(10000);
  // No message is expected. One that did appear would be answered by the scripted OK and make this
  // list non-empty.
  EXPECT_TRUE(ShownBy({mrOk}, [&] { other.cboCurrency->SetKeyValue(platform::Variant(2)); }).empty());
  other.CancelEdits();
  // A customer being inserted passes without a look at the invoices, so its default currency can
  // be replaced freely.
  CustomerWindow& fresh = New();
  EXPECT_TRUE(ShownBy({mrOk}, [&] { fresh.cboCurrency->SetKeyValue(platform::Variant(2)); }).empty());
  fresh.CancelEdits();
}

TEST_F(CustomerWindowTest, AWebPageIsKeptWithoutItsScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.kingsway.example", "www.kingsway.example"},
      {"http://www.kingsway.example", "www.kingsway.example"},
      {"HTTPS://shop.example/prices", "shop.example/prices"},
      {"Http://a.example/http://b", "a.example/http://b"},
      {"http://", "<null>"},
      {"", "<null>"},
  };
  CustomerWindow& entry = Edit(10000);
  for (const auto& [typed, kept] : cases) {
    SCOPED_TRACE(typed);
    // A successful save ends edit mode, so each case has to start it again.
    entry.Header().Edit();
    entry.Header().FieldByName("WebPage").SetText(typed);
    EXPECT_EQ(SaveRefusal(entry), "");
    EXPECT_EQ(Stored(10000, "WebPage"), kept);
    EXPECT_EQ(entry.btnWebPage->isEnabled(), std::string(kept) != "<null>");
  }
}

// The buttons follow their fields and hand the checked texts on; a text that is no plain address
// is refused and nothing opens.
TEST_F(CustomerWindowTest, ThePhoneMailAndWebButtonsHandCheckedTexts) {
  CustomerWindow& entry = Edit(10000);
  // The customer starts with a phone number but neither mail nor web page, so only the first
  // button is enabled.
  EXPECT_TRUE(entry.btnPhone->isEnabled());
  EXPECT_FALSE(entry.btnEmail->isEnabled());
  EXPECT_FALSE(entry.btnWebPage->isEnabled());
  entry.Header().Edit();
  entry.Header().FieldByName("EMail").SetAsString("tom@kingsway.example");
  entry.Header().FieldByName("WebPage").SetAsString("www.kingsway.example");
  platform::RunHandler([&] { entry.btnPhone->OnClick(); });
  platform::RunHandler([&] { entry.btnEmail->OnClick(); });
  platform::RunHandler([&] { entry.btnWebPage->OnClick(); });
  // The test's context records what it is asked to dial or open, which lets the exact texts be
  // compared.
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Kingsway Industrial: 905-555-0100"});
  EXPECT_EQ(context_->links_opened,
            (std::vector<std::string>{"mailto:tom@kingsway.example", "http:www.kingsway.example"}));
  // In a mailto link the part after "?" adds header fields, here a blind copy, so this text is
  // more than a plain address.
  entry.Header().FieldByName("EMail").SetAsString("tom@kingsway.example?bcc=all@x.example");
  EXPECT_EQ(ShownBy({mrOk}, [&] { entry.btnEmail->OnClick(); }).size(), 1u);
  // Still the two links from before: the refused text was not handed on.
  EXPECT_EQ(context_->links_opened.size(), 2u);
  entry.CancelEdits();
}

// The list and combo buttons open the code lists on the customer's own record.
TEST_F(CustomerWindowTest, TheLookupButtonsOpenTheirListsOnTheCustomersRecord) {
  CustomerWindow& entry = Edit(10001);
  // The salesman and type controls stand on the Sales page, which is brought up before they are
  // used.
  entry.pages->SetActivePageIndex(CustomerWindow::kSales);
  entry.btnSalesman->OnClick();
  auto* salesmen = dynamic_cast<SalesmenList*>(ExistingWindow("frmSalesmen"));
  ASSERT_NE(salesmen, nullptr);
  EXPECT_TRUE(salesmen->isVisible());
  // Salesman 3 and type 2 are those of customer 10001, so each button has passed on the customer's
  // own key.
  EXPECT_EQ(salesmen->Table().FieldByName("SalesmanID").AsInteger(), 3);
  entry.btnCustomerType->OnClick();
  auto* types = dynamic_cast<CusTypesList*>(ExistingWindow("frmCusTypes"));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->Table().FieldByName("CustomerTypeID").AsInteger(), 2);
  // Delete in a list empties its field, the customer in edit mode.
  QTest::keyClick(entry.cboSalesman, Qt::Key_Delete);
  EXPECT_EQ(entry.Header().State(), platform::dsEdit);
  EXPECT_TRUE(entry.Header().FieldByName("SalesmanID").IsNull());
  EXPECT_EQ(entry.cboSalesman->Text(), "");
  // Cancelling brings back the stored salesman, so the list has a name to show again.
  entry.CancelEdits();
  EXPECT_EQ(entry.cboSalesman->Text(), "Dale Pemberton") << "the salesman's whole name";
}

TEST_F(CustomerWindowTest, TheContactsPageListsAndDeletesTheCustomersContacts) {
  CustomerWindow& entry = Edit(10000);
  entry.pages->SetActivePageIndex(CustomerWindow::kContacts);
  ContactsPage& contacts = *entry.contacts;
  // Two of the fixture's three contacts belong to this customer, so the page shows its own and not
  // the whole table.
  EXPECT_EQ(contacts.Contacts().RecordCount(), 2);
  EXPECT_EQ(contacts.Contacts().FieldByName("LastName").AsString(), "Lind") << "by last name";
  EXPECT_EQ(ShownBy({mrCancel}, [&] { contacts.Delete(); }), std::vector<std::string>{"Delete 'Ann Lind'?"});
  // RowCount takes in the contacts of all customers: the cancelled question leaves 3, the
  // confirmed one 2.
  EXPECT_EQ(RowCount("CContact"), 3);
  EXPECT_EQ(ShownBy({mrOk}, [&] { contacts.Delete(); }), std::vector<std::string>{"Delete 'Ann Lind'?"});
  EXPECT_EQ(RowCount("CContact"), 2);
  EXPECT_EQ(contacts.Contacts().FieldByName("FullName").AsString(), "Tom Reyes");

  // A new customer is saved before its contacts, after asking, with OK's checks; No leaves it
  // unsaved.
  CustomerWindow& fresh = New();
  // Yes answers the question about saving. The save then fails for want of a name, and OK answers
  // that second message.
  EXPECT_EQ(ShownBy({mrYes, mrOk}, [&] { fresh.contacts->New(); }),
            (std::vector<std::string>{"New customer must be saved before entering contacts...\rSave now?",
                                      "Field 'Customer Name' must have a value"}));
  fresh.Header().FieldByName("CustomerName").SetAsString("Cedar Point");
  EXPECT_EQ(ShownBy({mrNo}, [&] { fresh.contacts->New(); }),
            std::vector<std::string>{"New customer must be saved before entering contacts...\rSave now?"});
  EXPECT_EQ(fresh.Header().State(), platform::dsInsert);
  // No has added nothing to the fixture's three customers. The fourth row appears only after Yes,
  // when the name is there and the checks pass.
  EXPECT_EQ(RowCount("Customer"), 3);
  EXPECT_EQ(ShownBy({mrYes}, [&] { fresh.contacts->New(); }).size(), 1u);
  EXPECT_EQ(RowCount("Customer"), 4);
  EXPECT_EQ(fresh.Header().State(), platform::dsBrowse);
  ContactWindow* contact = fresh.contacts->LastContactWindow();
  ASSERT_NE(contact, nullptr);
  // The contact window opens only once its customer is saved, and its caption carries that
  // customer's name.
  EXPECT_EQ(contact->Caption(), "New Contact at Cedar Point");
}

// A contact saved moves the contacts of every customer window open on its customer onto it; a
// window of another customer and the customer list are left alone.
TEST_F(CustomerWindowTest, ASavedContactShowsInEveryWindowOfItsCustomer) {
  // Two windows on the same customer and one on another, so that the test can tell which ones a
  // saved contact reaches.
  CustomerWindow& first = Edit(10000);
  CustomerWindow& second = Edit(10000);
  CustomerWindow& other = Edit(10001);
  EXPECT_EQ(first.Name(), "frmCustomer");
  // The second window cannot share the first one's name while both are open.
  EXPECT_NE(second.Name(), "frmCustomer");
  CustomersList& list = ListOn(10000);
  for (CustomerWindow* window : {&first, &second, &other}) {
    window->pages->SetActivePageIndex(CustomerWindow::kContacts);
    // Each window starts on its first contact, so the move seen after the save is the save's
    // doing.
    window->contacts->Contacts().First();
  }
  first.contacts->New();
  ContactWindow& contact = *first.contacts->LastContactWindow();
  ShowActive(contact);
  EXPECT_EQ(contact.Caption(), "New Contact at Kingsway Industrial");
  // The contact's own check refuses a nameless one, and nothing is moved or stored by that
  // attempt.
  EXPECT_EQ(SaveRefusal(contact), "Field 'Contact Name' must have a value");
  contact.Header().FieldByName("LastName").SetAsString("Abbott");
  EXPECT_EQ(contact.Caption(), "Abbott at Kingsway Industrial");
  EXPECT_EQ(SaveRefusal(contact), "");
  for (CustomerWindow* window : {&first, &second}) {
    EXPECT_EQ(window->contacts->Contacts().FieldByName("LastName").AsString(), "Abbott") << window->Name();
  }
  // The other window still stands on its own customer's contact, and the list below on the
  // customer it was opened at.
  EXPECT_EQ(other.contacts->Contacts().FieldByName("LastName").AsString(), "Vogel");
  EXPECT_EQ(list.Table().FieldByName("CustomerID").AsInteger(), 10000);
  // The fixture's three contacts and the new one: the refused save left no row.
  EXPECT_EQ(Rows("CContact", {"CustomerID", "LastName"}).size(), 4u);
}

TEST_F(CustomerWindowTest, EachPageIsDrawnOffscreen) {
  CustomerWindow& entry = Edit(10000);
  // The names are in the order of the Page enum, as the loop uses one index for both the page and
  // its file.
  const char* files[] = {"customer_address.png", "customer_ship_to.png",  "customer_terms.png",
                         "customer_sales.png",   "customer_contacts.png", "customer_notes.png"};
  for (int page = 0; page < 6; ++page) {
    entry.pages->SetActivePageIndex(page);
    // Lets the pending layout and paint events run, so that the picture shows the page just
    // chosen.
    QApplication::processEvents();
    ASSERT_TRUE(entry.grab().toImage().save(files[page]));
    // A rough lower limit on the file size, which catches a picture with next to nothing in it but
    // does not compare the drawing itself.
    EXPECT_GT(QFileInfo(files[page]).size(), 2000) << files[page];
  }
  kit_testing::ExpectColumnsShownWhole(entry.contacts->Grid(), "customer contacts");
}

}  // namespace
}  // namespace kestal::customers_testing
