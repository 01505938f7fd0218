// The contact window and the contacts page offscreen, with scripted answers, over a scratch
// company: owner windows of the test's own on the vendor table, the contacts in its contact table.
#include "app/kit/parties/contact_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QTest>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using kit_testing::ShownBy;

using platform::mrCancel;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

// A vendor's tables under names of the test's own. The words differ from the table names on
// purpose: `owner_word` must turn up in the "New owner must be saved" question, and `owner_form`
// must match "frmOwner" and "frmOwner_1" but not "frmOwners".
const ContactNames kOwnerContacts{.form = "frmOwnerContact",
                                  .caption = "Owner Contact",
                                  .table = "VContact",
                                  .owner_key = "VendorID",
                                  .owner_name = "VendorName",
                                  .owner_form = "frmOwner",
                                  .order = "VendorIDFullName",
                                  .owner_word = "owner"};

// An owner's window as a module builds one: its name, its web page, its contacts on a page.
class OwnerWindow : public EntryWindow {
 public:
  // The base takes the address of Fields() before this class has any members of its own, so the
  // list has to be static.
  explicit OwnerWindow(ApplicationContext& context, std::string_view form = "frmOwner")
      : EntryWindow(context, form, "Owner", "Vendor", &Fields()) {
    auto* pages = new platform::PageControl(this);
    auto* form_layout = new QFormLayout(pages->AddPage("Address"));
    AddField(form_layout, "Name:", "VendorName");
    AddField(form_layout, "Web Page:", "WebPage");
    // The second page added, hence index 1 where the Enter test turns to it.
    contacts = new ContactsPage(*this, kOwnerContacts, pages->AddPage("Contacts"));
    ContentLayout()->addWidget(pages);
    AddOkCancelRow();
    SetKey("VendorID", nullptr, "Owner no. already exists");
    // No control is given to focus; "Name" is the word quoted in "Field 'Name' must have a value".
    AddRequired(nullptr, "VendorName", "Name");
    // A fixed key clear of the fixture's vendors 1 and 2. A second new owner saved in the same
    // company would collide with 77, so a test can save one at most.
    HeaderEvents().OnNewRecord.Add([](platform::TDataSet& owner) { owner.FieldByName("VendorID").SetAsInteger(77); });
  }
  static const FieldList& Fields() {
    static const FieldList fields{"Vendor", {WebPageField("WebPage", "Web Page")}};
    return fields;
  }
  ContactsPage* contacts = nullptr;
};

// Gives each test two vendors and three contacts chosen for their gaps: 5 has both names, a phone
// and a mail address, 6 has a last name alone, and 7 belongs to the other vendor with a first name
// alone. Tests count on these rows, so adding one changes their expected totals.
class ContactWindowTest : public kit_testing::KitTest {
 protected:
  ContactWindowTest() {
    AddRow("Vendor", {{"VendorID", 1}, {"VendorNo", "1001"}, {"VendorName", "Acme"}});
    AddRow("Vendor", {{"VendorID", 2}, {"VendorNo", "1002"}, {"VendorName", "Brill"}});
    AddRow("VContact", {{"VendorID", 1},
                        {"ContactID", 5},
                        {"FirstName", "Ann"},
                        {"LastName", "Smith"},
                        {"BusinessPhone", "555-0100"},
                        {"EMail", "ann@acme.example"}});
    AddRow("VContact", {{"VendorID", 1}, {"ContactID", 6}, {"LastName", "Zed"}});
    AddRow("VContact", {{"VendorID", 2}, {"ContactID", 7}, {"FirstName", "Bob"}});
    // New and Edit make the contact window through the registry, so it must be registered and
    // reachable from the context before a test calls them.
    RegisterContactWindow(windows_, kOwnerContacts);
    context_->windows = &windows_;
  }
  // Runs in the destructor's body, so the windows are gone before `windows_`, which the context
  // points to, is destroyed.
  ~ContactWindowTest() override { FreeWindows(); }

  // An owner's window on `vendor_id`, shown with its contacts read.
  OwnerWindow& Owner(int vendor_id, std::string_view form = "frmOwner") {
    // Windows made under the same `form` while one is open get a numbered name, such as
    // "frmOwner_1" for the second.
    auto& owner = platform::Application::Instance().CreateForm<OwnerWindow>(*context_, form);
    EXPECT_TRUE(owner.LocateKey(platform::Variant(vendor_id)));
    owner.Show();
    // Read here directly, so a test need not turn to the Contacts page first.
    owner.contacts->ReadContacts();
    return owner;
  }
  static std::string OnContact(const OwnerWindow& owner) {
    return owner.contacts->Contacts().FieldByName("FullName").AsString();
  }
  static void Activate(platform::Form& window) {
    // Qt gives keyboard focus only within the active window, so tests that type or check the focus
    // call this first; the events are run so that the change has taken effect on return.
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
  }
  // Types `text` into `edit` and leaves it for `next`, which writes it into its field.
  static void Type(QWidget* edit, const char* text, QWidget* next) {
    // Needs the window of `edit` to be active. `next` must be another control, since it is the
    // loss of focus that hands the text over.
    edit->setFocus();
    QTest::keyClicks(edit, text);
    next->setFocus();
  }

  WindowRegistry windows_;
};

TEST(ContactNameTest, TheFullNameJoinsWhatIsThere) {
  EXPECT_EQ(ContactFullName("Ann", "Smith"), "Ann Smith");
  EXPECT_EQ(ContactFullName("", "Smith"), "Smith");
  EXPECT_EQ(ContactFullName("Ann", ""), "Ann");
  EXPECT_EQ(ContactFullName("", ""), "");
}

// A saved contact is shown at once in every open window of its owner, and in no other.
TEST_F(ContactWindowTest, ASavedContactMovesEveryWindowOfItsOwnerOntoIt) {
  OwnerWindow& first = Owner(1);
  OwnerWindow& second = Owner(1);
  OwnerWindow& other = Owner(2);
  // Shows the same vendor as `first`, and its name begins with "frmOwner" too, so a bare prefix
  // match would wrongly move it.
  OwnerWindow& list_named = Owner(1, "frmOwners");
  EXPECT_EQ(second.Name(), "frmOwner_1");
  // By last name, Ann Smith comes before Zed, so all three start on her and a later move to Jones
  // can be told from standing still.
  for (OwnerWindow* owner : {&first, &second, &list_named}) owner->contacts->Contacts().First();

  // The owner is already saved, so New asks nothing and no answer is scripted.
  ShownBy({}, [&] { first.contacts->New(); });
  ContactWindow& contact = *first.contacts->LastContactWindow();
  Activate(contact);
  EXPECT_EQ(contact.Caption(), "New Contact at Acme");
  EXPECT_EQ(ShownBy({mrOk}, [&] { contact.Save(); }),
            std::vector<std::string>{"Field 'Contact Name' must have a value"});
  EXPECT_EQ(QApplication::focusWidget(), contact.editFirstName);
  // The caption checked next follows the field, not the keystrokes, so the last name must be left
  // before it can change.
  Type(contact.editLastName, "Jones", contact.editJobTitle);
  EXPECT_EQ(contact.Caption(), "Jones at Acme") << "no blank before a last name alone";
  EXPECT_TRUE(contact.Save());
  EXPECT_EQ(OnContact(first), "Jones");
  EXPECT_EQ(OnContact(second), "Jones");
  EXPECT_EQ(OnContact(list_named), "Ann Smith") << "not a window of an owner";
  EXPECT_EQ(OnContact(other), "Bob");
  // Three fixture rows and Jones: the refused save before left no row behind.
  EXPECT_EQ(Rows("VContact", {"VendorID", "LastName"}).size(), 4u);

  // Unchanged, OK saves and moves nothing.
  ASSERT_TRUE(first.contacts->Contacts().Locate("ContactID", platform::Variant(5), {}));
  // The two windows stand on different contacts, so if the unchanged save of Zed moved the owners,
  // `first` would leave Ann Smith.
  ASSERT_TRUE(second.contacts->Contacts().Locate("ContactID", platform::Variant(6), {}));
  ShownBy({}, [&] { second.contacts->Edit(); });
  ContactWindow& unchanged = *second.contacts->LastContactWindow();
  EXPECT_EQ(unchanged.Caption(), "Zed at Acme");
  EXPECT_TRUE(unchanged.Save());
  EXPECT_EQ(OnContact(first), "Ann Smith");
}

// Each dial button is enabled while its number is there and dials it for the contact; the mail
// button opens a mail message to the address.
TEST_F(ContactWindowTest, DialAndMailButtonsFollowTheirFields) {
  OwnerWindow& owner = Owner(1);
  ASSERT_TRUE(owner.contacts->Contacts().Locate("ContactID", platform::Variant(5), {}));
  ShownBy({}, [&] { owner.contacts->Edit(); });
  ContactWindow& contact = *owner.contacts->LastContactWindow();
  Activate(contact);
  EXPECT_EQ(contact.Caption(), "Ann Smith at Acme");
  EXPECT_TRUE(contact.btnBusinessPhone->isEnabled());
  EXPECT_FALSE(contact.btnBusinessPhone2->isEnabled());
  EXPECT_FALSE(contact.btnCellular->isEnabled());
  EXPECT_TRUE(contact.btnEmail->isEnabled());
  // Typed but not saved: the button must follow the edited field, not the stored row.
  Type(contact.editCellular, "555-0199", contact.editPager);
  EXPECT_TRUE(contact.btnCellular->isEnabled());
  contact.btnBusinessPhone->click();
  contact.btnCellular->click();
  contact.btnEmail->click();
  // The first number comes from the stored row, the second from the edit still pending.
  EXPECT_EQ(context_->dialed, (std::vector<std::string>{"Ann Smith: 555-0100", "Ann Smith: 555-0199"}));
  EXPECT_EQ(context_->links_opened, std::vector<std::string>{"mailto:ann@acme.example"});
  QAction* wrap = contact.memoNotes->findChild<QAction*>("popWordWrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_TRUE(contact.memoNotes->WordWrap());
  wrap->setChecked(false);
  EXPECT_FALSE(contact.memoNotes->WordWrap());
  // The cellular number is still unsaved, so closing has a change to ask about; No is scripted as
  // the answer.
  ShownBy({mrNo}, [&] { contact.Close(); });
}

// The page: New on a new owner saves it first when asked; Edit on no contact is New; a contact
// deleted meanwhile opens nothing; Delete asks; Phone and E-Mail follow the contact's fields.
TEST_F(ContactWindowTest, TheContactsPageOpensDeletesAndDialsTheOwnersContacts) {
  auto& owner = platform::Application::Instance().CreateForm<OwnerWindow>(*context_);
  // A new owner, not yet posted, with key 77 and no name: the state in which New has to ask first.
  owner.Insert();
  owner.Show();
  owner.contacts->ReadContacts();
  const std::string question = "New owner must be saved before entering contacts...\rSave now?";
  EXPECT_EQ(ShownBy({mrNo}, [&] { owner.contacts->New(); }), std::vector<std::string>{question});
  EXPECT_EQ(owner.contacts->LastContactWindow(), nullptr);
  // With no contact to edit, Edit goes the way of New. Yes answers the question, and OK closes the
  // refusal that the missing name brings.
  EXPECT_EQ(ShownBy({mrYes, mrOk}, [&] { owner.contacts->Edit(); }),
            (std::vector<std::string>{question, "Field 'Name' must have a value"}))
      << "the owner's own checks refuse the save";
  owner.Header().FieldByName("VendorName").SetAsString("Cobalt");
  EXPECT_EQ(ShownBy({mrYes}, [&] { owner.contacts->Edit(); }), std::vector<std::string>{question});
  EXPECT_EQ(owner.Header().State(), platform::dsBrowse) << "saved, the window open";
  ContactWindow* made = owner.contacts->LastContactWindow();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Caption(), "New Contact at Cobalt");
  // The contact took the key the owner was saved under.
  EXPECT_EQ(made->Header().FieldByName("VendorID").AsInteger(), 77);
  Activate(*made);
  Type(made->editFirstName, "Cy", made->editLastName);
  ASSERT_TRUE(made->Save());
  EXPECT_EQ(OnContact(owner), "Cy");

  OwnerWindow& acme = Owner(1);
  platform::TDataSet& contacts = acme.contacts->Contacts();
  ASSERT_TRUE(contacts.Locate("ContactID", platform::Variant(5), {}));
  EXPECT_TRUE(acme.contacts->mnuPhone->isEnabled());
  EXPECT_TRUE(acme.contacts->mnuEMail->isEnabled());
  acme.contacts->mnuPhone->trigger();
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Ann Smith: 555-0100"});
  EXPECT_EQ(ShownBy({mrCancel}, [&] { acme.contacts->Delete(); }), std::vector<std::string>{"Delete 'Ann Smith'?"});
  // Three fixture rows and Cy: Cancel deleted nothing.
  EXPECT_EQ(RowCount("VContact"), 4);
  ASSERT_TRUE(contacts.Locate("ContactID", platform::Variant(6), {}));
  EXPECT_FALSE(acme.contacts->mnuPhone->isEnabled());
  EXPECT_FALSE(acme.contacts->mnuEMail->isEnabled());
  {
    // A second table on the same rows plays the other user. The page's own table still stands on
    // contact 6 when Edit is called.
    auto other_copy = OpenTable("VContact");
    ASSERT_TRUE(other_copy->Locate("ContactID", platform::Variant(6), {}));
    other_copy->Delete();
  }
  EXPECT_EQ(ShownBy({}, [&] { acme.contacts->Edit(); }), std::vector<std::string>{});
  EXPECT_EQ(acme.contacts->Contacts().RecordCount(), 1) << "read anew";
  // The unshown window goes only once pending messages are run; after that the page's QPointer to
  // it reads null.
  platform::Application::ProcessMessages();
  EXPECT_EQ(acme.contacts->LastContactWindow(), nullptr) << "made and let go unshown";
  // Zed is gone, so Ann Smith is the one contact left for the grid to stand on.
  EXPECT_EQ(ShownBy({mrOk}, [&] { acme.contacts->Delete(); }), std::vector<std::string>{"Delete 'Ann Smith'?"});
  EXPECT_EQ(Rows("VContact", {"ContactID"}).size(), 2u) << "Bob's and Cy's";
}

// Enter on the contacts, the main one or the keypad's, opens the contact the list stands on, as
// Edit does; held with Shift or Ctrl it opens nothing.
TEST_F(ContactWindowTest, EnterOnTheContactsOpensTheContactTheyStandOn) {
  OwnerWindow& acme = Owner(1);
  // The grid can take the focus only while its page is showing.
  acme.findChild<platform::PageControl*>()->SetActivePageIndex(1);
  Activate(acme);
  // Qt marks the keypad's Enter with KeypadModifier, so the grid must ignore that flag while still
  // heeding Shift and Ctrl, also when they come together with it.
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  } presses[] = {{"Return", Qt::Key_Return, Qt::NoModifier, true},
                 {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
                 {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
                 {"Shift+keypad Enter", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false},
                 {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false},
                 {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.what);
    ASSERT_TRUE(acme.contacts->Contacts().Locate("ContactID", platform::Variant(6), {}));
    acme.contacts->Grid().setFocus();
    QApplication::processEvents();
    // Sent to whichever widget holds the focus, as a real key press would be, since that may be a
    // part inside the grid.
    QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
    ContactWindow* opened = acme.contacts->LastContactWindow();
    if (!press.opens) {
      // Null proves that nothing opened only because the presses that do open a window release it
      // and run the messages below.
      EXPECT_EQ(opened, nullptr);
      continue;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Caption(), "Zed at Acme");
    opened->Release();
    platform::Application::ProcessMessages();
    // The contact window had taken the activation; without this the next setFocus on the grid
    // would not take hold.
    Activate(acme);
  }
}

// A web page is stored without a leading scheme, in any case, and at most 30 characters.
TEST_F(ContactWindowTest, AWebPageIsStoredWithoutItsSchemeAndCut) {
  auto table = Table("Vendor");
  ReadTables read(*context_);
  ApplyFieldList(*table, &OwnerWindow::Fields(), *context_, read);
  table->Open();
  ASSERT_TRUE(table->Locate("VendorID", platform::Variant(1), {}));
  // The scheme goes first and the cut follows: the long address keeps 26 letters and "0123", 30
  // characters, where cutting first would leave 23. The cases share one row, so the empty one also
  // shows that an earlier value is cleared to null.
  const std::pair<const char*, const char*> cases[] = {
      {"www.acme.example", "www.acme.example"},
      {"http://www.acme.example", "www.acme.example"},
      {"HTTPS://shop.acme.example/x", "shop.acme.example/x"},
      {"go to http://acme.example", "go to http://acme.example"},
      {"http://abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123"},
      {"", "<null>"},
  };
  for (const auto& [typed, stored] : cases) {
    SCOPED_TRACE(typed);
    table->Edit();
    table->FieldByName("WebPage").SetText(typed);
    table->Post();
    const platform::TField& page = table->FieldByName("WebPage");
    EXPECT_EQ(page.IsNull() ? std::string("<null>") : page.AsString(), stored);
  }
}

}  // namespace
}  // namespace kestal
