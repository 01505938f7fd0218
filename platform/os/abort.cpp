#include "platform/os/abort.h"

namespace platform {

void Abort() { throw EAbort(); }

}  // namespace platform
