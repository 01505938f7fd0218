// The standalone table's field-text check and error path.
#include "engine/core/cache/standalone_table.h"

#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_text.h"

namespace cairn {

// The qualified call reaches the free function: unqualified, the name would find this
// three-argument member instead. The subtype has no effect on the answer.
bool StandaloneTable::IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t /*subtype*/) const {
  return cairn::IsValidFieldValueText(text, type);
}

void StandaloneTable::ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  // The parameters take index before field, the context field before index; both are string views,
  // so a swap would still compile.
  RaiseEngineError(code, MakeErrorContext(code, {.database = ErrorDatabaseName(),
                                                 .table = ErrorTableName(),
                                                 .field = field_name,
                                                 .index = index_name}));
}

}  // namespace cairn
