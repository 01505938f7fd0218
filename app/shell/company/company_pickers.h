// The windows that pick a listed company: "Organize Companies" (new, edit and delete entries of
// the company list) and "Select Company" (open any listed company). Both find an entry as its
// name is typed into the box above the list.
#pragma once

#include <functional>
#include <string>

#include "app/shell/company/company_host.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

// Type-ahead over a sorted list: each key typed into the box selects the first entry that
// begins with the text the box would then hold (letter case ignored) and completes the box with
// it; a key that matches nothing beeps and is dropped. Up and Down move the selection.
class CompanyTypeAhead {
 public:
  CompanyTypeAhead(platform::Edit& box, platform::ListBox& list, std::function<void()> selected);
  // The sound of a miss (the system beep unless a test listens).
  std::function<void()> beep;

 private:
  void KeyPress(platform::KeyEvent& key);
  void KeyDown(platform::KeyEvent& key);
  void Select(int index, int typed_length);

  platform::Edit& box_;
  platform::ListBox& list_;
  std::function<void()> selected_;
};

class TfrmOrganizeCompanies : public platform::Form {
  Q_OBJECT

 public:
  explicit TfrmOrganizeCompanies(CompanyHost& host);

  bool CompaniesChanged() const { return changed_; }
  platform::Edit& CompanyEdit() { return *company_; }
  platform::ListBox& Companies() { return *list_; }
  CompanyTypeAhead& TypeAhead() { return *type_ahead_; }
  platform::Button& EditButton() { return *edit_; }
  platform::Button& DeleteButton() { return *delete_; }
  platform::Button& NewButton() { return *new_; }

  void btnEditClick();
  void btnDeleteClick();
  void btnNewClick();

 private:
  void Reload(const std::string& selected);
  void UpdateDelete();

  CompanyHost& host_;
  bool changed_ = false;
  platform::Edit* company_ = nullptr;
  platform::ListBox* list_ = nullptr;
  std::unique_ptr<CompanyTypeAhead> type_ahead_;
  platform::Button* edit_ = nullptr;
  platform::Button* delete_ = nullptr;
  platform::Button* new_ = nullptr;
};

// Shows Organize Companies modally; true when the list changed (the company menu is then built
// again).
bool RunOrganizeCompanies(CompanyHost& host);

class TfrmSelectCompany : public platform::Form {
  Q_OBJECT

 public:
  explicit TfrmSelectCompany(CompanyHost& host);

  platform::Edit& CompanyEdit() { return *company_; }
  platform::ListBox& Companies() { return *list_; }
  platform::Button& OkButton() { return *ok_; }

  void btnOKClick();

 private:
  CompanyHost& host_;
  platform::Edit* company_ = nullptr;
  platform::ListBox* list_ = nullptr;
  std::unique_ptr<CompanyTypeAhead> type_ahead_;
  platform::Button* ok_ = nullptr;
};

// Opens a listed company as every opener does: open, log in, enable the modules, and run the new
// company wizard on an empty company (`hide_first`, the window that asked, is hidden before it).
// False when the company could not be opened or the login failed.
bool OpenListedCompany(CompanyHost& host, const std::string& name, const std::string& database,
                       QWidget* hide_first = nullptr);

}  // namespace kestal
