#include "app/shell/company_change.h"

#include <QPointer>
#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/application.h"

namespace kestal {
namespace {

// The main window and the dialogs that change the company: they stay while the company changes.
const std::vector<std::string>& CompanyChangeWindows() {
  static const std::vector<std::string> names = {"frmTavromel", "frmCompanyDatabase", "frmOrganizeCompanies",
                                                 "frmSelectCompany", "frmWelcome"};
  return names;
}

// The windows of no company in particular: closed, but kept for the next one.
const std::vector<std::string>& SharedWindows() {
  static const std::vector<std::string> names = {"frmCalendar", "frmDialer", "frmPreview"};
  return names;
}

// The window is one of `names` (letter case ignored) or a further copy of one ("frmVendor_2").
bool Named(const platform::Form& form, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (QString::fromStdString(form.Name()).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0 ||
        form.Name().rfind(name + "_", 0) == 0) {
      return true;
    }
  }
  return false;
}

// The application's windows, newest first, each followed in case closing another frees it.
std::vector<QPointer<platform::Form>> NewestFirst() {
  std::vector<QPointer<platform::Form>> forms;
  for (platform::Form* form : platform::Application::Instance().Forms()) forms.emplace_back(form);
  return {forms.rbegin(), forms.rend()};
}

}  // namespace

void CloseCompanyWindows() {
  for (const QPointer<platform::Form>& form : NewestFirst()) {
    if (form && form->isVisible() && !Named(*form, CompanyChangeWindows())) form->Close();
  }
  platform::Application::ProcessMessages();
  for (const QPointer<platform::Form>& form : NewestFirst()) {
    if (!form || Named(*form, CompanyChangeWindows())) continue;
    if (form->isVisible()) throw std::runtime_error("All forms must be closed before changing to another company");
    if (!Named(*form, SharedWindows())) form->Release();
  }
}

void ReleaseCompanyWindows() {
  for (const QPointer<platform::Form>& form : NewestFirst()) {
    if (form && !Named(*form, CompanyChangeWindows()) && !Named(*form, SharedWindows())) form->Release();
  }
  platform::Application::ProcessMessages();
}

void OfferGettingStarted(CompanySession& company, const WindowRegistry& windows, ApplicationContext& context) {
  const cairn::TCairnTable& record = company.Company();
  if (!record.Active() || !record.IsEmpty() || !windows.Has("frmGettingStarted")) return;
  QPointer<platform::Form> wizard;
  {
    platform::HourglassCursor hourglass;
    wizard = &windows.Window("frmGettingStarted", context);
  }
  wizard->ShowModal();
  if (wizard) wizard->Release();
}

}  // namespace kestal
