// The table seam over the engine object.
#include "engine/core/cache/buffer_engine_table.h"

#include "engine/core/values/field_text.h"

namespace cairn {

// The limits and digests are copied into members, so the accessors return references that last as
// long as this object. The engine itself is only referenced and must outlive it, since locale
// checks and errors still go there.
EngineBufferedTable::EngineBufferedTable(TDataEngine& engine) : engine_(engine) {
  const SettingValues& settings = engine.Settings().Values();
  limits_.max_file_size = engine.Limits().MaxFileSize;
  limits_.max_records = engine.Limits().MaxRecords;
  limits_.max_data_buffer_size = settings.MaxTableDataBufferSize;
  limits_.max_data_buffer_count = settings.MaxTableDataBufferCount;
  limits_.max_index_buffer_size = settings.MaxTableIndexBufferSize;
  limits_.max_index_buffer_count = settings.MaxTableIndexBufferCount;
  limits_.max_blob_buffer_size = settings.MaxTableBlobBufferSize;
  limits_.max_blob_buffer_count = settings.MaxTableBlobBufferCount;
  limits_.data_file_top = engine.Limits().LockTop;
  signature_digest_ = engine.Settings().SignatureDigest();
  default_signature_digest_ = EngineSettings::DefaultSignatureDigest();
}

bool EngineBufferedTable::IsLocaleInstalled(int32_t locale_id) const {
  // Locale 0 passes without asking the engine.
  return locale_id == 0 || engine_.Locales().IsLocaleAvailable(locale_id);
}

bool EngineBufferedTable::IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t /*subtype*/) const {
  // The cairn:: qualifier reaches the free function; unqualified, the name would find this
  // three-argument member instead. The subtype plays no part in the check.
  return cairn::IsValidFieldValueText(text, type);
}

void EngineBufferedTable::ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  // The caller names only the index and field; the database and table names come from this table.
  engine_.Errors().RaiseError(
      code, {.database = ErrorDatabaseName(), .table = ErrorTableName(), .field = field_name, .index = index_name});
}

}  // namespace cairn
