// Checks and repairs of the data file's header and field descriptors.
#include <algorithm>
#include <set>
#include <string>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/field_types.h"
#include "platform/locale/locale_ids.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// Header checks

void TDataFile::ValidateHeader() {
  const auto fail = [this] { table_.RaiseError(CAIRN_HEADERCORRUPT); };
  // An id that names no locale at all is damage; one that names a locale this system lacks is not.
  const int32_t locale = header_.LocaleID();
  if (locale != 0 && platform::FindLocaleId(static_cast<uint32_t>(locale)) == nullptr) fail();
  if (locale != 0 && !table_.IsLocaleInstalled(locale)) table_.RaiseError(CAIRN_CANNOTLOADLDDRV);
  // The id counters only rise from 0; below it the next id would raise "table full".
  if (header_.LastRecordID() < 0 || header_.LastBlobID() < 0) fail();

  int32_t running = kRecordFieldsOffset;
  std::set<std::string> names;
  std::set<int32_t> numbers;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    FieldDescriptor& field = descriptors_[i];
    FieldSizeItems items;
    items.type = field.Type();
    items.subtype = field.Subtype();
    items.length = field.Length();
    items.decimals = field.Decimals();
    ComputeFieldSize(items);
    ComputeFieldDecimals(items);
    const std::string name = UpperCaseName(field.Name());
    if (name.empty() || !IsIdentStartChar(name[0]) || name.size() > field_descriptor::kNameLength) fail();
    if (!names.insert(std::string(TrimName(name))).second) fail();
    if (!numbers.insert(field.Number()).second) fail();
    if (field.Type() == kFieldTypeUnknown) fail();
    const uint8_t type = field.Type();
    if (type == kFieldTypeString || type == kFieldTypeBytes || type == kFieldTypeVarBytes) {
      const uint16_t limit = field.Subtype() == kSubtypeWide ? 256 : 512;
      if (field.Length() > limit) fail();
    } else if (field.Length() != 0) {
      fail();
    }
    if (!table_.IsValidFieldValueText(field.Minimum(), type, field.Subtype()) ||
        !table_.IsValidFieldValueText(field.Maximum(), type, field.Subtype()) ||
        !table_.IsValidFieldValueText(field.Default(), type, field.Subtype())) {
      fail();
    }
    if (field.Decimals() != 0 && type != kFieldTypeBcd) fail();
    // Size and physical decimals follow from type and length; the recomputed values count.
    if (items.size > UINT16_MAX) fail();
    field.SetFieldSize(static_cast<uint16_t>(items.size));
    field.SetPhysicalDecimals(items.physical_decimals);
    if (field.Offset() != running && !field.Computed()) fail();
    if (field.Number() != static_cast<int32_t>(i + 1)) fail();
    if (!field.Computed()) running += static_cast<int32_t>(items.size) + 1;
  }
  if (RoundUpTo8(running) != header_.RecordSize()) fail();

  const int64_t header_size = GetHeaderSize();
  const int64_t file_size = File().Size();
  const int64_t record_size = header_.RecordSize();
  if (record_size <= 0) fail();
  const int64_t body = std::max<int64_t>(file_size - header_size, 0);
  if (body % record_size != 0) fail();
  if (header_.RecordCount() < 0) fail();
  if (body / record_size + 1 != header_.NextNumber()) fail();
  if (header_.FirstFree() < 0 || header_.FirstFree() > body / record_size) fail();
}

bool TDataFile::VerifyRepairHeader(const HeaderLog& log, bool verify_only) {
  bool clean = true;
  const std::string suffix = verify_only ? " in table header" : " in table header, error fixed";
  auto note = [&](const std::string& text) {
    clean = false;
    if (log) log(text);
  };

  int32_t running = kRecordFieldsOffset;
  std::set<std::string> names;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    FieldDescriptor& field = descriptors_[i];
    const std::string number_text = std::to_string(i + 1);
    std::string name = field.Name();
    std::string upper = UpperCaseName(name);
    if (upper.empty()) {
      note("Invalid field name (blank) for field # " + number_text + suffix);
      if (!verify_only) field.SetName("Repaired_Fld" + number_text);
    } else if (!IsIdentStartChar(upper[0])) {
      note("Invalid field name (first character) for field " + name + suffix);
      if (!verify_only) field.SetName(("_" + name).substr(0, field_descriptor::kNameLength));
    } else if (upper.size() > field_descriptor::kNameLength) {
      note("Invalid field name (too long) for field " + name + suffix);
      if (!verify_only) field.SetName(name.substr(0, field_descriptor::kNameLength));
    }
    upper = std::string(TrimName(UpperCaseName(field.Name())));
    if (!names.insert(upper).second) {
      note("Invalid field name (duplicate) for field " + field.Name() + suffix);
      if (!verify_only) {
        field.SetName((number_text + field.Name()).substr(0, field_descriptor::kNameLength));
        names.insert(std::string(TrimName(UpperCaseName(field.Name()))));
      }
    }
    name = field.Name();
    const uint8_t type = field.Type();
    if (type == kFieldTypeUnknown) {
      note("Invalid field data type (Unknown) for field " + name +
           (verify_only ? std::string(" in table header") : std::string(" in table header, error cannot be fixed")));
    }
    if (type == kFieldTypeString || type == kFieldTypeBytes || type == kFieldTypeVarBytes) {
      const uint16_t limit = field.Subtype() == kSubtypeWide ? 256 : 512;
      const uint16_t length = field.Length();
      if (length > limit || length == 0) {
        std::string line =
            "Invalid field length for field " + name + " in table header (" + std::to_string(length) + ")";
        if (!verify_only) {
          if (length > limit) {
            field.SetLength(limit);
            line += ", error fixed";
          } else {
            line += ", error cannot be fixed";
          }
        }
        note(line);
      }
    } else if (field.Length() != 0) {
      note("Invalid field length for field " + name + suffix);
      if (!verify_only) field.SetLength(0);
    }
    const struct {
      const char* text;
      std::string value;
      void (FieldDescriptor::*clear)(std::string_view);
    } texts[] = {{"Invalid default value for field ", field.Default(), &FieldDescriptor::SetDefault},
                 {"Invalid minimum value for field ", field.Minimum(), &FieldDescriptor::SetMinimum},
                 {"Invalid maximum value for field ", field.Maximum(), &FieldDescriptor::SetMaximum}};
    for (const auto& item : texts) {
      if (!table_.IsValidFieldValueText(item.value, type, field.Subtype())) {
        note(item.text + name + suffix);
        if (!verify_only) (field.*item.clear)("");
      }
    }
    if (field.Decimals() != 0 && type != kFieldTypeBcd) {
      note("Invalid field decimals for field " + name + suffix);
      if (!verify_only) field.SetDecimals(0);
    }
    FieldSizeItems items;
    items.type = type;
    items.subtype = field.Subtype();
    items.length = field.Length();
    items.decimals = field.Decimals();
    ComputeFieldSize(items);
    ComputeFieldDecimals(items);
    if (!verify_only) {
      field.SetFieldSize(static_cast<uint16_t>(std::min<uint32_t>(items.size, UINT16_MAX)));
      field.SetPhysicalDecimals(items.physical_decimals);
    }
    if (!field.Computed()) {
      if (field.Offset() != running) {
        note("Invalid field offset for field " + name + suffix);
        if (!verify_only) field.SetOffset(static_cast<uint16_t>(running));
      }
      running += static_cast<int32_t>(items.size) + 1;
    }
    if (field.Number() != static_cast<int32_t>(i + 1)) {
      note("Invalid field number for field " + name + suffix);
      if (!verify_only) field.SetNumber(static_cast<int16_t>(i + 1));
    }
  }

  const std::string whole_suffix = verify_only ? "" : ", error fixed";
  const int32_t record_size = std::min(RoundUpTo8(running), kMaxRecordSize);
  if (record_size != header_.RecordSize()) {
    note("Invalid physical record length in table header" + whole_suffix);
    if (!verify_only) header_.SetRecordSize(static_cast<uint16_t>(record_size));
  }
  const int64_t header_size = GetHeaderSize();
  int64_t file_size = File().Size();
  const int64_t size = header_.RecordSize() > 0 ? header_.RecordSize() : record_size;
  if (file_size > header_size && size > 0 && (file_size - header_size) % size != 0) {
    note("Physical records not aligned on even record size boundaries" + whole_suffix);
    if (!verify_only) {
      file_size = header_size + (file_size - header_size) / size * size;
      File().Truncate(file_size);
      if (table_.ForceBufferFlush()) File().Sync();
      table_.SetHeaderWritten();
    }
  }
  const int64_t records = size > 0 ? std::max<int64_t>(file_size - header_size, 0) / size : 0;
  if (records + 1 != header_.NextNumber()) {
    note("Physical record count not correct" + whole_suffix);
    if (!verify_only) header_.SetNextNumber(static_cast<int32_t>(records + 1));
  }
  if (header_.FirstFree() < 0 || header_.FirstFree() > records) {
    note("Invalid next free record pointer" + whole_suffix);
    if (!verify_only) header_.SetFirstFree(0);
  }
  int32_t blob_fields = 0;
  for (const FieldDescriptor& field : descriptors_) {
    if (field.Type() == kFieldTypeBlob) ++blob_fields;
  }
  if (blob_fields != header_.BlobFieldCount()) {
    note("Invalid BLOB field count in table header" + whole_suffix);
    if (!verify_only) header_.SetBlobFieldCount(static_cast<uint16_t>(blob_fields));
  }
  // A repair that found nothing leaves the file as it is; a sound deleted-record chain stays too.
  if (!verify_only && (!clean || header_.Version() != kTableFormatVersion)) {
    header_.SetVersion(kTableFormatVersion);
    header_.SetFirstFree(0);
    MarkHeaderDirty();
    descriptors_dirty_ = true;
  }
  return clean;
}

}  // namespace cairn
