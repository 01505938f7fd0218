#include "engine/core/values/transfer_path.h"

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"

namespace cairn {

std::string TransferFilePath(std::string_view folder, std::string_view database, std::string_view name) {
  if (folder.empty() || !IsValidTableName(name)) {
    RaiseEngineError(CAIRN_REMOTEINVREQUEST,
                     MakeErrorContext(CAIRN_REMOTEINVREQUEST, {.database = database, .table = name}));
  }
  return IncludeTrailingPathDelimiter(folder) + std::string(name);
}

}  // namespace cairn
