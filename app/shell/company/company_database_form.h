// The company dialog: adds a company to the company list, changes where a listed company lives,
// or creates the sample company. Adding creates the tables of a folder that holds no company,
// opens the company, logs in and, for an empty company, runs the new company wizard.
#pragma once

#include <string>
#include <string_view>

#include "app/shell/company/company_host.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

enum class CompanyDialogMode { kAdd, kEdit, kCreateSample };

class TfrmCompanyDatabase : public platform::Form {
  Q_OBJECT

 public:
  // `name` and `database` fill the boxes (an added company starts with an empty name and a
  // proposed folder). The sample company's name cannot be changed.
  TfrmCompanyDatabase(CompanyHost& host, CompanyDialogMode mode, std::string_view name = {},
                      std::string_view database = {});

  CompanyDialogMode Mode() const { return mode_; }
  platform::Edit& NameEdit() { return *name_; }
  platform::Edit& DatabaseEdit() { return *database_; }
  platform::Label& DatabaseLabel() { return *database_label_; }
  platform::Button& OkButton() { return *ok_; }
  platform::Button& CancelButton() { return *cancel_; }

  void btnOKClick();

 private:
  // Raises the message of the first check the boxes fail, its box focused; false when the
  // handler ends with the dialog open (a question answered No).
  bool CheckBoxes(const std::string& name, const std::string& database);
  void Refuse(platform::Edit& box, const std::string& message);
  void OpenAdded(const std::string& name, const std::string& database);
  void OpenSample(const std::string& database);

  CompanyHost& host_;
  CompanyDialogMode mode_;
  std::string listed_name_;  // the entry being edited
  platform::Edit* name_ = nullptr;
  platform::Edit* database_ = nullptr;
  platform::Label* database_label_ = nullptr;
  platform::Button* browse_ = nullptr;
  platform::Button* ok_ = nullptr;
  platform::Button* cancel_ = nullptr;
};

// The first of SettingsDir + "Data1" ... "Data999" that is no folder yet; empty when all are.
std::string ProposedCompanyFolder(const std::string& settings_dir);
// Whether a folder holds a company (its company table's file, in any letter case).
bool FolderHoldsCompany(const std::string& folder);

}  // namespace kestal
