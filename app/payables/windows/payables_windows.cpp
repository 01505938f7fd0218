#include "app/payables/windows/payables_windows.h"

#include "app/payables/vendors/vendors_list.h"

namespace kestal {

void RegisterPayables(WindowRegistry& windows) { RegisterVendorWindows(windows); }

}  // namespace kestal
