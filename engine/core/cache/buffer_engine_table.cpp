// The table seam over the engine object.
#include "engine/core/cache/buffer_engine_table.h"

namespace cairn {

TEngineBufferedTable::TEngineBufferedTable(TDataEngine& engine) : engine_(engine) {
  const TEngineSettings& settings = engine.Settings();
  limits.max_file_size = engine.MaxFileSize();
  limits.max_records = engine.MaxRecords();
  limits.max_data_buffer_size = settings.MaxTableDataBufferSize;
  limits.max_data_buffer_count = settings.MaxTableDataBufferCount;
  limits.max_index_buffer_size = settings.MaxTableIndexBufferSize;
  limits.max_index_buffer_count = settings.MaxTableIndexBufferCount;
  limits.max_blob_buffer_size = settings.MaxTableBlobBufferSize;
  limits.max_blob_buffer_count = settings.MaxTableBlobBufferCount;
  limits.data_file_top = engine.LockLayout().DataFileTop;
  signature_digest = engine.SignatureDigest();
  default_signature_digest = TDataEngine::DefaultSignatureDigest();
}

bool TEngineBufferedTable::IsLocaleInstalled(int32_t locale_id) const {
  return locale_id == 0 || engine_.IsLocaleAvailable(locale_id);
}

void TEngineBufferedTable::ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  engine_.RaiseError(code, {}, {}, DatabaseName(), TableName(), field_name, index_name);
}

}  // namespace cairn
