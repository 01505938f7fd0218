// The carrier list ("Carriers"), the carrier window ("Carrier") and the carriers' report.
//
// A carrier is a name ("Field 'Carrier Name' must have a value"); names need not be unique. Its
// key is drawn as the largest + 1 when it is saved, and drawn again when another copy saved that
// key meanwhile ("Carrier already exists" only when that keeps failing). A carrier a sales order,
// a shipment or a purchase order names cannot be deleted, so a key given again after a delete
// never names a carrier some document still means. The list and its report show the carriers by
// name.
#pragma once

#include <string>

#include "app/kit/core/form_names.h"
#include "app/kit/entry/master_window.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class CarrierWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit CarrierWindow(ApplicationContext& context);
};

class CarriersList : public MasterList<CarrierWindow> {
  Q_OBJECT

 public:
  explicit CarriersList(ApplicationContext& context);

 protected:
  void PrintDesign(ReportDesign design) override;
};

// The carriers' report ("Carriers"): every carrier by name.
ReportDesign CarriersReport();

// Registers the list ("frmCarriers") and the window ("frmCarrier").
void RegisterCarrierWindows(WindowRegistry& windows);

}  // namespace kestal
