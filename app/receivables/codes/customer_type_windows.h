// The customer type list ("Customer Types") and the customer type window ("Customer Type").
//
// A customer type is a name ("Field 'Type Name' must have a value"); its key is drawn as the
// largest + 1 when it is saved, and drawn again when another copy saved that key meanwhile
// ("Customer Type already exists" only when that keeps failing). A type some customer still has
// cannot be deleted. The list and its report show the types by name.
#pragma once

#include <string>

#include "app/kit/entry/master_window.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class CusTypeWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit CusTypeWindow(ApplicationContext& context);
};

class CusTypesList : public MasterList<CusTypeWindow> {
  Q_OBJECT

 public:
  explicit CusTypesList(ApplicationContext& context);

 protected:
  void PrintDesign(ReportDesign design) override;
};

// Registers the list (kCustomerTypesForm) and the window (kCustomerTypeForm).
void RegisterCustomerTypeWindows(WindowRegistry& windows);

}  // namespace kestal
