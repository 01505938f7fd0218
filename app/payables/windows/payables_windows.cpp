#include "app/payables/windows/payables_windows.h"

namespace kestal {

void RegisterPayables(WindowRegistry& windows) { (void)windows; }

}  // namespace kestal
