/*
 * Edits the contacts of an owner record, such as a party, and lists them on a page of the owner's
 * window. ContactsPage holds a contacts table linked to the owner's header; New and Edit make a
 * ContactWindow through the registry, which works on a header of its own. For a new contact the
 * owner must be set before the insert, because the new record copies its key. After a save that
 * posted, the contact window looks through the open owner windows and has each page on the same
 * owner reread its list and move to the contact.
 */
#include "app/kit/parties/contact_window.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <map>
#include <stdexcept>
#include <utility>

#include "app/kit/controls/control_row.h"
#include "app/kit/controls/desktop_links.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {
namespace {

std::string Text(const platform::TDataSet& row, const char* field) { return row.FieldByName(field).AsString(); }

std::string FullNameOf(const platform::TDataSet& row) {
  return ContactFullName(Text(row, "FirstName"), Text(row, "LastName"));
}

}  // namespace

// The space goes in only between two names: "Ann" and "Lee" give "Ann Lee", "Ann" alone gives
// "Ann". Two empty names give an empty string, which the contact window takes as "no name yet".
std::string ContactFullName(std::string_view first_name, std::string_view last_name) {
  if (!first_name.empty() && !last_name.empty()) return std::string(first_name) + " " + std::string(last_name);
  return std::string(first_name) + std::string(last_name);
}

const FieldList& ContactFields(const std::string& table) {
  // One list per contact table, made at its first use and kept (tables hold on to it).
  static std::map<std::string, FieldList> lists;
  // References into a std::map stay valid as other tables are added, so a list handed out earlier
  // can be held on to.
  auto found = lists.find(table);
  if (found != lists.end()) return found->second;
  FieldList fields{
      table,
      {Labelled("LastName", "Last Name"), Labelled("FirstName", "First Name"), Labelled("JobTitle", "Job Title"),
       Labelled("BusinessPhone", "Phone"), Labelled("BusinessPhone2", "Business 2"), Labelled("EMail", "E-Mail"),
       Calculated("FullName", "Name", 60, [](platform::TDataSet& row, platform::TField& full_name) {
         full_name.SetAsString(FullNameOf(row));
       })}};
  return lists.emplace(table, std::move(fields)).first->second;
}

platform::DBMemo* AddNotesPage(EntryWindow& window, platform::PageControl& pages, std::string_view field) {
  QWidget* page = pages.AddPage("Notes");
  auto* memo = window.Bound(new platform::DBMemo(page), field);
  memo->setObjectName("memoNotes");
  memo->SetWordWrap(true);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* word_wrap = new QAction("Word Wrap", memo);
  word_wrap->setObjectName("popWordWrap");
  word_wrap->setCheckable(true);
  // Set before the handler is connected, so it does not fire here; the wrap and scroll bars set
  // above already match the checked state.
  word_wrap->setChecked(true);
  QObject::connect(word_wrap, &QAction::toggled, memo, [memo](bool wrap) {
    memo->SetWordWrap(wrap);
    // Wrapped text never runs past the right edge; without wrapping, long lines can only be
    // reached with the horizontal bar.
    memo->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  });
  memo->addAction(word_wrap);
  auto* column = new QVBoxLayout(page);
  column->addWidget(memo);
  return memo;
}

// The two names stand in a group box with a form layout of its own; the job title goes on `form`
// itself, below the group.
PersonNameEdits AddPersonName(EntryWindow& window, QFormLayout* form) {
  auto* group = new QGroupBox("Name", form->parentWidget());
  auto* names = new QFormLayout(group);
  PersonNameEdits edits;
  edits.first_name = window.AddField(names, "First Name:", "FirstName");
  edits.last_name = window.AddField(names, "Last:", "LastName");
  form->addRow(group);
  edits.job_title = window.AddField(form, "Job Title:", "JobTitle");
  return edits;
}

// ---- The contact window.

ContactWindow::ContactWindow(ApplicationContext& context, const ContactNames& names)
    : EntryWindow(context, names.form, names.caption, names.table, &ContactFields(names.table)), names_(names) {
  pages = new platform::PageControl(this);
  QWidget* general = pages->AddPage("General");
  auto* form = new QFormLayout(general);
  const PersonNameEdits person = AddPersonName(*this, form);
  editFirstName = person.first_name;
  editLastName = person.last_name;
  editJobTitle = person.job_title;

  // A number with its extension and its dial button.
  auto with_extension = [&](const char* label, platform::DBEdit*& number, const char* number_field,
                            platform::DBEdit*& extension, const char* extension_field, platform::SpeedButton*& dial,
                            const char* dial_name) {
    // The controls come in by reference, so each call fills the window's own members, which
    // ShowState uses later.
    number = BoundEdit(general, number_field);
    extension = BoundEdit(general, extension_field);
    // An extension is a few digits: room for ten characters.
    extension->setMaximumWidth(extension->fontMetrics().horizontalAdvance(QString(10, '0')) + 12);
    dial = DialButton(general, dial_name, number_field);
    auto* ext_label = new QLabel("Ext:", general);
    form->addRow(label, ControlRow(general, {number, ext_label, extension, dial}));
  };
  with_extension("Business 1:", editBusinessPhone, "BusinessPhone", editBusinessPhoneExt, "BusinessPhoneExt",
                 btnBusinessPhone, "btnBusinessPhone");
  with_extension("Business 2:", editBusinessPhone2, "BusinessPhone2", editBusinessPhone2Ext, "BusinessPhone2Ext",
                 btnBusinessPhone2, "btnBusinessPhone2");
  editFax = AddField(form, "Fax:", "Fax");
  auto with_dial = [&](const char* label, platform::DBEdit*& number, const char* number_field,
                       platform::SpeedButton*& dial, const char* dial_name) {
    number = BoundEdit(general, number_field);
    dial = DialButton(general, dial_name, number_field);
    form->addRow(label, ControlRow(general, {number, dial}));
  };
  with_dial("Cellular:", editCellular, "Cellular", btnCellular, "btnCellular");
  with_dial("Pager:", editPager, "Pager", btnPager, "btnPager");
  with_dial("Home:", editHomePhone, "HomePhone", btnHomePhone, "btnHomePhone");
  editEMail = BoundEdit(general, "EMail");
  btnEmail = new platform::SpeedButton("@", general);
  btnEmail->setObjectName("btnEmail");
  btnEmail->SetHint("Send e-mail");
  btnEmail->OnClick = [this] { SendMail(Context(), Header().FieldByName("EMail").AsString()); };
  form->addRow("E-Mail:", ControlRow(general, {editEMail, btnEmail}));
  memoNotes = AddNotesPage(*this, *pages);
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();

  SetKey(names_.owner_key + ";ContactID", editFirstName, {});
  // Reads `owner_id_` when the record is inserted, not now: SetOwner has to come before Insert, or
  // the contact goes to whatever owner was set last.
  HeaderEvents().OnNewRecord.Add(
      [this](platform::TDataSet& contact) { contact.FieldByName(names_.owner_key).SetAsInteger(owner_id_); });
  // One name is enough: the save is refused only when first and last name are both empty. The
  // General page is brought up first, as the user may be on the notes when saving.
  OnFirstChecks.Add([this] {
    if (FullNameOf(Header()).empty()) {
      pages->SetActivePageIndex(kGeneral);
      editFirstName->setFocus();
      throw std::runtime_error("Field 'Contact Name' must have a value");
    }
  });
  // A post only leaves a mark; the owner windows are told in OnSaved, once the save is through. A
  // save that posted nothing leaves the mark false and spares them the reread.
  HeaderEvents().AfterPost.Add([this](platform::TDataSet&) { posted_ = true; });
  OnSaved.Add([this](const platform::Variant&) {
    if (posted_) ShowSavedInOwners();
    posted_ = false;
  });
  // Caption and buttons follow both events: typed names and numbers through the first, a change
  // between browsing, editing and inserting through the second.
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowState(); });
  OnShow.Add([this] {
    pages->SetActivePageIndex(kGeneral);
    editFirstName->setFocus();
  });
  // ShowState uses all the dial and mail buttons, so it can run only after they are made.
  ShowState();
}

// The handler keeps the bare `field` pointer, so the text must live as long as the button; the
// constructor passes string literals. Name and number are read at the click.
platform::SpeedButton* ContactWindow::DialButton(QWidget* parent, const char* name, const char* field) {
  auto* button = new platform::SpeedButton("Dial", parent);
  button->setObjectName(name);
  button->SetHint("Dial");
  button->OnClick = [this, field] {
    DialPhone(Context(), FullNameOf(Header()), Header().FieldByName(field).AsString());
  };
  return button;
}

// The id takes effect at the next insert; a record already in the header keeps the owner key it
// has.
void ContactWindow::SetOwner(int32_t owner_id, std::string owner_name) {
  owner_id_ = owner_id;
  SetOwnerName(std::move(owner_name));
}

// Enough for an existing contact, whose record carries its owner key; only the caption needs the
// name.
void ContactWindow::SetOwnerName(std::string owner_name) {
  owner_name_ = std::move(owner_name);
  ShowState();
}

void ContactWindow::ShowState() {
  const platform::TDataSet& contact = Header();
  const std::string full_name = FullNameOf(contact);
  const platform::TField& id = contact.FieldByName("ContactID");
  // A null or zero id marks a contact not saved yet. It is captioned "New Contact at" its owner
  // until a name is entered; with "Ann" typed it reads "Ann at" the owner.
  const bool saved = !id.IsNull() && id.AsInteger() != 0;
  SetCaption(saved || !full_name.empty() ? full_name + " at " + owner_name_ : "New Contact at " + owner_name_);
  const std::pair<platform::SpeedButton*, const char*> buttons[] = {
      {btnBusinessPhone, "BusinessPhone"}, {btnBusinessPhone2, "BusinessPhone2"},
      {btnCellular, "Cellular"},           {btnPager, "Pager"},
      {btnHomePhone, "HomePhone"},         {btnEmail, "EMail"}};
  for (const auto& [button, field] : buttons) button->setEnabled(!Text(contact, field).empty());
}

void ContactWindow::ShowSavedInOwners() {
  const platform::TDataSet& contact = Header();
  // Taken from the saved record and not from `owner_id_`, which is not set when the window was
  // opened through Edit.
  const int32_t owner = contact.FieldByName(names_.owner_key).AsInteger();
  const platform::Variant contact_id = contact.FieldByName("ContactID").Value();
  for (platform::Form* window : OpenCopies(names_.owner_form)) {
    try {
      // Each open owner window may stand on a different record, or have no contacts page at all;
      // only pages showing this contact's owner are moved.
      auto* page = window->findChild<ContactsPage*>();
      if (page != nullptr && page->OwnerKey() == owner) page->ShowContact(contact_id);
    } catch (const std::exception&) {
      // A window that cannot show the contact is left as it is; the others still are moved.
    }
  }
}

// ---- The contacts page.

ContactsPage::ContactsPage(EntryWindow& owner, const ContactNames& names, QWidget* parent)
    : QWidget(parent), owner_(owner), names_(names), read_(owner.Context()) {
  // The table is set up here but not opened; ReadContacts or ShowContact does that. Until then
  // HasContact answers false and the phone and mail items stay disabled.
  setObjectName("contactsPage");
  ApplicationContext& context = owner.Context();
  contacts_ = context.NewTable(names_.table);
  ApplyFieldList(*contacts_, &ContactFields(names_.table), context, read_);
  contacts_->SetIndexName(names_.order);
  // The master link keeps the table to the contacts of the record the owner window stands on, so
  // the methods below need no owner filter of their own.
  contacts_->SetMasterSource(&owner.HeaderSource());
  contacts_->SetMasterFields(names_.owner_key);
  context.AttachEditError(*contacts_, true);
  source_.SetDataSet(contacts_.get());
  source_events_ = std::make_unique<DataSourceEvents>(source_);
  source_events_->DataChange.Add([this](platform::TField*) { ShowState(); });
  source_events_->StateChange.Add([this] { ShowState(); });

  // The page fills its holder.
  QLayout* holder = parent->layout() != nullptr ? parent->layout() : new QVBoxLayout(parent);
  // Joins the layout the parent already has, or the one just made for it; `parent` must not be
  // null.
  holder->addWidget(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  grid_ = new platform::DBGrid(this);
  grid_->setObjectName("gridContacts");
  // The grid is only for choosing a row; changes go through the contact window.
  grid_->SetOptions({.editing = false, .row_select = true, .read_only = true});
  grid_->SetDataSource(&source_);
  grid_->SetColumns({Column("LastName", 110, "Last Name"), Column("FirstName", 100, "First Name"),
                     Column("JobTitle", 130, "Job Title"), Column("BusinessPhone", 110, "Phone")});
  grid_->OnDblClick = [this] { Edit(); };
  grid_->OnKeyDown = [this](platform::KeyEvent& key) {
    if (IsPlainEnter(key)) {
      // Marks the key as used, so that Enter opens the contact and nothing more is done with it.
      key.handled = true;
      Edit();
    }
  };
  column->addWidget(grid_);
  auto* buttons = new QHBoxLayout();
  btnNew = new platform::Button("&New", this);
  btnEdit = new platform::Button("&Edit", this);
  btnDelete = new platform::Button("&Delete", this);
  btnNew->setObjectName("btnNew");
  btnEdit->setObjectName("btnEdit");
  btnDelete->setObjectName("btnDelete");
  // Qt does not support exceptions leaving a slot, and these methods can throw, for instance when
  // a save is refused; hence RunHandler around each of them.
  QObject::connect(btnNew, &QPushButton::clicked, this, [this] { platform::RunHandler([this] { New(); }); });
  QObject::connect(btnEdit, &QPushButton::clicked, this, [this] { platform::RunHandler([this] { Edit(); }); });
  QObject::connect(btnDelete, &QPushButton::clicked, this, [this] { platform::RunHandler([this] { Delete(); }); });
  buttons->addWidget(btnNew);
  buttons->addWidget(btnEdit);
  buttons->addWidget(btnDelete);
  buttons->addStretch();
  column->addLayout(buttons);

  popup = new platform::PopupMenu(grid_);
  popup->AddItem("New", [this] { New(); });
  popup->AddItem("Edit", [this] { Edit(); });
  popup->AddItem("Delete", [this] { Delete(); });
  mnuPhone = popup->AddItem("Phone", [this] { Phone(); });
  mnuEMail = popup->AddItem("E-Mail", [this] { Mail(); });
  ShowState();
}

// The handlers go first, so that taking the source apart cannot call ShowState on a page being
// destroyed. The grid is let go by hand because it is a child widget: QWidget's destructor deletes
// it after this class's members, `source_` and `contacts_` among them, are already gone.
ContactsPage::~ContactsPage() {
  source_events_->Clear();
  grid_->SetDataSource(nullptr);
  source_events_.reset();
  source_.SetDataSet(nullptr);
  contacts_->Close();
}

// A null key counts as 0, so an owner record without a key yet does not match a contact saved
// under a real one.
int32_t ContactsPage::OwnerKey() const {
  const platform::TField& key = owner_.Header().FieldByName(names_.owner_key);
  return key.IsNull() ? 0 : key.AsInteger();
}

// The order matters: fields are read only once the table is known to be open and to hold a row.
bool ContactsPage::HasContact() const {
  return contacts_->Active() && !contacts_->IsEmpty() && !contacts_->FieldByName("ContactID").IsNull();
}

void ContactsPage::ShowState() {
  const bool has = HasContact();
  mnuPhone->setEnabled(has && !contacts_->FieldByName("BusinessPhone").AsString().empty());
  mnuEMail->setEnabled(has && !contacts_->FieldByName("EMail").AsString().empty());
}

// The first call opens the table, later ones reread it, except in a session with strict change
// detection, where an open table is left as it is.
void ContactsPage::ReadContacts() {
  if (!contacts_->Active()) {
    contacts_->Open();
  } else if (!owner_.Context().Session().StrictChangeDetection()) {
    contacts_->Refresh();
  }
  ShowState();
}

ContactWindow& ContactsPage::MakeContactWindow() {
  // The cast throws std::bad_cast when another kind of window is registered under this form name;
  // RegisterContactWindow has to have registered it.
  auto& window = dynamic_cast<ContactWindow&>(MakeEntryWindow(owner_.Context(), names_.form));
  last_ = &window;
  window.SetOwnerName(owner_.Header().FieldByName(names_.owner_name).AsString());
  return window;
}

ContactWindow* ContactsPage::LastContactWindow() const { return last_.data(); }

void ContactsPage::New() {
  grid_->setFocus();
  platform::TDataSet& owner = owner_.Header();
  // A contact needs its owner's key, so an owner still being inserted is saved first. Any answer
  // but Yes ends the command there, with neither record touched.
  if (owner.State() == platform::dsInsert) {
    if (platform::MessageBox("New " + names_.owner_word + " must be saved before entering contacts...\rSave now?",
                             platform::MessageIcon::kConfirmation,
                             platform::MessageButtons::kYesNo) != platform::mrYes) {
      platform::Abort();
    }
    owner_.SaveAndStay();
  }
  ReadContacts();
  ContactWindow& window = MakeContactWindow();
  // The key is read here, after SaveAndStay, and handed over before Insert, whose new-record
  // handler copies it into the contact.
  window.SetOwner(OwnerKey(), owner.FieldByName(names_.owner_name).AsString());
  window.Insert();
  window.Show();
}

void ContactsPage::Edit() {
  // Enter or a double click on an empty list therefore starts a new contact.
  if (!HasContact()) {
    New();
    return;
  }
  grid_->setFocus();
  const platform::Variant contact_id = contacts_->FieldByName("ContactID").Value();
  ContactWindow& window = MakeContactWindow();
  // The window searches its own header. When the contact is no longer found there, for instance
  // because another user deleted it, the window is dropped unshown and the list reread so that the
  // stale row goes.
  if (window.Header().Locate("ContactID", contact_id, {})) {
    window.Show();
  } else {
    window.Release();
    contacts_->Refresh();
  }
}

void ContactsPage::Delete() {
  if (!HasContact()) return;
  if (platform::MessageBox("Delete '" + FullNameOf(*contacts_) + "'?", platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kOkCancel) != platform::mrOk) {
    // Abort leaves the method, so the delete below is reached only after OK.
    platform::Abort();
  }
  // Deletes the row the table stands on, the same one the question named.
  contacts_->Delete();
  contacts_->FlushBuffers();
}

void ContactsPage::Phone() {
  if (!HasContact()) return;
  DialPhone(owner_.Context(), FullNameOf(*contacts_), contacts_->FieldByName("BusinessPhone").AsString());
}

void ContactsPage::Mail() {
  if (!HasContact()) return;
  SendMail(owner_.Context(), contacts_->FieldByName("EMail").AsString());
}

// Rereads even under strict change detection, unlike ReadContacts: the contact was posted through
// another window's table and might not be in this one yet. Answers false when the contact is not
// among this owner's.
bool ContactsPage::ShowContact(const platform::Variant& contact_id) {
  if (!contacts_->Active()) contacts_->Open();
  contacts_->Refresh();
  return contacts_->Locate("ContactID", contact_id, {});
}

void RegisterContactWindow(WindowRegistry& windows, const ContactNames& names) {
  // The maker keeps its own copy of `names`, as it is called long after this function has
  // returned. The form name is the one MakeContactWindow asks the registry for.
  windows.Add(names.form, WindowKind::kEntry, [names](ApplicationContext& context) -> ContactWindow& {
    return platform::Application::Instance().CreateForm<ContactWindow>(context, names);
  });
}

}  // namespace kestal
