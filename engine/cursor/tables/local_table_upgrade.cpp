/*
 * Brings a table of an older file format to the current one by writing a complete new table under
 * a temporary name, renaming its files over the old ones through a redo journal and then running
 * the repair. Upgrade drives the steps in a fixed order: the old header and descriptors go into an
 * OldTable, the definition is built from it, and the records and BLOB blocks are copied using what
 * both hold. Slots and blocks keep their numbers, so references between them stay valid. The old
 * files are opened read-only, and the swap replaces them only once the new table is written and
 * flushed.
 */
#include "engine/cursor/tables/local_table_upgrade.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/database/table_journal.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/values/bcd.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/md5.h"
#include "engine/cursor/tables/step_progress.h"
#include "engine/cursor/tables/table_definition_check.h"
#include "engine/cursor/tables/table_operation.h"
#include "engine/cursor/tables/table_upgrade_layout.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/os/directory.h"

namespace cairn {

namespace {

using namespace old_format;

// Used in log texts only. The version test in Upgrade compares against kTableFormatVersion, so the
// two have to be changed together when the format moves on.
constexpr const char* kLatest = "4.00";

std::vector<uint8_t> ReadBytes(TEngineFile& file, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  file.ReadExactAt(offset, bytes.data(), static_cast<int32_t>(count));
  return bytes;
}

// Old records hold such a field as four bare bytes with no flag byte in front. That is why both
// the bounds check on descriptors and the record copy treat it apart from other fields.
bool FieldTypeIsAutoInc(const FieldDescriptor& field) {
  return field.Type() == kFieldTypeInteger && field.Subtype() == kSubtypeAutoInc;
}

// A default, minimum or maximum text of versions 0 to 4 in its current canonical form: the
// moment keywords of date, time and timestamp fields.
std::string CanonicalValueText(const std::string& text, uint8_t type) {
  // Only the comparison uses the trimmed, upper-case copy. A text that is no keyword for this
  // field type is returned exactly as it came, so " now " turns into CURRENT_TIMESTAMP in a
  // timestamp field but keeps its spaces and case in a text field.
  const std::string upper = UpperCaseName(TrimText(text));
  if (type == kFieldTypeDate && upper == "DATE") return "CURRENT_DATE";
  if (type == kFieldTypeTime && upper == "TIME") return "CURRENT_TIME";
  if (type == kFieldTypeTimestamp) {
    if (upper == "NOW") return "CURRENT_TIMESTAMP";
    if (upper == "DATE") return "CURRENT_DATE";
    if (upper == "TIME") return "CURRENT_TIME";
  }
  return text;
}

}  // namespace

void LocalTableUpgrade::Upgrade(const UpgradeOptions& /*options*/) {
  CommitFirst(cursor_);
  RequireClosedExclusive(cursor_, TableAccess::kWrite);
  const std::string table = cursor_.GetTableName();
  const std::string base = database_.Path() + cursor_.RealTableName();
  const auto path = [&](EngineExtension extension) {
    return base + database_.Engine().Settings().Extension(extension);
  };

  TEngineFile data_file(&database_.Engine());
  data_file.FileName = path(EngineExtension::kTableData);
  data_file.InMemory = database_.IsMemory();
  data_file.ReadOnly = true;
  data_file.Open();
  const std::vector<uint8_t> header = ReadBytes(data_file, 0, old_data::kSize);
  const uint8_t version = header[old_data::kVersion];
  // Every way out ends the caller's use as a close does: the hooks go (the cursor is closed
  // throughout, and the attachment went with the close before it).
  if (version == kTableFormatVersion) {
    cursor_.Hooks().DoLog(table + " is already at the highest " + "table version of " + kLatest + ", upgrade aborted");
    cursor_.Hooks().Clear();
    return;
  }
  if (version > kTableFormatVersion) {
    cursor_.Hooks().DoLog(table + " is already at a higher " + "table version then the current engine version" +
                          ", upgrade aborted");
    cursor_.Hooks().Clear();
    return;
  }
  // Encrypted tables are refused before a new table is created, because the copies below take
  // record and block bytes as they stand and have no decryption step.
  if (header[old_data::kEncrypted] != 0) cursor_.RaiseError(CAIRN_BADSIGNATURE);
  cursor_.Hooks().DoLog("Upgrade of table " + table + " to version " + kLatest + " started at " +
                        platform::DateTimeToStr(platform::Now()));

  OldTable old = ReadOldTable(data_file, header);
  std::string temp_name = database_.TableNameOf(database_.CreateTempTableName(), cursor_.Flags().TemporaryFiles);
  // Takes old by reference and completes it: old.fields and old.has_index are filled here, and
  // WriteUpgradedContents relies on both, so this call cannot move after the copy.
  TableDefinition definition = UpgradedDefinition(old);
  ValidateTableDefinition(definition, {.engine = database_.Engine(), .database = database_.GetName(), .table = table});

  // The new table, written whole under the temporary name; a failure before the swap takes it
  // away again and leaves the old table as it was.
  try {
    {
      // The handle to the new table is released within this block, before SwapUpgradedFiles
      // renames the files it was using.
      LocalTableHandle made = database_.CreateTable(temp_name, definition);
      WithRelease([&] { WriteUpgradedContents(*made, old, data_file); }, [&] { made.Release(); });
    }
    // The records are read through this handle during the copy. It is closed before the swap,
    // which puts another file under the same name.
    data_file.Close();
    SwapUpgradedFiles(temp_name);
  } catch (...) {
    data_file.Close();
    // The temporary name is this upgrade's alone (its data file was made exclusively): its files
    // go without the table locks a shared table's delete takes.
    for (const EngineExtension extension :
         {EngineExtension::kTableData, EngineExtension::kTableIndex, EngineExtension::kTableBlob}) {
      // Each deletion swallows its own error, so one file that cannot be removed does not keep the
      // others from being tried, and the caller gets the failure that stopped the upgrade rather
      // than one from the cleanup.
      try {
        TEngineFile made(&database_.Engine());
        made.FileName = database_.Path() + temp_name + database_.Engine().Settings().Extension(extension);
        made.InMemory = database_.IsMemory();
        if (made.Exists()) made.DeleteFile();
      } catch (...) {
      }
    }
    throw;
  }
  // The repair's close clears the hooks; the upgrade's last line goes to them too.
  const LogHook log = cursor_.Hooks().CurrentLogHook();
  const SteppedProgressHook stepped = cursor_.Hooks().CurrentSteppedProgressHook();
  // The copy writes no index keys and leaves the record count at 0, so the table needs this pass
  // with its forced index rebuild. It stands outside the try block because the new files already
  // carry the table's name by now; the old contents remain in the copies SwapUpgradedFiles made.
  cursor_.VerifyOrRepairTable({.verify_only = false, .upgrade = true, .force_index_rebuild = true});
  cursor_.Hooks().SetLogHook(log);
  cursor_.Hooks().SetSteppedProgressHook(stepped);
  cursor_.Hooks().DoLog("Upgrade of table " + table + " to version " + kLatest + " completed at " +
                        platform::DateTimeToStr(platform::Now()));
  cursor_.Hooks().Clear();
}

// Reads the fixed header values and the descriptors, and checks the sizes against the real file
// length before anything is read by them. next_record is the number after the last slot, so 1
// means no slots at all. With next_record 21 and a record size of 100, the file must hold at least
// 20 * 100 = 2000 bytes after the descriptors.
OldTable LocalTableUpgrade::ReadOldTable(TEngineFile& data_file, const std::vector<uint8_t>& header) {
  OldTable old;
  old.version = header[old_data::kVersion];
  old.header = header;
  old.descriptor_size = old.version <= 2 ? old_descriptor::kSmallSize : old_descriptor::kLargeSize;
  old.field_count = bytes::GetU16(header, old_data::kFieldCount);
  old.record_size = bytes::GetU16(header, old_data::kRecordSize);
  old.next_record = bytes::GetI32(header, old_data::kNextRecord);
  old.blob_block_size = bytes::GetI32(header, old_data::kBlobBlockSize);
  old.blob_field_count = bytes::GetU16(header, old_data::kBlobFieldCount);
  const int64_t file_size = data_file.GetSize();
  const int64_t records_at = old_data::kSize + static_cast<int64_t>(old.field_count) * old.descriptor_size;
  if (old.field_count == 0 || old.field_count > kMaxFieldCount ||
      old.record_size < static_cast<int32_t>(old_record::kHeaderSize) || old.next_record < 1 ||
      records_at + static_cast<int64_t>(old.next_record - 1) * old.record_size > file_size) {
    cursor_.RaiseError(CAIRN_BADSIGNATURE);
  }
  old.descriptors = ReadBytes(data_file, old_data::kSize, static_cast<size_t>(records_at - old_data::kSize));
  old.records_at = records_at;
  return old;
}

// Besides returning the definition, appends one OldField to old.fields per descriptor, in order.
// The record copy pairs old.fields[i] with field i + 1 of the new table, so no descriptor may be
// skipped here. Numbering by position also keeps the field numbers in the old index definitions
// valid.
TableDefinition LocalTableUpgrade::UpgradedDefinition(OldTable& old) {
  const std::string table = cursor_.GetTableName();
  const OldDescriptor& layout = old.version <= 2 ? kSmallDescriptor : kLargeDescriptor;
  TableDefinition definition;
  StepProgress progress(cursor_.Hooks().GetProgressStep(), [&](int32_t p) {
    cursor_.Hooks().DoSteppedProgress("Upgrading field definitions for " + table, p);
  });
  for (int32_t i = 0; i < old.field_count; ++i) {
    const std::span<const uint8_t> image =
        std::span<const uint8_t>(old.descriptors)
            .subspan(static_cast<size_t>(i) * old.descriptor_size, old.descriptor_size);
    FieldDescriptor field;
    field.SetNumber(static_cast<int16_t>(i + 1));
    std::string name = bytes::GetShortText(image, layout.name, old_descriptor::kNameLength);
    const std::string upper = UpperCaseName(name);
    // The test ignores case while the new name keeps the old spelling: RecordID becomes _RecordID.
    // The underscore makes the name one character longer, hence the cut to the current name
    // length.
    if (upper == "RECORDID" || upper == "RECORDHASH") {
      const std::string renamed = ("_" + name).substr(0, field_descriptor::kNameLength);
      cursor_.Hooks().DoLog("Field name '" + name + "'" + " is a reserved field name and has been changed to " + "'" +
                            renamed + "'");
      name = renamed;
    }
    field.SetName(name);
    field.SetDescription(bytes::GetShortText(image, layout.description, old_descriptor::kTextLength));
    const uint8_t type = image[layout.type];
    field.SetType(type);
    uint8_t subtype = image[layout.subtype];
    // A BLOB subtype other than memo or graphic is not carried over; the field becomes a plain
    // BLOB.
    if (type == kFieldTypeBlob && subtype != kSubtypeMemo && subtype != kSubtypeGraphic) subtype = kSubtypeNone;
    field.SetSubtype(subtype);
    field.SetLength(image[layout.length]);
    field.SetDecimals(image[layout.decimals]);
    field.SetRequired(image[layout.required] != 0);
    if (old.version >= 4) field.SetCharCase(image[old_descriptor::kLargeCharCase]);
    std::string texts[3] = {bytes::GetShortText(image, layout.default_text, old_descriptor::kTextLength),
                            bytes::GetShortText(image, layout.minimum, old_descriptor::kTextLength),
                            bytes::GetShortText(image, layout.maximum, old_descriptor::kTextLength)};
    if (old.version <= 4) {
      for (std::string& text : texts) text = CanonicalValueText(text, type);
    }
    field.SetDefault(texts[0]);
    field.SetMinimum(texts[1]);
    field.SetMaximum(texts[2]);
    definition.Fields.push_back(field);
    OldField placed;
    placed.offset = bytes::GetU16(image, layout.offset);
    // An offset of 0 in the layout marks a value that this descriptor form does not store. The
    // size is then computed from type, subtype and length, and the physical decimals are taken
    // from the declared ones.
    placed.size = layout.size != 0 ? image[layout.size] : ComputeFieldSize(type, subtype, image[layout.length]);
    placed.physical_decimals = layout.physical_decimals != 0 ? image[layout.physical_decimals] : image[layout.decimals];
    // Keeps the record copy from reading past the end of a slot. A BLOB field takes 9 bytes (flag,
    // first block, id), others their size plus a flag byte. In a 100-byte record a 4-byte field at
    // offset 95 just fits; at 96 it would need 101 bytes and passes only as an auto-increment
    // field, which has no flag and ends at 100.
    if (placed.offset + (type == kFieldTypeBlob ? 9u : placed.size + 1u) > static_cast<uint32_t>(old.record_size) &&
        !(FieldTypeIsAutoInc(field) && placed.offset + 4u <= static_cast<uint32_t>(old.record_size))) {
      cursor_.RaiseError(CAIRN_BADSIGNATURE);
    }
    old.fields.push_back(placed);
    progress.Update(i + 1, old.field_count);
  }
  progress.Finish();

  const std::vector<uint8_t>& header = old.header;
  TableHeaderInfo& info = definition.Header;
  info.locale_id = static_cast<int32_t>(bytes::GetU16(header, old_data::kLocaleLow) |
                                        (static_cast<uint32_t>(bytes::GetU16(header, old_data::kLocaleHigh)) << 16));
  info.user_major = bytes::GetU16(header, old_data::kUserMajor);
  info.user_minor = bytes::GetU16(header, old_data::kUserMinor);
  // The old header's last RecordID also serves as the last auto-increment value;
  // WriteUpgradedContents uses the same number for the new table's last RecordID.
  info.last_auto_inc = bytes::GetI32(header, old_data::kLastRecordID);
  // The size may only grow: it is raised to the minimum and then to a multiple of 8, so 500
  // becomes 504 if the minimum is not higher. Blocks are copied one for one, which depends on a
  // new block not being smaller than the old one.
  info.blob_block_size = RoundUpTo8(std::max(old.blob_block_size, kMinBlobBlockSize));
  info.index_page_size = 4'096;
  info.description = bytes::GetShortText(header, old_data::kDescription, old_data::kDescriptionLength);
  ReadOldIndexes(old, definition);
  return definition;
}

// Adds the index definitions to the definition. Without an index file has_index stays false and
// the definition keeps its default primary and no secondaries.
void LocalTableUpgrade::ReadOldIndexes(OldTable& old, TableDefinition& definition) {
  TEngineFile index_file(&database_.Engine());
  index_file.FileName = database_.Path() + cursor_.RealTableName() +
                        database_.Engine().Settings().Extension(EngineExtension::kTableIndex);
  index_file.InMemory = database_.IsMemory();
  index_file.ReadOnly = true;
  old.has_index = index_file.Exists();
  if (!old.has_index) return;
  index_file.Open();
  const size_t header_size = old.version <= 2 ? old_index::kSmallHeaderSize : old_index::kLargeHeaderSize;
  // The header is all that is needed from this file. The old keys are not carried over, as the
  // repair after the swap builds the indexes again.
  const std::vector<uint8_t> header = ReadBytes(index_file, 0, header_size);
  index_file.Close();
  const OldIndex& layout = old.version <= 2 ? kSmallIndex : kLargeIndex;
  const int32_t secondaries = header[old_index::kSecondaryCount];
  // Definition 0 is the primary and the secondaries follow it, so a count of 3 means four
  // definitions that must fit in the header. The count comes straight from the file, and the loop
  // below slices the header by it.
  if (old_index::kDefinitions + static_cast<size_t>(secondaries + 1) * layout.size > header_size ||
      secondaries > kIndexSlotCount - 2) {
    cursor_.RaiseError(CAIRN_BADSIGNATURE);
  }
  const bool default_primary = old.version >= 3 && header[old_index::kNoUserPrimary] != 0;
  for (int32_t n = 0; n <= secondaries; ++n) {
    const std::span<const uint8_t> image = std::span<const uint8_t>(header).subspan(
        old_index::kDefinitions + static_cast<size_t>(n) * layout.size, layout.size);
    // From version 3 on a header flag says that the user defined no primary index. Entry 0 is then
    // passed over and definition.Primary stays as constructed, while the secondaries are still
    // read.
    if (n == 0 && default_primary) continue;
    IndexDescriptor index;
    index.SetName(bytes::GetShortText(image, 0, old_index::kNameLength));
    index.SetCaseInsensitive(image[layout.case_insensitive] != 0);
    index.SetUnique(image[layout.unique] != 0);
    // Only the low two bits are taken as the compression kind, so a stored 6 is read as 2.
    if (old.version >= 3) index.SetCompression(static_cast<TIndexCompression>(image[old_index::kLargeCompression] & 3));
    const bool descending = image[layout.descending] != 0;
    // A stored count above the old limit is cut to it, and the places after the count are set to
    // 0, whatever the file holds there.
    const int32_t count = std::min<int32_t>(image[layout.field_count], kMaxOldIndexFields);
    for (int32_t i = 0; i < kMaxOldIndexFields; ++i) {
      const int16_t field = i < count ? bytes::GetI16(image, layout.fields + 2 * static_cast<size_t>(i)) : 0;
      index.SetFieldNumber(i, field);
    }
    // An old index has one direction for the whole key, while the current descriptor has one per
    // field, so the flag is repeated over all the current places.
    for (int32_t i = 0; i < kMaxIndexFields; ++i) index.SetFieldDescending(i, descending);
    if (n == 0) {
      definition.Primary = index;
    } else {
      definition.Secondaries.push_back(index);
    }
  }
  if (old.version == 5) {
    const int32_t count = std::min<int32_t>(header[old_index::kTextFieldCount], kMaxOldIndexFields);
    std::vector<int16_t> fields;
    for (int32_t i = 0; i < count; ++i) {
      fields.push_back(bytes::GetI16(header, old_index::kTextFields + 2 * static_cast<size_t>(i)));
    }
    definition.TextIndexParams = MakeFullTextDescriptor(fields);
  }
}

// Fills the empty new table slot by slot, then its BLOB blocks. The record loop also collects
// which first block belongs to which BLOB id, and WriteUpgradedBlobs needs that map complete, so
// the records have to come first.
void LocalTableUpgrade::WriteUpgradedContents(LocalTable& made, const OldTable& old, TEngineFile& data_file) {
  const std::string table = cursor_.GetTableName();
  TDataFile& data = made.DataFile();
  data.ContinueChangeCount(bytes::GetU32(old.header, old_data::kChangeCount));
  data.SetLastRecordID(bytes::GetI32(old.header, old_data::kLastRecordID));
  cursor_.Hooks().DoLog("Field definitions of " + table + " upgraded to " + "latest table version " + kLatest);

  // BLOB ids: versions 0 to 3 number them by record and field; later versions keep theirs.
  const int32_t last_blob_id = old.version <= 3 ? old.blob_field_count * (old.next_record - 1)
                                                : bytes::GetI32(old.header, old_data::kLastBlobID);
  // Moves the new table's id counter past the ids already in use, so that a later BLOB does not
  // get one of them again. With 2 BLOB fields and next_record 21 that is 40 calls, and 40 is also
  // the id the last field of record 20 receives below.
  for (int32_t id = 0; id < last_blob_id; ++id) data.NextBlobID();
  // Version 5 refers to blocks by number, earlier versions by byte position in the BLOB file. With
  // 512-byte blocks, the position right after the file header gives block 1 and one 1024 bytes
  // further gives block 3. Zero and negative values pass unchanged, so an end of chain or an empty
  // free list stays what it was.
  const auto block_of = [&](int32_t value) {
    if (old.version == 5 || value <= 0 || old.blob_block_size <= 0) return value;
    return (value - static_cast<int32_t>(old_blob::kHeaderSize)) / old.blob_block_size + 1;
  };

  const size_t size = static_cast<size_t>(data.GetRecordSize());
  std::vector<uint8_t> record(size);
  ChainIds chain_ids;
  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t p) { cursor_.Hooks().DoSteppedProgress("Upgrading records for " + table, p); });
  int32_t count = 0;
  // Deleted slots are copied too, each to its own number. The free list head is taken over
  // unchanged after the loop, and leaving a slot out would shift those behind it.
  for (int32_t n = 1; n < old.next_record; ++n) {
    const std::vector<uint8_t> source =
        ReadBytes(data_file, old.records_at + static_cast<int64_t>(n - 1) * old.record_size,
                  static_cast<size_t>(old.record_size));
    // The buffer is reused for each slot. Clearing it makes sure that bytes a branch below does
    // not write, such as the tail of a field that is now wider, are zero and not left from the
    // record before.
    std::fill(record.begin(), record.end(), 0);
    std::copy_n(source.begin(), old_record::kHeaderSize, record.begin());
    auto& claims = record[record_layout::kStatus] == record_layout::kDeleted ? chain_ids.deleted : chain_ids.live;
    int32_t blob_ordinal = 0;
    for (size_t i = 0; i < old.fields.size(); ++i) {
      const FieldDescriptor& field = *data.GetFieldDescriptor(static_cast<int32_t>(i + 1));
      const OldField& from = old.fields[i];
      const size_t at = field.Offset();
      if (FieldTypeIsAutoInc(field)) {
        // The old record has no flag for this field, so the new one is set to 1, value present,
        // and the four bytes go behind it.
        record[at] = 1;
        std::copy_n(source.begin() + from.offset, 4, record.begin() + at + 1);
      } else if (field.Type() == kFieldTypeBlob) {
        ++blob_ordinal;
        record[at] = source[from.offset];
        const int32_t first_block = block_of(bytes::GetI32(source, from.offset + 1u));
        bytes::PutI32(record, at + 1, first_block);
        // Up to version 3 the id is worked out and not stored: in a table with 2 BLOB fields,
        // record 5 gets 4 * 2 + 1 = 9 and 10. The ordinal counts BLOB fields only, and counts the
        // NULL ones as well, so the numbers do not depend on the contents.
        const int32_t id =
            old.version <= 3 ? (n - 1) * old.blob_field_count + blob_ordinal : bytes::GetI32(source, from.offset + 5u);
        bytes::PutI32(record, at + 5, id);
        // Two fields naming one block: the first keeps it, and the repair judges the other.
        if (first_block > 0) claims.try_emplace(first_block, id);
      } else if (field.Type() == kFieldTypeBcd && old.version <= 4) {
        record[at] = source[from.offset];
        Currency value{};
        TBcd bcd;
        // Up to version 4 the value is an 8-byte number that goes through Currency to the current
        // BCD form. A NULL is not converted, and a value that fails either conversion becomes NULL
        // with its bytes left at zero.
        if (record[at] != 0 && OldBCDToCurrency(static_cast<int64_t>(bytes::GetU64(source, from.offset + 1u)), value) &&
            CurrencyToBCD(from.physical_decimals, bcd, value)) {
          WriteBcd(bcd, record.data() + at + 1);
        } else {
          record[at] = 0;
        }
      } else {
        record[at] = source[from.offset];
        // Copies no more than the smaller of the two sizes, so neither a larger old field nor a
        // larger new one reaches into its neighbour.
        std::copy_n(source.begin() + from.offset + 1, std::min<size_t>(from.size, field.FieldSize()),
                    record.begin() + at + 1);
      }
    }
    // The hash as the record writer takes it, so the upgraded records verify.
    const std::vector<uint8_t> input = data.RecordHashInput(record, false);
    MD5Context context;
    context.Update(input.data(), input.size());
    // The BLOB ids follow the record's own input in field order, four bytes each, so they have to
    // be in the record before this point. A table without BLOB fields takes the digest of the
    // plain field bytes instead, and what was gathered in context is not used.
    for (int32_t f = 1; f <= data.GetFieldCount(); ++f) {
      const FieldDescriptor& field = *data.GetFieldDescriptor(f);
      if (field.Type() == kFieldTypeBlob) context.Update(record.data() + field.Offset() + 5, 4);
    }
    const MD5Digest hash = old.blob_field_count > 0
                               ? context.Final()
                               : MD5DigestOfBuffer(record.data() + kRecordFieldsOffset, size - kRecordFieldsOffset);
    std::copy(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash);
    // Asks for the slot just after the last one. As the loop starts at 1 and skips none, source
    // slot n becomes slot n of the new table.
    Pinned<TRecord> buffer = data.GetRecord(data.GetBufferCount() + 1);
    std::copy(record.begin(), record.end(), buffer->Data());
    buffer->SetDirty(true);
    ++count;
    progress.Update(n, old.next_record - 1);
  }
  progress.Finish();
  data.SetFreeRecordHead(bytes::GetI32(old.header, old_data::kFirstFree));
  data.SetRecordCount(0);
  cursor_.Hooks().DoLog(std::to_string(count) + " records of " + table + " upgraded to " + "latest table version " +
                        kLatest);
  if (old.has_index) {
    cursor_.Hooks().DoLog("Index definitions of " + table + " upgraded to " + "latest table version " + kLatest);
  }
  if (old.blob_field_count > 0) WriteUpgradedBlobs(made, old, block_of, chain_ids);
  made.FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
}

// Copies the blocks one for one, then settles which of them carry a BLOB id. chain_ids maps first
// blocks to ids, for live and deleted records apart; live chains have the first claim on a block.
void LocalTableUpgrade::WriteUpgradedBlobs(LocalTable& made, const OldTable& old,
                                           const std::function<int32_t(int32_t)>& block_of, const ChainIds& chain_ids) {
  const std::string table = cursor_.GetTableName();
  TEngineFile blob_file(&database_.Engine());
  blob_file.FileName =
      database_.Path() + cursor_.RealTableName() + database_.Engine().Settings().Extension(EngineExtension::kTableBlob);
  blob_file.InMemory = database_.IsMemory();
  blob_file.ReadOnly = true;
  blob_file.Open();
  const std::vector<uint8_t> header = ReadBytes(blob_file, 0, old_blob::kSize);
  const int32_t next = block_of(bytes::GetI32(header, old_blob::kNextBlock));
  const int64_t file_size = blob_file.GetSize();
  // The block count comes from the file, so it is checked against the real length before blocks
  // are allocated or read. A block size too small for the block header is refused as well, since
  // the payload length below is the size less that header.
  if (old.blob_block_size < static_cast<int32_t>(block_header::kSize) || next < 1 ||
      static_cast<int64_t>(old_blob::kHeaderSize) + static_cast<int64_t>(next - 1) * old.blob_block_size > file_size) {
    cursor_.RaiseError(CAIRN_BADSIGNATURE);
  }
  TBlobFile& blobs = made.BlobFile();
  cursor_.Hooks().DoLog("BLOB header of " + table + " upgraded to " + "latest table version " + kLatest);
  // All blocks are allocated first, in order, so that block n of the new file exists under the
  // number the converted links and the records use for it.
  for (int32_t n = 1; n < next; ++n) blobs.AllocateBlock();
  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t p) { cursor_.Hooks().DoSteppedProgress("Upgrading BLOB blocks for " + table, p); });
  const int32_t usable = blobs.GetMemoryBufferSize();
  std::vector<int32_t> links(static_cast<size_t>(next), 0);
  for (int32_t n = 1; n < next; ++n) {
    const std::vector<uint8_t> block = ReadBytes(
        blob_file, static_cast<int64_t>(old_blob::kHeaderSize) + static_cast<int64_t>(n - 1) * old.blob_block_size,
        static_cast<size_t>(old.blob_block_size));
    Pinned<TBlock> target = blobs.GetBlock(n);
    // The stored byte count is limited both by what an old block can hold and by what a new one
    // can take. A stored 600 in a 512-byte block is thus cut to 512 less the block header, which
    // keeps the copy inside the buffer.
    const int32_t used = std::min<int32_t>({bytes::GetU16(block, block_header::kUsed),
                                            old.blob_block_size - static_cast<int32_t>(block_header::kSize), usable});
    target->WriteData(0, used, block.data() + block_header::kSize);
    target->SetPriorBlock(block_of(bytes::GetI32(block, block_header::kPriorBlock)));
    target->SetNextBlock(block_of(bytes::GetI32(block, block_header::kNextBlock)));
    links[static_cast<size_t>(n)] = target->GetNextBlock();
    // Bytes 10 to 13 of an old block are a BLOB id only in the first block of a chain whose record
    // keeps the id too (versions 4 and 5); elsewhere they are no id, and a later block that kept
    // one would look to the repair like the start of another chain. Every block takes its chain's.
    const auto id = chain_ids.live.find(n);
    target->SetBlobID(id != chain_ids.live.end() ? id->second : 0);
    target->SetBlobSize(std::max(bytes::GetI32(block, block_header::kBlobSize), 0));
    target->SetDirty(true);
    progress.Update(n, next - 1);
  }
  progress.Finish();
  // The blocks the live records' chains hold, through the next links (a block met before ends a
  // walk: a loop, or a chain walked already).
  std::vector<bool> held(links.size(), false);
  // With links from 3 to 5 to 0, a live record starting at block 3 marks 3 and 5 and stops at 0.
  // The bounds test also stops a link that points outside the file.
  for (const auto& [first, id] : chain_ids.live) {
    for (int32_t block = first; block >= 1 && block < next && !held[static_cast<size_t>(block)];
         block = links[static_cast<size_t>(block)]) {
      held[static_cast<size_t>(block)] = true;
    }
  }
  // A deleted record's first block gets its id only if no live chain holds the block. If live
  // blocks 3 and 5 form a chain and a deleted record names 5, block 5 keeps id 0; an id there
  // would look like the start of a second chain.
  for (const auto& [first, id] : chain_ids.deleted) {
    if (first < 1 || first >= next || held[static_cast<size_t>(first)]) continue;
    Pinned<TBlock> target = blobs.GetBlock(first);
    target->SetBlobID(id);
    target->SetDirty(true);
  }
  blobs.SetFreeBlockHead(block_of(bytes::GetI32(header, old_blob::kFirstFree)));
  blob_file.Close();
  cursor_.Hooks().DoLog(std::to_string(next - 1) + " BLOB blocks of " + table + " upgraded to " +
                        "latest table version " + kLatest);
}

void LocalTableUpgrade::SwapUpgradedFiles(const std::string& temp_name) {
  // The old files are copied to their upgrade names and synced first; then one redo journal under
  // both names renames the new files over the table's, the data file last. A rename whose source
  // is gone counts as done when a journal is played again, so no rename of the journal may take a
  // name that an earlier one gives away: the old files are therefore copied, not renamed.
  FileSwitchLocks locks(database_, {cursor_.RealTableName(), temp_name});
  // The journal's steps are added in the order of this array, so the data file's place at the end
  // is what makes its rename the last.
  const struct {
    EngineExtension normal, upgrade;
  } files[] = {{EngineExtension::kTableIndex, EngineExtension::kTableIndexUpgrade},
               {EngineExtension::kTableBlob, EngineExtension::kTableBlobUpgrade},
               {EngineExtension::kTableData, EngineExtension::kTableDataUpgrade}};
  JournalBuilder journal(JournalKind::kRedo, JournalRandom());
  std::vector<std::string> paths;
  for (const auto& file : files) {
    const std::string current = cursor_.RealTableName() + database_.Engine().Settings().Extension(file.normal);
    const std::string made = temp_name + database_.Engine().Settings().Extension(file.normal);
    TEngineFile kept(&database_.Engine());
    kept.FileName = database_.Path() + cursor_.RealTableName() + database_.Engine().Settings().Extension(file.upgrade);
    kept.InMemory = database_.IsMemory();
    // A copy kept from an earlier upgrade is removed first, so that what stands under the upgrade
    // name afterwards comes from this run.
    if (kept.Exists()) kept.DeleteFile();
    const bool present = platform::FileExists(database_.Path() + current);
    if (present) {
      paths.push_back(database_.Path() + current);
      TEngineFile source(&database_.Engine());
      source.FileName = database_.Path() + current;
      source.InMemory = database_.IsMemory();
      source.ReadOnly = true;
      source.Open();
      kept.CreateFile();
      WithRelease(
          [&] {
            // Written and synced through one handle.
            std::vector<uint8_t> chunk(65'536);
            for (int64_t at = 0;;) {
              // Copies in pieces of 64 KiB until a read returns nothing: a file of 150,000 bytes
              // goes in pieces of 65,536, 65,536 and 18,928. An empty file ends the loop at once
              // and still leaves an empty copy.
              const int32_t got = source.ReadAt(at, chunk.data(), static_cast<int32_t>(chunk.size()));
              if (got <= 0) break;
              kept.WriteAt(at, chunk.data(), got);
              at += got;
            }
            kept.Flush();
          },
          [&] {
            kept.Close();
            source.Close();
          });
    }
    // A file the new table has is renamed over the old one, or into place if there was none. One
    // that only the old table has is deleted, and a file that neither has gets no step in the
    // journal.
    if (platform::FileExists(database_.Path() + made)) {
      journal.AddRename(made, current);
    } else if (present) {
      journal.AddDelete(current);  // a file the new table does not have
    }
  }
  // The copies are on the disk, names included, before the journal can decide the swap.
  if (!database_.IsMemory()) SyncJournalFolder(database_.Engine(), database_.Path());
  // The last check before the journal exists. Up to here the table's own files have only been
  // read, so a refusal leaves them as they were, and Upgrade's handler removes the temporary ones.
  RefuseFilesInUse(database_, cursor_.GetTableName(), paths);
  journal.Close();
  RedoJournal redo(database_, {cursor_.RealTableName(), temp_name});
  // The journal is created under both names before Run carries out its steps, since from the first
  // rename on the table's files are a mix of old and new until the last step is done.
  redo.Create();
  redo.Run(journal.Bytes(), nullptr);
}

}  // namespace cairn
