// The customer type list ("Customer Types") and the customer type window ("Customer Type").
//
// A customer type is a name ("Field 'Type Name' must have a value"); its key is drawn as the
// largest + 1 when it is saved, and drawn again when another copy saved that key meanwhile
// ("Customer Type already exists" only when that keeps failing). A type some customer still has
// cannot be deleted. The list and its report show the types by name.
#pragma once

#include <string>

#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class CusTypeWindow : public EntryWindow {
  Q_OBJECT

 public:
  explicit CusTypeWindow(ApplicationContext& context);

  platform::PageControl* pages = nullptr;
  platform::DBEdit* editTypeName = nullptr;

 private:
  void ShowRecordState();
};

class CusTypesList : public ListWindow {
  Q_OBJECT

 public:
  explicit CusTypesList(ApplicationContext& context);
  // The entry window Edit or New made last (for the callers that go on with it).
  CusTypeWindow* LastEntry() const { return last_entry_; }

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
  void PrintDesign(ReportDesign design) override;

 private:
  CusTypeWindow* last_entry_ = nullptr;
};

// Registers the list (kCustomerTypesForm) and the window (kCustomerTypeForm).
void RegisterCustomerTypeWindows(WindowRegistry& windows);

}  // namespace kestal
