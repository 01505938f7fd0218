// The people at a vendor or a customer: the contact window, which enters or changes one of them,
// and the contacts page of the owner's window, which lists, opens, deletes and dials them. The
// two owners differ only by names (ContactNames).
//
// A contact has a first and a last name (one of them at least), a job title, five phone numbers
// (two business numbers with their extensions, home, cellular, pager), a fax number, a mail
// address and notes. Its full name ("FullName", calculated) is the first name, a blank and the
// last name when it has both, else whichever it has.
//
// The contact window ("Vendor Contact"): a "General" page (focus on the first name) and a
// "Notes" page. Its caption is the full name + " at " + the owner's name, or "New Contact at " +
// the owner's name while a new contact has no name yet. Each dial button (not the fax) and the
// mail button are enabled only while their number or address is not empty; they dial with the
// full name, or open a mail message (app/kit/outside_links.h). A contact with neither name is
// refused with "Field 'Contact Name' must have a value" (the first name focused). OK saves and
// then, only when something was saved, moves the contacts page of every open window of the same
// owner ("frmVendor", "frmVendor_1" ...; other owners and the owners' list are left alone) onto
// the saved contact; a window that cannot is skipped.
//
// The contacts page: the owner's contacts (a detail of the owner's record, in the order of last
// and first name) in a grid with "Last Name", "First Name", "Job Title" and "Phone", the buttons
// "&New", "&Edit" and "&Delete", and a pop-up menu with New, Edit, Delete, Phone and E-Mail
// (those two enabled only while the contact has a business phone or a mail address). New on a
// new owner asks "New vendor must be saved before entering contacts...\rSave now?" and saves
// the owner first (its checks and its "already exists" refusal as OK's); No ends it silently.
// Edit on no contact is New; Edit of a contact another user deleted meanwhile reads the grid
// anew and opens nothing. Delete asks "Delete '<full name>'?" (OK and Cancel). Enter and a
// double-click in the grid run Edit.
#pragma once

#include <QFormLayout>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/menus.h"
#include "platform/ui/range_controls.h"

namespace kestal {

// What names the contacts of one kind of owner.
struct ContactNames {
  std::string form;        // the contact window: "frmVContact"
  std::string caption;     // "Vendor Contact"
  std::string table;       // "VContact"
  std::string owner_key;   // the owner's key, in both tables: "VendorID"
  std::string owner_name;  // the owner's field the captions show: "VendorName"
  std::string owner_form;  // the owner's window: "frmVendor" (its copies "frmVendor_<n>")
  std::string order;       // the index the page lists them in: "VendorIDFullName"
  std::string owner_word;  // in the question before a new owner is saved: "vendor"
};

// "First Last" when both are set, else whichever is set.
std::string ContactFullName(std::string_view first_name, std::string_view last_name);

// The fields of the contact table `table`: the calculated "FullName" and the labels.
const FieldList& ContactFields(const std::string& table);

// A person's name as the contact and salesman windows show it: "First Name:" and "Last:" in a
// "Name" group, then "Job Title:", added to `form` of `window`.
struct PersonNameEdits {
  platform::DBEdit* first_name = nullptr;
  platform::DBEdit* last_name = nullptr;
  platform::DBEdit* job_title = nullptr;
};
PersonNameEdits AddPersonName(EntryWindow& window, QFormLayout* form);

// A Notes page on `pages` with the memo of the field `field` and its pop-up "Word Wrap" (ticked at
// first: wrapped with a vertical scroll bar; unticked: unwrapped with both).
platform::DBMemo* AddNotesPage(EntryWindow& window, platform::PageControl& pages, std::string_view field = "Notes");

class ContactWindow : public EntryWindow {
  Q_OBJECT

 public:
  ContactWindow(ApplicationContext& context, const ContactNames& names);

  // The owner: its key, which a new contact takes, and its name for the caption.
  void SetOwner(int32_t owner_id, std::string owner_name);
  void SetOwnerName(std::string owner_name);
  const ContactNames& Names() const { return names_; }

  enum Page { kGeneral = 0, kNotes = 1 };
  platform::PageControl* pages = nullptr;
  platform::DBEdit* editFirstName = nullptr;
  platform::DBEdit* editLastName = nullptr;
  platform::DBEdit* editJobTitle = nullptr;
  platform::DBEdit* editBusinessPhone = nullptr;
  platform::DBEdit* editBusinessPhoneExt = nullptr;
  platform::DBEdit* editBusinessPhone2 = nullptr;
  platform::DBEdit* editBusinessPhone2Ext = nullptr;
  platform::DBEdit* editFax = nullptr;
  platform::DBEdit* editCellular = nullptr;
  platform::DBEdit* editPager = nullptr;
  platform::DBEdit* editHomePhone = nullptr;
  platform::DBEdit* editEMail = nullptr;
  platform::SpeedButton* btnBusinessPhone = nullptr;
  platform::SpeedButton* btnBusinessPhone2 = nullptr;
  platform::SpeedButton* btnCellular = nullptr;
  platform::SpeedButton* btnPager = nullptr;
  platform::SpeedButton* btnHomePhone = nullptr;
  platform::SpeedButton* btnEmail = nullptr;
  platform::DBMemo* memoNotes = nullptr;

 private:
  platform::SpeedButton* DialButton(QWidget* parent, const char* name, const char* field);
  void ShowState();
  void ShowSavedInOwners();

  ContactNames names_;
  int32_t owner_id_ = 0;
  std::string owner_name_;
  bool posted_ = false;  // the OK being run posted the contact
};

class ContactsPage : public QWidget {
  Q_OBJECT

 public:
  // The contacts of the record `owner` stands on, filling `parent` (a page of its).
  ContactsPage(EntryWindow& owner, const ContactNames& names, QWidget* parent);
  ~ContactsPage() override;

  cairn::TCairnTable& Contacts() const { return *contacts_; }
  platform::DBGrid& Grid() const { return *grid_; }
  // The owner's key (0 while it has none).
  int32_t OwnerKey() const;

  // Opens the contacts when they are not, and reads them anew unless the session detects changes
  // strictly: when the page is shown.
  void ReadContacts();
  void New();
  void Edit();
  void Delete();
  void Phone();
  void Mail();
  // Moves the grid onto the contact `contact_id` (read anew first); false when it is not there.
  bool ShowContact(const platform::Variant& contact_id);
  // The contact window New or Edit made last (nullptr when none, or it is gone).
  ContactWindow* LastContactWindow() const;

  platform::Button* btnNew = nullptr;
  platform::Button* btnEdit = nullptr;
  platform::Button* btnDelete = nullptr;
  platform::PopupMenu* popup = nullptr;
  platform::MenuItem* mnuPhone = nullptr;
  platform::MenuItem* mnuEMail = nullptr;

 private:
  ContactWindow& MakeContactWindow();
  bool HasContact() const;
  void ShowState();

  EntryWindow& owner_;
  ContactNames names_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> contacts_;
  platform::TDataSource source_;
  std::unique_ptr<DataSourceEvents> source_events_;
  platform::DBGrid* grid_ = nullptr;
  QPointer<ContactWindow> last_;
};

// Registers the contact window of `names` (an entry window).
void RegisterContactWindow(WindowRegistry& windows, const ContactNames& names);

}  // namespace kestal
