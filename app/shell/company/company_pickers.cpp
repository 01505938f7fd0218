// Organize Companies, Select Company and their type-ahead.
#include "app/shell/company/company_pickers.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/shell/company/company_database_form.h"
#include "app/shell/company/getting_started_form.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"

namespace kestal {

namespace {

// Shows the companies listed in the settings file in two modal dialogs, one that maintains the
// entries and one that opens a company. Both build the same box and list and give them to
// CompanyTypeAhead, which turns keystrokes into a list selection; the buttons then act on the
// selected index, not on the text in the box. The organizer fills the list again after each change
// and remembers it in changed_, while the selecting dialog passes its choice to OpenListedCompany.
// The sample company is treated apart: it cannot be deleted, and it is created on demand when its
// folder holds no company.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The cast matters for bytes above 127, which may be negative as plain char; passing a
    // negative value to toupper is undefined.
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Equal length plus a matching prefix amounts to equality without regard to case: "sample data" is
// the sample, "Sample Data 2" is not.
bool IsSample(std::string_view name) {
  return name.size() == kSampleCompanyName.size() && StartsWithIgnoringCase(name, kSampleCompanyName);
}

std::vector<std::string> ListedNames(CompanyHost& host) {
  std::vector<std::string> names = host.Settings().ReadSection(kCompaniesSection);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::compare(platform::ToQt(a), platform::ToQt(b), Qt::CaseInsensitive) < 0;
  });
  return names;
}

// Hands back the widgets through its reference parameters. The button row is returned empty for
// each dialog to fill, and the form becomes the parent of the box and the list.
void BuildPicker(platform::Form& form, platform::Edit*& box, platform::ListBox*& list, QHBoxLayout*& buttons) {
  auto* column = new QVBoxLayout;
  box = new platform::Edit(&form);
  list = new platform::ListBox(&form);
  list->SetSorted(true);
  column->addWidget(box);
  column->addWidget(list);
  buttons = new QHBoxLayout;
  column->addLayout(buttons);
  form.ContentLayout()->addLayout(column);
}

}  // namespace

CompanyTypeAhead::CompanyTypeAhead(platform::Edit& box, platform::ListBox& list, std::function<void()> selected)
    : beep(&platform::Application::Beep), box_(box), list_(list), selected_(std::move(selected)) {
  // The handlers capture this object and it holds the box and list by reference, so it has to stay
  // alive while the widgets can raise events; both dialogs keep it as a member.
  box_.OnKeyPress = [this](platform::KeyEvent& key) { KeyPress(key); };
  box_.OnKeyDown = [this](platform::KeyEvent& key) { KeyDown(key); };
  list_.OnClick = [this] {
    if (list_.ItemIndex() >= 0) box_.SetText(list_.Item(list_.ItemIndex()));
    if (selected_) selected_();
  };
}

void CompanyTypeAhead::Select(int index, int typed_length) {
  list_.SetItemIndex(index);
  const std::string entry = list_.Item(index);
  box_.SetText(entry);
  // Selects just the completed part. With 2 characters typed, "Hollow Pine" gets a selection of 9
  // starting at 2. Lengths are taken from the QString because the box counts in its units, not in
  // bytes.
  box_.SetSelection(typed_length, static_cast<int>(platform::ToQt(entry).size()) - typed_length);
  if (selected_) selected_();
}

void CompanyTypeAhead::KeyPress(platform::KeyEvent& key) {
  // Control characters are left to the box; Backspace is dealt with in KeyDown.
  if (key.text.isEmpty() || key.text[0] < QChar(' ')) return;
  const QString current = box_.text();
  // A selection is taken as the earlier completion and dropped: "Ho" followed by the selected
  // "llow Pine" and the key "l" searches for "Hol". Without a selection the key is added at the
  // end of the text.
  const QString typed = box_.hasSelectedText() ? current.left(box_.selectionStart()) + key.text : current + key.text;
  const std::string prefix = platform::FromQt(typed);
  // Set before the search, so the box never inserts the character itself: a match rewrites the
  // text through Select, and a miss leaves it as it was.
  key.handled = true;
  const std::vector<std::string> entries = list_.Items();
  for (int index = 0; index < static_cast<int>(entries.size()); ++index) {
    if (StartsWithIgnoringCase(entries[index], prefix)) {
      Select(index, static_cast<int>(typed.size()));
      return;
    }
  }
  if (beep) beep();
}

void CompanyTypeAhead::KeyDown(platform::KeyEvent& key) {
  const int count = list_.count();
  if (key.key == Qt::Key_Backspace) {
    // The box removes its last character itself; the list follows what it will hold.
    const QString current = box_.text();
    // The lower bound of 0 covers an empty box. An empty prefix matches any entry, so the first
    // one is then selected, and the beep is heard if the list is empty.
    const std::string prefix = platform::FromQt(current.left(std::max<qsizetype>(0, current.size() - 1)));
    const std::vector<std::string> entries = list_.Items();
    for (int index = 0; index < static_cast<int>(entries.size()); ++index) {
      if (StartsWithIgnoringCase(entries[index], prefix)) {
        // Moves the list alone, since Select would write the full name into the box. The key is
        // not marked as handled, so the box still carries out the deletion.
        list_.SetItemIndex(index);
        if (selected_) selected_();
        return;
      }
    }
    if (beep) beep();
    return;
  }
  if (key.key != Qt::Key_Up && key.key != Qt::Key_Down) return;
  // Marked before the empty check, so the arrows stay away from the box even when there is nothing
  // to move through.
  key.handled = true;
  if (count == 0) return;
  int index = list_.ItemIndex();
  if (key.key == Qt::Key_Down) {
    // With nothing selected (-1), either arrow lands on entry 0. At the ends the selection stays
    // put: with three entries, Down on 2 remains 2.
    index = index < 0 ? 0 : std::min(index + 1, count - 1);
  } else {
    index = std::max(index - 1, 0);
  }
  // A typed length of 0 leaves the whole name selected, so the next character starts a new search
  // instead of extending this one.
  Select(index, 0);
  box_.SelectAll();
}

TfrmOrganizeCompanies::TfrmOrganizeCompanies(CompanyHost& host)
    : platform::Form("frmOrganizeCompanies", platform::FormKind::kDialog), host_(host) {
  SetCaption("Organize Companies");
  QHBoxLayout* buttons = nullptr;
  BuildPicker(*this, company_, list_, buttons);
  edit_ = new platform::Button("&Edit", this);
  delete_ = new platform::Button("&Delete", this);
  new_ = new platform::Button("&New", this);
  auto* close = new platform::Button("&Close", this);
  edit_->SetDefaultButton(true);
  close->SetCancelButton(*this);
  edit_->OnClick = [this] { btnEditClick(); };
  delete_->OnClick = [this] { btnDeleteClick(); };
  new_->OnClick = [this] { btnNewClick(); };
  // RunOrganizeCompanies reads changed_ and not this result, so changes are reported even if the
  // window is closed without this button.
  close->OnClick = [this] { SetModalResult(changed_ ? platform::mrYes : platform::mrNo); };
  for (platform::Button* button : {edit_, delete_, new_, close}) buttons->addWidget(button);
  list_->OnDblClick = [this] { btnEditClick(); };
  type_ahead_ = std::make_unique<CompanyTypeAhead>(*company_, *list_, [this] { UpdateDelete(); });
  // Comes last because Reload uses the edit and delete buttons as well as the box and the list.
  Reload({});
}

void TfrmOrganizeCompanies::Reload(const std::string& selected) {
  list_->SetItems(ListedNames(host_));
  const int count = list_->count();
  int index = selected.empty() ? 0 : list_->IndexOf(selected);
  // A name that is no longer listed falls back to the first entry, as an empty name does.
  if (index < 0) index = 0;
  if (count > 0) {
    list_->SetItemIndex(index);
    company_->SetText(list_->Item(index));
    company_->SelectAll();
  } else {
    company_->SetText("");
  }
  edit_->setEnabled(count > 0);
  UpdateDelete();
}

void TfrmOrganizeCompanies::UpdateDelete() {
  const int index = list_->ItemIndex();
  delete_->setEnabled(index >= 0 && !IsSample(list_->Item(index)));
}

void TfrmOrganizeCompanies::btnEditClick() {
  const int index = list_->ItemIndex();
  if (index < 0) return;
  const std::string name = list_->Item(index);
  std::string folder = host_.Settings().ReadString(kCompaniesSection, name, "");
  CompanyDialogMode mode = CompanyDialogMode::kEdit;
  // In a remote session the entry names a database on the server, so the folder test applies to
  // local sessions only. A sample without a usable folder is created under the settings folder,
  // whose path already ends with a separator.
  if (IsSample(name) && !host_.RemoteMode() && (folder.empty() || !FolderHoldsCompany(folder))) {
    mode = CompanyDialogMode::kCreateSample;
    folder = host_.SettingsDir() + "Data";
  }
  TfrmCompanyDatabase dialog(host_, mode, name, folder);
  if (dialog.ShowModal() != platform::mrOk) return;
  changed_ = true;
  // The name is read from the dialog and not from the old entry, as it may have been changed
  // there.
  Reload(dialog.NameEdit().Text());
}

void TfrmOrganizeCompanies::btnDeleteClick() {
  const int index = list_->ItemIndex();
  if (index < 0 || IsSample(list_->Item(index))) return;
  const std::string name = list_->Item(index);
  if (platform::MessageBox("Delete shortcut to company '" + name + "'?", platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kOkCancel) != platform::mrOk) {
    return;
  }
  // Only the entry goes; the company's files stay where they are.
  host_.Settings().DeleteKey(kCompaniesSection, name);
  changed_ = true;
  list_->SetItems(ListedNames(host_));
  const int count = list_->count();
  if (count == 0) {
    company_->SetText("");
    edit_->setEnabled(false);
  } else {
    // Keeps the position instead of returning to the top as Reload would. Deleting entry 0 of
    // three selects its successor, now at 0; deleting entry 2 gives min(2, 1), the new last one.
    const int next = std::min(index, count - 1);
    list_->SetItemIndex(next);
    company_->SetText(list_->Item(next));
    company_->SelectAll();
  }
  UpdateDelete();
}

void TfrmOrganizeCompanies::btnNewClick() {
  TfrmCompanyDatabase dialog(host_, CompanyDialogMode::kAdd);
  if (dialog.ShowModal() == platform::mrOk) {
    changed_ = true;
    Reload(dialog.NameEdit().Text());
  }
  UpdateDelete();
}

bool RunOrganizeCompanies(CompanyHost& host) {
  TfrmOrganizeCompanies organize(host);
  organize.ShowModal();
  return organize.CompaniesChanged();
}

TfrmSelectCompany::TfrmSelectCompany(CompanyHost& host)
    : platform::Form("frmSelectCompany", platform::FormKind::kDialog), host_(host) {
  SetCaption("Select Company");
  QHBoxLayout* buttons = nullptr;
  BuildPicker(*this, company_, list_, buttons);
  ok_ = AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { btnOKClick(); }, .row = buttons}).ok;
  list_->OnDblClick = [this] { btnOKClick(); };
  // No callback is needed, as no button here depends on the selection; CompanyTypeAhead tests for
  // an empty one before calling it.
  type_ahead_ = std::make_unique<CompanyTypeAhead>(*company_, *list_, nullptr);
  list_->SetItems(ListedNames(host_));
  if (list_->count() > 0) {
    list_->SetItemIndex(0);
    company_->SetText(list_->Item(0));
  }
}

void TfrmSelectCompany::btnOKClick() {
  const int index = list_->ItemIndex();
  if (index < 0) throw std::runtime_error("No company selected");
  const std::string name = list_->Item(index);
  const std::string folder = host_.Settings().ReadString(kCompaniesSection, name, "");
  // Set before the company is opened, and the outcome of OpenListedCompany is not looked at, so
  // mrOk says that a company was chosen, not that it is open.
  SetModalResult(platform::mrOk);
  if (!IsSample(name) || (!folder.empty() && FolderHoldsCompany(folder))) {
    OpenListedCompany(host_, name, folder, this);
    return;
  }
  hide();
  TfrmCompanyDatabase dialog(host_, CompanyDialogMode::kCreateSample, name, host_.SettingsDir() + "Data");
  dialog.ShowModal();
}

bool OpenListedCompany(CompanyHost& host, const std::string& name, const std::string& database, QWidget* hide_first) {
  // The login is tried only after the company has opened. If either fails, the modules are
  // switched off before returning.
  if (!host.OpenCompany(name, database) || !host.Login()) {
    host.EnableModules(false);
    return false;
  }
  host.EnableModules(true);
  cairn::TCairnTable company;
  // Taking the session and database names from the host makes this table read the very company
  // that was just opened.
  company.SetSessionName(host.Database().SessionName());
  company.SetDatabaseName(host.Database().DatabaseName());
  company.SetTableName("Company");
  company.SetReadOnly(true);
  company.Open();
  if (company.IsEmpty()) {
    // The read-only table is closed before the wizard writes the company's record. The wizard's
    // outcome does not affect the result, which is true once the login has succeeded.
    company.Close();
    if (hide_first != nullptr) hide_first->hide();
    RunNewCompanyWizard(host.Database(), name, [&host] { host.RefreshCompany(); });
  }
  return true;
}

}  // namespace kestal
