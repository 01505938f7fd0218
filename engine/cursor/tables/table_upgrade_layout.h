// Byte layouts of the older table formats (versions 0 to 5) that the upgrade reads; the file
// comment of local_table_upgrade.h describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cairn {

namespace old_format {

namespace old_data {
constexpr size_t kSize = 127;
constexpr size_t kChangeCount = 0;      // uint32
constexpr size_t kBlobBlockSize = 4;    // int32
constexpr size_t kVersion = 8;          // byte
constexpr size_t kFirstFree = 9;        // int32: head of the deleted-record chain
constexpr size_t kNextRecord = 13;      // int32
constexpr size_t kLastRecordID = 17;    // int32, also the last auto-increment value
constexpr size_t kRecordSize = 21;      // uint16
constexpr size_t kFieldCount = 23;      // uint16
constexpr size_t kBlobFieldCount = 25;  // uint16
constexpr size_t kLastUpdate = 27;      // double
constexpr size_t kDescription = 35;     // short text 50
constexpr size_t kEncrypted = 86;       // byte
constexpr size_t kPassword = 87;        // short text 15
constexpr size_t kLocaleLow = 103;      // uint16
constexpr size_t kLocaleHigh = 105;     // uint16
constexpr size_t kUserMajor = 107;      // uint16
constexpr size_t kUserMinor = 109;      // uint16
constexpr size_t kLastBlobID = 112;     // int32
constexpr size_t kDescriptionLength = 50;
}  // namespace old_data

namespace old_record {
constexpr size_t kHeaderSize = 9;  // status, link, RecordID
}  // namespace old_record

namespace old_descriptor {
constexpr size_t kSmallSize = 265;     // versions 0 to 2
constexpr size_t kLargeSize = 768;     // versions 3 to 5
constexpr size_t kLargeCharCase = 93;  // versions 4 and 5
constexpr size_t kNameLength = 30;
constexpr size_t kTextLength = 50;
}  // namespace old_descriptor

// Offsets of one descriptor form; 0 for an item the form lacks.
struct OldDescriptor {
  size_t name, description, type, subtype, length, decimals, size, physical_decimals, offset, required, default_text,
      minimum, maximum;
};
constexpr OldDescriptor kSmallDescriptor{2, 33, 84, 85, 86, 87, 0, 0, 88, 90, 92, 143, 194};
constexpr OldDescriptor kLargeDescriptor{2, 33, 84, 85, 86, 87, 88, 89, 90, 92, 94, 145, 196};

namespace old_index {
constexpr size_t kSmallHeaderSize = 2'560;  // versions 0 to 2
constexpr size_t kLargeHeaderSize = 4'096;  // versions 3 to 5
constexpr size_t kSecondaryCount = 13;
constexpr size_t kDefinitions = 14;
constexpr size_t kTextFieldCount = 3'891;     // version 5
constexpr size_t kTextFields = 3'908;         // version 5: 16 int16
constexpr size_t kTextParameterPage = 3'950;  // version 5
constexpr size_t kNoUserPrimary = 3'978;      // versions 3 to 5
constexpr size_t kLargeCompression = 36;
constexpr size_t kNameLength = 30;
}  // namespace old_index

// Offsets of one index definition form.
struct OldIndex {
  size_t size, descending, case_insensitive, unique, field_count, fields;
};
constexpr OldIndex kSmallIndex{76, 32, 33, 34, 35, 36};
constexpr OldIndex kLargeIndex{120, 33, 34, 35, 37, 54};
constexpr int32_t kMaxOldIndexFields = 16;

namespace old_blob {
constexpr size_t kSize = 512;
constexpr size_t kHeaderSize = 512;
constexpr size_t kChangeCount = 0;
constexpr size_t kFirstFree = 9;
constexpr size_t kNextBlock = 13;
}  // namespace old_blob

}  // namespace old_format

// Where a field of an old record lies.
struct OldField {
  uint32_t offset = 0;  // the null byte (an auto-increment value has none)
  uint32_t size = 0;
  uint8_t physical_decimals = 0;
};

// What the upgrade read of an old table.
struct OldTable {
  uint8_t version = 0;
  std::vector<uint8_t> header;
  std::vector<uint8_t> descriptors;
  size_t descriptor_size = 0;
  int32_t field_count = 0;
  int32_t record_size = 0;
  int32_t next_record = 1;
  int32_t blob_block_size = 0;
  int32_t blob_field_count = 0;
  int64_t records_at = 0;
  bool has_index = false;
  std::vector<OldField> fields;
};

}  // namespace cairn
