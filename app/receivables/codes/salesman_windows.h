// The salesman list ("Salesmen") and the salesman window ("Salesman").
//
// A salesman is a name (at least a first or a last one: "Field 'Salesman Name' must have a
// value"), a job title, five phone numbers each with its dial button, a fax, an e-mail address
// with its mail button, and notes. A new salesman's key is drawn as the largest + 1 when it is
// saved, and drawn again when another copy saved that key meanwhile. A salesman some customer
// still names cannot be deleted. The list shows salesmen by last and first name; its pop-up menu
// dials the current salesman's phone and writes to its address. The report lists them by last
// and first name joined, letter case ignored.
#pragma once

#include <string>

#include "app/kit/entry/master_window.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class SalesmanWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit SalesmanWindow(ApplicationContext& context);

  platform::DBEdit* editFirstName = nullptr;
  platform::DBEdit* editLastName = nullptr;
  platform::DBEdit* editJobTitle = nullptr;
  platform::SpeedButton* btnBusinessPhone = nullptr;
  platform::SpeedButton* btnBusinessPhone2 = nullptr;
  platform::SpeedButton* btnHomePhone = nullptr;
  platform::SpeedButton* btnCellular = nullptr;
  platform::SpeedButton* btnPager = nullptr;
  platform::SpeedButton* btnEmail = nullptr;
  platform::DBMemo* memoNotes = nullptr;

 private:
  std::string RecordName() const override;
  void ShowRecordState() override;
};

class SalesmenList : public MasterList<SalesmanWindow> {
  Q_OBJECT

 public:
  explicit SalesmenList(ApplicationContext& context);

  platform::MenuItem* popPhone = nullptr;
  platform::MenuItem* popEMail = nullptr;

 protected:
  std::string CurrentName() const override;
  void PrintDesign(ReportDesign design) override;
};

// Registers the list (kSalesmenForm) and the window (kSalesmanForm).
void RegisterSalesmanWindows(WindowRegistry& windows);

}  // namespace kestal
