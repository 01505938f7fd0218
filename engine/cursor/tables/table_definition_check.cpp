// The checks of table, field and index definitions.
#include "engine/cursor/tables/table_definition_check.h"

#include <set>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/field_types.h"
#include "engine/cursor/tree/index_key.h"

namespace cairn {

namespace {

constexpr size_t kMaxPasswordLength = 128;
constexpr int32_t kMaxTextLength = 512;
constexpr int32_t kMaxWideTextLength = 256;
constexpr uint8_t kMaxCompressionLevel = 9;

// A name that is too long is cut, not refused. Two field names that differ only beyond the cut
// therefore become equal, and ValidateFieldDefinitions raises for the second.
std::string CheckedName(std::string_view name) {
  std::string trimmed(TrimName(name));
  if (trimmed.size() > field_descriptor::kNameLength) trimmed.resize(field_descriptor::kNameLength);
  return trimmed;
}

bool HasLength(uint8_t type) {
  return type == kFieldTypeString || type == kFieldTypeBytes || type == kFieldTypeVarBytes;
}

// Checks one field and also completes it: the length is cleared for types that take none, and the
// size and decimals are computed from the type, subtype and length. Record offsets and index key
// sizes are built on these results, so this has to run before either is worked out.
void CheckField(FieldDescriptor& field, const FieldLayout& layout, const DefinitionCheck& check) {
  const std::string name = field.Name();
  const uint8_t type = field.Type();
  if (type == kFieldTypeUnknown) check.Raise(CAIRN_INVALIDFLDTYPE, name);
  if (HasLength(type)) {
    const int32_t maximum = field.Subtype() == kSubtypeWide ? kMaxWideTextLength : kMaxTextLength;
    if (field.Length() < 1 || field.Length() > maximum) check.Raise(CAIRN_INVALIDFLDTYPE, name);
  } else {
    field.SetLength(0);
  }
  for (const std::string& text : {field.Default(), field.Minimum(), field.Maximum()}) {
    if (!IsValidFieldValueText(text, type)) check.Raise(CAIRN_INVALIDVCHKSTRUCT, name);
  }
  const uint8_t compression = field.BlobCompression();
  // Level 0 is accepted for any type; levels 1 to 9 need a BLOB field.
  if (compression > kMaxCompressionLevel || (compression != 0 && type != kFieldTypeBlob)) {
    check.Raise(CAIRN_INVALIDFLDTYPE, name);
  }
  if (field.Computed() && !layout.allow_computed) check.Raise(CAIRN_INVALIDFLDTYPE, name);
  FieldSizeItems items;
  items.type = type;
  items.subtype = field.Subtype();
  items.length = field.Length();
  items.decimals = type == kFieldTypeBcd ? field.Decimals() : 0;
  ComputeFieldSize(items);
  ComputeFieldDecimals(items);
  // A size the descriptor cannot hold can never fit a record either.
  if (items.size > UINT16_MAX) check.Raise(CAIRN_RECTOOBIG);
  field.SetDecimals(items.decimals);
  field.SetFieldSize(static_cast<uint16_t>(items.size));
  field.SetPhysicalDecimals(items.physical_decimals);
}

// Returns a pointer into the vector, valid while the vector is not changed, or nullptr when no
// field has the number.
const FieldDescriptor* FindField(const std::vector<FieldDescriptor>& fields, int16_t number) {
  for (const FieldDescriptor& field : fields) {
    if (field.Number() == number) return &field;
  }
  return nullptr;
}

// Accepts string fields and memo BLOBs. The slot is then rebuilt from the field numbers alone, so
// other settings the caller put in the descriptor are not carried over; a slot without fields
// passes and is rebuilt from an empty list.
void CheckTextIndex(IndexDescriptor& slot, const std::vector<FieldDescriptor>& fields, const DefinitionCheck& check) {
  std::vector<int16_t> numbers;
  for (int32_t i = 0; i < slot.ListedFieldCount(); ++i) {
    const int16_t number = slot.FieldNumber(i);
    const FieldDescriptor* field = FindField(fields, number);
    if (field == nullptr) check.Raise(CAIRN_INVALIDIDXDESC, std::to_string(number), kFullTextIndexName);
    const bool memo = field->Type() == kFieldTypeBlob && field->Subtype() == kSubtypeMemo;
    if (field->Type() != kFieldTypeString && !memo) check.Raise(CAIRN_SEARCHCOLREQD, field->Name(), kFullTextIndexName);
    numbers.push_back(number);
  }
  slot = MakeFullTextDescriptor(numbers);
}

}  // namespace

// Adds up the key's size from its fields and stores it with the field count in the index. The
// fields must have been through CheckField, as their FieldSize is used. An index on the RecordID
// alone gives 5 bytes when unique and 9 when not.
void CheckIndexFields(IndexDescriptor& index, const std::string& name, int32_t page_size,
                      const std::vector<FieldDescriptor>& fields, const DefinitionCheck& check) {
  int32_t count = 0;
  int32_t key_size = 0;
  for (int32_t i = 0; i < kMaxIndexFields; ++i) {
    const int16_t number = index.FieldNumber(i);
    if (number == 0) {
      // The first 0 ends the list, and a number after it is an error: 3, 0, 5 raises naming 5.
      for (int32_t j = i + 1; j < kMaxIndexFields; ++j) {
        if (index.FieldNumber(j) != 0) check.Raise(CAIRN_INVALIDIDXDESC, std::to_string(index.FieldNumber(j)), name);
      }
      break;
    }
    ++count;
    if (number == kRecordIDField) {
      key_size += 5;
    } else if (number == kRecordHashField) {
      key_size += 17;
    } else {
      const FieldDescriptor* field = FindField(fields, number);
      if (field == nullptr) check.Raise(CAIRN_INVALIDIDXDESC, std::to_string(number), name);
      if (field->Type() == kFieldTypeBlob) check.Raise(CAIRN_SEARCHCOLREQD, field->Name(), name);
      key_size += static_cast<int32_t>(FieldKeySize(field->Type(), field->FieldSize())) + 1;
    }
  }
  // Three keys must fit in the page behind its header. This is tested before the 4 extra bytes of
  // a non-unique index are added; the limit kMaxKeySize is tested again with them.
  const int32_t third_of_page = (page_size - static_cast<int32_t>(page_header::kSize)) / 3;
  if (key_size == 0 || key_size > kMaxKeySize || key_size > third_of_page) check.Raise(CAIRN_INVALIDKEY, {}, name);
  if (!index.Unique()) key_size += 4;
  if (key_size > kMaxKeySize) check.Raise(CAIRN_INVALIDKEY, {}, name);
  index.SetFieldCount(static_cast<uint8_t>(count));
  index.SetKeyLength(static_cast<uint16_t>(key_size));
}

// The checks rely on this not returning: CheckIndexFields and CheckTextIndex use the result of
// FindField right after raising for nullptr.
void DefinitionCheck::Raise(uint16_t code, std::string_view field, std::string_view index) const {
  engine.Errors().RaiseError(code, {.database = database, .table = table, .field = field, .index = index});
}

// Works on the fields in place, so names come back trimmed and cut, and sizes filled in. The first
// problem found ends the check, with the fields before it already changed.
void ValidateFieldDefinitions(std::span<FieldDescriptor> fields, const FieldLayout& layout,
                              const DefinitionCheck& check) {
  std::set<std::string> names;
  std::set<int16_t> numbers;
  int32_t offset = kRecordFieldsOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDescriptor& field = fields[i];
    const std::string name = CheckedName(field.Name());
    field.SetName(name);
    const std::string upper = UpperCaseName(name);
    // Names are compared in upper case, so Total and TOTAL clash, and the two system names are
    // refused in any case.
    if (name.empty() || upper == "RECORDID" || upper == "RECORDHASH" || !IsIdentStartChar(name[0]) ||
        !names.insert(upper).second) {
      check.Raise(CAIRN_INVALIDFIELDNAME, name);
    }
    const int16_t number = field.Number();
    if (number != kRecordIDField && number != kRecordHashField && !numbers.insert(number).second) {
      check.Raise(CAIRN_INVALIDFLDTYPE, name);
    }
    // The data file is read back by position: a stored field numbered otherwise is not the field
    // its indexes name.
    if (layout.positional_numbers && number != static_cast<int32_t>(i + 1)) check.Raise(CAIRN_INVALIDFLDTYPE, name);
    CheckField(field, layout, check);
    if (layout.lay_out_offsets && !field.Computed()) {
      if (offset > UINT16_MAX) check.Raise(CAIRN_RECTOOBIG);
      field.SetOffset(static_cast<uint16_t>(offset));
      // Each stored field takes one byte more than its size: sizes 4 and 8 put the second field 5
      // bytes after the first and a third 14 bytes after it. Computed fields take no room.
      offset += field.FieldSize() + 1;
    }
  }
}

// Needs the definition's fields checked first, since key sizes come from their computed sizes. On
// return Primary and TextIndexParams both hold a value, even when the caller gave none.
void ValidateIndexDefinitions(TableDefinition& definition, const DefinitionCheck& check) {
  const int32_t page_size = definition.Header.index_page_size;
  std::set<std::string> names;
  for (IndexDescriptor& index : definition.Secondaries) {
    std::string name(TrimName(index.Name()));
    if (name.size() > index_descriptor::kNameLength) name.resize(index_descriptor::kNameLength);
    index.SetName(name);
    if (name.empty() || !IsIdentStartChar(name[0])) check.Raise(CAIRN_INVALIDINDEXNAME, {}, name);
    if (!names.insert(UpperCaseName(name)).second) check.Raise(CAIRN_INDEXEXISTS, {}, name);
  }
  IndexDescriptor primary = definition.Primary.value_or(IndexDescriptor());
  if (primary.FieldNumber(0) == 0) {
    primary = MakeDefaultPrimaryDescriptor();
  } else {
    primary.SetName("");
    // Set before CheckIndexFields, which would otherwise add the 4 bytes of a non-unique key.
    primary.SetUnique(true);
  }
  CheckIndexFields(primary, "Primary", page_size, definition.Fields, check);
  definition.Primary = primary;
  for (IndexDescriptor& index : definition.Secondaries) {
    CheckIndexFields(index, index.Name(), page_size, definition.Fields, check);
  }
  IndexDescriptor text = definition.TextIndexParams.value_or(IndexDescriptor());
  CheckTextIndex(text, definition.Fields, check);
  definition.TextIndexParams = text;
}

// The order matters: the page size is checked before the key limits are derived from it, and the
// fields are completed before the indexes that refer to them.
void ValidateTableDefinition(TableDefinition& definition, const DefinitionCheck& check) {
  if (definition.Encrypted) {
    const std::string password = TrimText(definition.Password);
    if (password.empty() || password.size() > kMaxPasswordLength) check.Raise(CAIRN_INVALIDPASSWORD);
  }
  const int32_t locale = definition.Header.locale_id;
  // Locale 0 is accepted without asking whether it is available.
  if (locale != 0 && !check.engine.Locales().IsLocaleAvailable(locale)) check.Raise(CAIRN_CANNOTLOADLDDRV);
  if (definition.Fields.empty() || definition.Fields.size() > kMaxFieldCount) check.Raise(CAIRN_FLDLIMIT);
  const int32_t page_size = definition.Header.index_page_size;
  if (page_size < kMinIndexPageSize || page_size > kMaxIndexPageSize) check.Raise(CAIRN_INDEXLIMIT);
  if (definition.Secondaries.size() > static_cast<size_t>(kMaxSecondaryIndexes)) check.Raise(CAIRN_INDEXLIMIT);
  const int32_t block_size = definition.Header.blob_block_size;
  if (block_size < kMinBlobBlockSize || block_size > kMaxBlobBlockSize) check.Raise(CAIRN_BLOBLIMIT);
  ValidateFieldDefinitions(definition.Fields, {.positional_numbers = true}, check);
  ValidateIndexDefinitions(definition, check);
}

}  // namespace cairn
