// The table seam over the engine object.
#include "engine/core/cache/buffer_engine_table.h"

namespace cairn {

TEngineBufferedTable::TEngineBufferedTable(TDataEngine& engine) : engine_(engine) {
  const SettingValues& settings = engine.Settings().Values();
  limits.max_file_size = engine.Limits().MaxFileSize;
  limits.max_records = engine.Limits().MaxRecords;
  limits.max_data_buffer_size = settings.MaxTableDataBufferSize;
  limits.max_data_buffer_count = settings.MaxTableDataBufferCount;
  limits.max_index_buffer_size = settings.MaxTableIndexBufferSize;
  limits.max_index_buffer_count = settings.MaxTableIndexBufferCount;
  limits.max_blob_buffer_size = settings.MaxTableBlobBufferSize;
  limits.max_blob_buffer_count = settings.MaxTableBlobBufferCount;
  limits.data_file_top = engine.Limits().LockTop;
  signature_digest = engine.Settings().SignatureDigest();
  default_signature_digest = EngineSettings::DefaultSignatureDigest();
}

bool TEngineBufferedTable::IsLocaleInstalled(int32_t locale_id) const {
  return locale_id == 0 || engine_.Locales().IsLocaleAvailable(locale_id);
}

void TEngineBufferedTable::ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  engine_.Errors().RaiseError(
      code, {.database = DatabaseName(), .table = TableName(), .field = field_name, .index = index_name});
}

}  // namespace cairn
