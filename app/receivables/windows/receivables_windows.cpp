#include "app/receivables/windows/receivables_windows.h"

namespace kestal {

void RegisterReceivables(WindowRegistry& windows) { (void)windows; }

}  // namespace kestal
