// The vendor window and its numbering offscreen, with scripted answers, over a scratch company;
// another copy of the program holding the vendor control row in a child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/table_holder_test_support.h"
#include "app/kit/parties/contact_window.h"
#include "app/payables/vendors/vendor_numbers.h"
#include "app/payables/vendors/vendors_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/qt_environment_test_support.h"
#include "platform/ui/ui_test_support.h"
#include "testing/child_process.h"

namespace kestal::vendors_testing {
namespace {

using platform::mrCancel;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

// A compound control such as a combo box may pass the focus to a child widget, so a focused
// descendant counts too. With no focused widget at all the answer is false.
bool FocusIn(const QWidget* control) {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == control || control->isAncestorOf(focus));
}

using VendorWindowTest = VendorsTest;

// Numbers restart at 1001 outside 1001..10,000,000; keys start at 10000 when never drawn; both
// counters move on, also for a vendor then cancelled.
TEST_F(VendorWindowTest, NewVendorsAreNumberedFromTheControlRow) {
  // The `next_` values are put in the control row beforehand, the `drawn_` values are what the new
  // vendor gets, and the `left_` values are what the row holds afterwards.
  struct Case {
    int next_no, next_id;
    std::string drawn_no;
    int drawn_id;
    std::string left_no, left_id;
  };
  // The cases sit on the edges of the range. 1000 is just too low and 10,000,001 just too high, so
  // both draw 1001 and leave 1002. 10,000,000 is still drawn and leaves 10,000,001, from which the
  // next draw would restart. The key has no such range: 12345 is drawn as it stands even when the
  // number restarts.
  const Case cases[] = {
      {0, 0, "1001", 10000, "1002", "10001"},
      {1000, 10000, "1001", 10000, "1002", "10001"},
      {10'000'001, 12345, "1001", 12345, "1002", "12346"},
      {10'000'000, 10004, "10000000", 10004, "10000001", "10005"},
      {2500, 10004, "2500", 10004, "2501", "10005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_no);
    {
      // The inner block closes this table before New() runs, since the draw has to open it
      // exclusively.
      auto control = OpenTable("VendCtl");
      control->Edit();
      control->FieldByName("NextVendorNo").SetAsInteger(c.next_no);
      control->FieldByName("NextVendorID").SetAsInteger(c.next_id);
      control->Post();
    }
    VendorWindow& entry = New();
    EXPECT_EQ(entry.editVendorNo->Text(), c.drawn_no);
    EXPECT_EQ(entry.Header().FieldByName("VendorID").AsInteger(), c.drawn_id);
    EXPECT_EQ(
        Rows("VendCtl", {"NextVendorNo", "NextVendorID"}),
        (std::vector<kit_testing::ScratchCompany::Row>{{{"NextVendorNo", c.left_no}, {"NextVendorID", c.left_id}}}));
    // With no scripted answers and an empty list expected, a question about unsaved changes would
    // fail the test.
    EXPECT_EQ(ShownBy({}, [&] { entry.Close(); }), std::vector<std::string>{})
        << "an untouched new vendor goes silently";
  }
  // The three are the vendors the scratch company starts with; five windows were opened and closed
  // without adding a row.
  EXPECT_EQ(RowCount("Vendor"), 3) << "none was saved";
}

// While another copy holds the control row through every attempt, no vendor is started: the
// message, and no window.
TEST_F(VendorWindowTest, AControlRowHeldElsewhereStartsNoVendor) {
  // Taken before the list asks for a new vendor, so that every attempt of the draw meets a held
  // table.
  kit_testing::TableHolder holder(CompanyFolder(), "VendCtl", kit_testing::Holding::kExclusive, folder());
  VendorsList& list = List();
  // Counted after the list is open, so the list is part of the number and only a leftover vendor
  // window could raise it.
  const size_t windows = platform::Application::Instance().Forms().size();
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.New(); }), std::vector<std::string>{kVendorControlBusy});
  // Lets pending messages run first, so that a window whose removal was queued is gone before the
  // forms are counted again.
  platform::Application::ProcessMessages();
  EXPECT_EQ(platform::Application::Instance().Forms().size(), windows) << "the window made went with it";
  EXPECT_FALSE(WindowOpen(kVendorForm));
  // The exclusive hold has to end before the control row can be read below.
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(Rows("VendCtl", {"NextVendorNo"}).at(0).at("NextVendorNo"), "1004") << "nothing drawn";
  VendorWindow& entry = New();
  EXPECT_EQ(entry.editVendorNo->Text(), "1004") << "drawn once the row is free";
}

// A new vendor takes the company's currency and is not suspended; each save is refused by the
// first check that fails, on the page of the control it focuses; each case mends the one before.
TEST_F(VendorWindowTest, SavingChecksInOrderEachOnItsPageAndControl) {
  // The number drawn here is 1004 and the key 10004, as the control row of the scratch company
  // stands; the last case and the stored values below rely on both.
  VendorWindow& entry = New();
  EXPECT_EQ(entry.Caption(), "New Vendor");
  EXPECT_EQ(entry.pages->ActivePageIndex(), VendorWindow::kAddress);
  EXPECT_TRUE(FocusIn(entry.editVendorNo));
  EXPECT_EQ(entry.cboCurrency->Text(), "Canadian Dollar");
  EXPECT_FALSE(entry.chkSuspended->isChecked());
  platform::TDataSet& vendor = entry.Header();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
    QWidget* control;
    VendorWindow::Page page;
  };
  // Each step gets one check further. Once the number is back, the missing name is refused; a null
  // currency and currency 0 stop at the same check; 9 is a set key but matches no currency.
  // Currency 2 exists, which brings out that number 1002 belongs to another vendor, and 1004
  // finally passes.
  const Case cases[] = {
      {"no number", [&] { vendor.FieldByName("VendorNo").SetAsString(""); }, "Field 'Vendor no.' must have a value",
       entry.editVendorNo, VendorWindow::kAddress},
      {"no name", [&] { vendor.FieldByName("VendorNo").SetAsString("1002"); }, "Field 'Vendor Name' must have a value",
       entry.editVendorName, VendorWindow::kAddress},
      {"no currency",
       [&] {
         vendor.FieldByName("VendorName").SetAsString("Delta Metals");
         // Clearing raises no message here although an existing vendor with invoices would be
         // refused, because the record is still being inserted.
         vendor.FieldByName("CurrencyID").Clear();
       },
       "Field 'Currency' must have a value", entry.cboCurrency, VendorWindow::kTerms},
      {"currency 0", [&] { vendor.FieldByName("CurrencyID").SetAsInteger(0); }, "Field 'Currency' must have a value",
       entry.cboCurrency, VendorWindow::kTerms},
      {"currency gone", [&] { vendor.FieldByName("CurrencyID").SetAsInteger(9); }, "Currency no longer exists",
       entry.cboCurrency, VendorWindow::kTerms},
      {"another vendor's number", [&] { vendor.FieldByName("CurrencyID").SetAsInteger(2); },
       "Vendor no. already exists", entry.editVendorNo, VendorWindow::kAddress},
      {"a number of its own", [&] { vendor.FieldByName("VendorNo").SetAsString("1004"); }, "", nullptr,
       VendorWindow::kAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Starting from the Notes page with the focus in the memo shows that the refusal itself turns
    // the page and moves the focus, also when two cases in a row end on the same control.
    entry.pages->SetActivePageIndex(VendorWindow::kNotes);
    entry.memoNotes->setFocus();
    EXPECT_EQ(SaveRefusal(entry), c.message);
    // The last case saves, and the checks below hold only for a refused vendor that is still being
    // inserted.
    if (c.message.empty()) break;
    EXPECT_EQ(entry.pages->ActivePageIndex(), c.page);
    EXPECT_TRUE(FocusIn(c.control)) << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_EQ(vendor.State(), platform::dsInsert) << "the vendor stays as typed";
  }
  EXPECT_EQ(Stored(10004, "VendorName"), "Delta Metals");
  EXPECT_EQ(Stored(10004, "Suspended"), "False");
  EXPECT_EQ(List().Table().FieldByName("VendorID").AsInteger(), 10004) << "the list shows the saved vendor";
}

// An existing vendor keeps its currency while an invoice names it (changing and clearing alike);
// one without invoices and a new one change it freely.
TEST_F(VendorWindowTest, TheCurrencyStaysWhileInvoicesNameTheVendor) {
  // The invoice gives vendor 10001 a reference, while 10003 stays without one for the second half
  // of the test.
  AddRow("APInv", {{"APInvoiceID", 1}, {"VendorID", 10001}, {"Posted", true}});
  const std::string refusal = "Currency cannot be changed... \rInvoice(s) already exist";
  VendorWindow& acme = Edit(10001);
  platform::TField& currency = acme.Header().FieldByName("CurrencyID");
  // This goes through the combo box and the next attempt straight to the field, so the rule is
  // shown to hold on both ways in.
  EXPECT_EQ(ShownBy({mrOk}, [&] { acme.cboCurrency->SetKeyValue(platform::Variant(2)); }),
            std::vector<std::string>{refusal});
  EXPECT_EQ(ShownBy({mrOk}, [&] { currency.Clear(); }), std::vector<std::string>{refusal});
  EXPECT_EQ(currency.AsInteger(), 1) << "the old currency stays";
  // The edits are dropped first because Close() is called here without any scripted answer to a
  // question.
  acme.CancelEdits();
  acme.Close();

  VendorWindow& cobalt = Edit(10003);
  EXPECT_EQ(ShownBy({}, [&] { cobalt.cboCurrency->SetKeyValue(platform::Variant(2)); }), std::vector<std::string>{});
  EXPECT_EQ(SaveRefusal(cobalt), "");
  EXPECT_EQ(Stored(10003, "CurrencyID"), "2");

  // The vendor does not exist yet. A search would find this invoice under key 10004, so the free
  // change below proves that a record being inserted is not searched for at all.
  AddRow("APInv", {{"APInvoiceID", 2}, {"VendorID", 10004}});  // an invoice naming the next key
  VendorWindow& fresh = New();
  EXPECT_EQ(fresh.Header().FieldByName("VendorID").AsInteger(), 10004);
  EXPECT_EQ(ShownBy({}, [&] { fresh.cboCurrency->SetKeyValue(platform::Variant(2)); }), std::vector<std::string>{})
      << "a new vendor changes it freely";
}

// The web page is kept without a leading scheme in any case (the box takes the field's 30
// characters); the buttons are enabled by their fields and hand their texts on checked.
TEST_F(VendorWindowTest, WebPageMailAndPhoneButtons) {
  VendorWindow& entry = Edit(10003);
  // Vendor 10003 starts without a phone, mail address or web page, so its three buttons are
  // disabled.
  EXPECT_FALSE(entry.btnPhone->isEnabled());
  EXPECT_FALSE(entry.btnEMail->isEnabled());
  EXPECT_FALSE(entry.btnWebPage->isEnabled());
  // The fourth text fills the box exactly: 7 characters of scheme and 23 of address make 30, and
  // 23 are kept. In the last one the scheme is not at the start, so it stays; its blank is what
  // the button refuses further down.
  const std::pair<const char*, const char*> pages[] = {
      {"www.cobalt.example", "www.cobalt.example"},
      {"http://www.cobalt.example", "www.cobalt.example"},
      {"HTTPS://shop.cobalt.example/p", "shop.cobalt.example/p"},
      {"Http://abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw"},
      {"see http://cobalt.example", "see http://cobalt.example"},
  };
  for (const auto& [typed, stored] : pages) {
    SCOPED_TRACE(typed);
    entry.editWebPage->setFocus();
    entry.editWebPage->selectAll();
    QTest::keyClick(entry.editWebPage, Qt::Key_Delete);
    QTest::keyClicks(entry.editWebPage, typed);
    // Moving the focus away hands the text of the box to the field, which is read next.
    entry.editPhone->setFocus();
    EXPECT_EQ(entry.Header().FieldByName("WebPage").AsString(), stored);
  }
  EXPECT_TRUE(entry.btnWebPage->isEnabled());
  EXPECT_EQ(ShownBy({mrOk}, [&] { entry.btnWebPage->click(); }).size(), 1u) << "a page with a blank is refused";
  EXPECT_TRUE(context_->links_opened.empty());
  entry.Header().FieldByName("WebPage").SetText("https://shop.cobalt.example/parts");
  entry.Header().FieldByName("EMail").SetAsString("sales@cobalt.example");
  entry.Header().FieldByName("Phone").SetAsString("555-0300");
  EXPECT_TRUE(entry.btnPhone->isEnabled());
  EXPECT_TRUE(entry.btnEMail->isEnabled());
  entry.btnWebPage->click();
  entry.btnEMail->click();
  entry.btnPhone->click();
  // The web button puts "http:" before the stored page and the mail button "mailto:" before the
  // address. The phone number is not a link and is recorded apart.
  EXPECT_EQ(context_->links_opened,
            (std::vector<std::string>{"http:shop.cobalt.example/parts", "mailto:sales@cobalt.example"}));
  // The name before the number comes from the dial_name function that the window gives its address
  // block.
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Cobalt Parts: 555-0300"});
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Stored(10003, "WebPage"), "shop.cobalt.example/parts");
}

// Text typed at the end of a field stays while the field's context menu opens (a right click) and
// closes with Escape, and OK saves it.
TEST_F(VendorWindowTest, TextTypedBeforeTheFieldsContextMenuOpenedIsSavedByOk) {
  VendorWindow& entry = Edit(10001);
  entry.editContact->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClicks(entry.editContact, "Ann");
  // Leaving the box and coming back puts "Ann" into the field, so that only the text typed next is
  // still pending when the menu opens.
  entry.editEMail->setFocus(Qt::TabFocusReason);
  entry.editContact->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Focus that arrives by Tab selects the whole text, and typing would replace it. End drops the
  // selection and puts the cursor after "Ann".
  QTest::keyClick(entry.editContact, Qt::Key_End);
  QTest::keyClicks(entry.editContact, " V14");
  ASSERT_TRUE(platform::ui_testing::OpenAndEscapeContextMenu(entry.editContact));
  EXPECT_EQ(entry.editContact->Text(), "Ann V14");
  platform::Button* ok = nullptr;
  // The window has no member for its OK button, so it is found by its caption, accelerator sign
  // included.
  for (platform::Button* button : entry.findChildren<platform::Button*>()) {
    if (button->Caption() == "&OK") ok = button;
  }
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ShownBy({}, [&] { ok->click(); }), std::vector<std::string>{});
  // Gives the window time to finish closing before it is looked for.
  platform::Application::ProcessMessages();
  EXPECT_FALSE(WindowOpen(kVendorForm)) << "OK closed the window";
  EXPECT_EQ(Stored(10001, "Contact"), "Ann V14");
}

// A contact saved from one vendor window shows at once in both windows open on that vendor; a
// window of another vendor and the vendor list are left alone. A new vendor is saved first.
TEST_F(VendorWindowTest, AContactSavedShowsInEveryWindowOfItsVendor) {
  VendorWindow& first = Edit(10001);
  VendorWindow& second = Edit(10001);
  VendorWindow& other = Edit(10003);
  EXPECT_EQ(second.Name(), "frmVendor_1");
  // Turning to the page is what makes each window read its contacts; without it the grids checked
  // below would not be filled.
  for (VendorWindow* window : {&first, &second, &other}) window->pages->SetActivePageIndex(VendorWindow::kContacts);
  EXPECT_EQ(first.contacts->Grid().CellText(0, 0), "Smith");
  // The contact is started from the second window, so the first can show it only by being told of
  // the save.
  ShownBy({}, [&] { second.contacts->New(); });
  ContactWindow& contact = *second.contacts->LastContactWindow();
  EXPECT_EQ(contact.Caption(), "New Contact at Acme Supply");
  EXPECT_EQ(contact.Name(), kVendorContactForm);
  contact.Header().FieldByName("FirstName").SetAsString("Bea");
  contact.Header().FieldByName("LastName").SetAsString("Jones");
  // The caption follows the names as they are set, before anything is saved.
  EXPECT_EQ(contact.Caption(), "Bea Jones at Acme Supply");
  ASSERT_TRUE(contact.Save());
  // Both windows must stand on the new contact, not merely list it, since the current record is
  // the one read here.
  for (VendorWindow* window : {&first, &second}) {
    EXPECT_EQ(window->contacts->Contacts().FieldByName("FullName").AsString(), "Bea Jones");
  }
  EXPECT_EQ(other.contacts->Contacts().RecordCount(), 0);

  VendorWindow& fresh = New();
  // The name is the only required value a new vendor lacks: its number, key and currency are
  // filled in at the start. Without it the save offered below would be refused.
  fresh.Header().FieldByName("VendorName").SetAsString("Echo Supply");
  fresh.pages->SetActivePageIndex(VendorWindow::kContacts);
  // Answering yes saves the vendor and then goes on to open the contact, which needs the key of a
  // stored vendor.
  EXPECT_EQ(ShownBy({mrYes}, [&] { fresh.contacts->New(); }),
            std::vector<std::string>{"New vendor must be saved before entering contacts...\rSave now?"});
  EXPECT_EQ(Stored(10004, "VendorName"), "Echo Supply");
  ContactWindow* echo = fresh.contacts->LastContactWindow();
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->Header().FieldByName("VendorID").AsInteger(), 10004);
  EXPECT_EQ(echo->Caption(), "New Contact at Echo Supply");
}

// Saves pictures of three pages and of a contact window, and checks that the contact grid shows
// its columns whole. A file of more than 2,000 bytes is taken as a sign that something was drawn.
TEST_F(VendorWindowTest, TheVendorWindowIsDrawnOffscreen) {
  VendorWindow& entry = Edit(10001);
  entry.pages->SetActivePageIndex(VendorWindow::kAddress);
  // Pending layout and paint events run before each picture, so that it shows the page just turned
  // to.
  QApplication::processEvents();
  ASSERT_TRUE(entry.grab().toImage().save("vendor_window.png"));
  entry.pages->SetActivePageIndex(VendorWindow::kContacts);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(entry.contacts->Grid(), "contact grid");
  ASSERT_TRUE(entry.grab().toImage().save("vendor_window_contacts.png"));
  entry.pages->SetActivePageIndex(VendorWindow::kTerms);
  QApplication::processEvents();
  ASSERT_TRUE(entry.grab().toImage().save("vendor_window_terms.png"));
  // Opens the contact on which the grid stands. The Contacts page was shown earlier in the test,
  // so its rows have been read by now.
  ShownBy({}, [&] { entry.contacts->Edit(); });
  ContactWindow& contact = *entry.contacts->LastContactWindow();
  ShowActive(contact);
  ASSERT_TRUE(contact.grab().toImage().save("vendor_contact.png"));
  for (const char* file : {"vendor_window.png", "vendor_window_contacts.png", "vendor_contact.png"}) {
    EXPECT_GT(QFileInfo(file).size(), 2000) << file;
  }
}

}  // namespace
}  // namespace kestal::vendors_testing
