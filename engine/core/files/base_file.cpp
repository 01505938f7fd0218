#include "engine/core/files/base_file.h"

#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

int32_t TBaseFile::FailWithLastOSError() {
  SetPendingOSError(static_cast<int32_t>(LastOSError()));
  return -static_cast<int32_t>(OSErrorToEngineCode());
}

}  // namespace cairn
