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

#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class SalesmanWindow : public EntryWindow {
  Q_OBJECT

 public:
  explicit SalesmanWindow(ApplicationContext& context);

  platform::PageControl* pages = nullptr;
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
  std::string FullName() const;
  void ShowRecordState();
};

class SalesmenList : public ListWindow {
  Q_OBJECT

 public:
  explicit SalesmenList(ApplicationContext& context);
  // The entry window Edit or New made last (for the callers that go on with it).
  SalesmanWindow* LastEntry() const { return last_entry_; }

  platform::MenuItem* popPhone = nullptr;
  platform::MenuItem* popEMail = nullptr;

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
  void PrintDesign(ReportDesign design) override;

 private:
  std::string CurrentName() const;

  SalesmanWindow* last_entry_ = nullptr;
};

// Registers the list (kSalesmenForm) and the window (kSalesmanForm).
void RegisterSalesmanWindows(WindowRegistry& windows);

}  // namespace kestal
