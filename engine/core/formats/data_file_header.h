// Byte layouts of the data file's 512-byte header and its 768-byte field descriptors.
//
// Data file: header (0..511, never enciphered), then F field descriptors of 768 bytes (enciphered
// together as one buffer when the table is encrypted), then the records of R bytes each. All
// integers are little-endian; a short text of n is a length byte and n character bytes.
//
// Last-update time (offset 63): the stored value is the class library's date-time (days since
// 1899-12-30, fraction = time of day) minus 693594.0, so a date in 2026 is stored as about
// -647,500. Readers add 693594.0 back. Files written by other copies of the program carry this
// convention, so it is kept as it stands.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/formats/table_header.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/md5.h"

namespace cairn {

namespace data_header {
constexpr size_t kSize = table_header::kSize;
constexpr size_t kChangeCount = table_header::kChangeCount;
constexpr size_t kVersion = table_header::kVersion;
constexpr size_t kSignature = table_header::kSignature;
constexpr size_t kFirstFreeRecord = table_header::kFirstFree;  // head of the deleted-record chain
constexpr size_t kNextRecord = table_header::kNextNumber;      // physical records + 1
constexpr size_t kLastRecordID = 33;                           // int32
constexpr size_t kLastAutoInc = 37;                            // int32
constexpr size_t kRecordCount = 41;                            // int32
constexpr size_t kRecordSize = 45;                             // uint16
constexpr size_t kFieldCount = 47;                             // uint16
constexpr size_t kBlobFieldCount = 49;                         // uint16
constexpr size_t kBlobBlockSize = 51;                          // int32
constexpr size_t kLastBlobID = 55;                             // int32
constexpr size_t kIndexPageSize = 59;                          // int32
constexpr size_t kLastUpdate = 63;                             // double
constexpr size_t kDescription = 71;                            // short text 100
constexpr size_t kEncrypted = 172;                             // byte
constexpr size_t kPasswordCheck = 173;                         // 16 bytes
constexpr size_t kLocaleID = 189;                              // int32
constexpr size_t kUserMajor = 193;                             // uint16
constexpr size_t kUserMinor = 195;                             // uint16
constexpr size_t kHeaderDirty = 197;                           // byte
constexpr size_t kDescriptionLength = 100;
}  // namespace data_header

constexpr uint16_t kMaxFieldCount = 1024;
constexpr uint16_t kMaxBlobFieldCount = 128;
constexpr int32_t kMaxRecordSize = 65534;
// Offset of the first field in a record: status (1), link (4), RecordID (4), RecordHash (16).
constexpr int32_t kRecordFieldsOffset = 25;
// Stored last-update = date-time - this (see the file comment).
constexpr double kLastUpdateDelta = 693594.0;
// Index page sizes and BLOB block sizes a table can have: multiples of 8 (so that no enciphered
// page or block keeps a plain tail) within these bounds.
constexpr int32_t kMinIndexPageSize = 1'024;
constexpr int32_t kMaxIndexPageSize = 16'384;
constexpr int32_t kMinBlobBlockSize = 64;
constexpr int32_t kMaxBlobBlockSize = 65'536;

// The value rounded up to a multiple of 8; values within 7 of the int32 top give the top, which
// no valid size reaches.
constexpr int32_t RoundUpTo8(int32_t value) {
  const int64_t rounded = (static_cast<int64_t>(value) + 7) & ~int64_t{7};
  return rounded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}
constexpr bool ValidIndexPageSize(int32_t size) {
  return size % 8 == 0 && size >= kMinIndexPageSize && size <= kMaxIndexPageSize;
}
constexpr bool ValidBlobBlockSize(int32_t size) {
  return size % 8 == 0 && size >= kMinBlobBlockSize && size <= kMaxBlobBlockSize;
}

namespace field_descriptor {
constexpr size_t kSize = 768;
constexpr size_t kNumber = 0;              // uint16
constexpr size_t kName = 2;                // short text 60
constexpr size_t kDescription = 63;        // short text 100
constexpr size_t kType = 164;              // byte
constexpr size_t kSubtype = 165;           // byte
constexpr size_t kLength = 166;            // uint16
constexpr size_t kDecimals = 168;          // byte
constexpr size_t kFieldSize = 169;         // uint16
constexpr size_t kPhysicalDecimals = 171;  // byte
constexpr size_t kOffset = 172;            // uint16: the null byte's offset in the record
constexpr size_t kRequired = 174;          // byte
constexpr size_t kCharCase = 175;          // byte
constexpr size_t kMinimum = 176;           // short text 100
constexpr size_t kMaximum = 277;           // short text 100
constexpr size_t kDefault = 378;           // short text 100
constexpr size_t kBlobCompression = 479;   // byte
constexpr size_t kComputed = 480;          // byte
constexpr size_t kExpressionHandle = 481;  // int32, memory only
constexpr size_t kHidden = 485;            // byte
constexpr size_t kOrigin = 486;            // short text 100, memory only
constexpr size_t kBaseFieldNumber = 587;   // uint16, memory only
constexpr size_t kLookupPosition = 589;    // uint16, memory only
constexpr size_t kOriginDatabase = 591;    // short text 100, memory only
constexpr size_t kNameLength = 60;
constexpr size_t kTextLength = 100;
}  // namespace field_descriptor

// One 768-byte field descriptor image with typed access to its items.
class FieldDescriptor {
 public:
  using Image = std::array<uint8_t, field_descriptor::kSize>;

  FieldDescriptor() { bytes_.fill(0); }
  explicit FieldDescriptor(const Image& image) : bytes_(image) {}

  Image& Bytes() { return bytes_; }
  const Image& Bytes() const { return bytes_; }

  int16_t Number() const { return bytes::GetI16(bytes_, field_descriptor::kNumber); }
  void SetNumber(int16_t value) { bytes::PutI16(bytes_, field_descriptor::kNumber, value); }
  std::string Name() const {
    return bytes::GetShortText(bytes_, field_descriptor::kName, field_descriptor::kNameLength);
  }
  void SetName(std::string_view name) {
    bytes::PutShortText(bytes_, field_descriptor::kName, field_descriptor::kNameLength, name);
  }
  std::string Description() const {
    return bytes::GetShortText(bytes_, field_descriptor::kDescription, field_descriptor::kTextLength);
  }
  void SetDescription(std::string_view text) {
    bytes::PutShortText(bytes_, field_descriptor::kDescription, field_descriptor::kTextLength, text);
  }
  uint8_t Type() const { return bytes_[field_descriptor::kType]; }
  void SetType(uint8_t value) { bytes_[field_descriptor::kType] = value; }
  uint8_t Subtype() const { return bytes_[field_descriptor::kSubtype]; }
  void SetSubtype(uint8_t value) { bytes_[field_descriptor::kSubtype] = value; }
  uint16_t Length() const { return bytes::GetU16(bytes_, field_descriptor::kLength); }
  void SetLength(uint16_t value) { bytes::PutU16(bytes_, field_descriptor::kLength, value); }
  uint8_t Decimals() const { return bytes_[field_descriptor::kDecimals]; }
  void SetDecimals(uint8_t value) { bytes_[field_descriptor::kDecimals] = value; }
  uint16_t FieldSize() const { return bytes::GetU16(bytes_, field_descriptor::kFieldSize); }
  void SetFieldSize(uint16_t value) { bytes::PutU16(bytes_, field_descriptor::kFieldSize, value); }
  uint8_t PhysicalDecimals() const { return bytes_[field_descriptor::kPhysicalDecimals]; }
  void SetPhysicalDecimals(uint8_t value) { bytes_[field_descriptor::kPhysicalDecimals] = value; }
  uint16_t Offset() const { return bytes::GetU16(bytes_, field_descriptor::kOffset); }
  void SetOffset(uint16_t value) { bytes::PutU16(bytes_, field_descriptor::kOffset, value); }
  bool Required() const { return bytes_[field_descriptor::kRequired] != 0; }
  void SetRequired(bool value) { bytes_[field_descriptor::kRequired] = value ? 1 : 0; }
  uint8_t CharCase() const { return bytes_[field_descriptor::kCharCase]; }
  void SetCharCase(uint8_t value) { bytes_[field_descriptor::kCharCase] = value; }
  std::string Minimum() const { return Text(field_descriptor::kMinimum); }
  void SetMinimum(std::string_view text) { SetText(field_descriptor::kMinimum, text); }
  std::string Maximum() const { return Text(field_descriptor::kMaximum); }
  void SetMaximum(std::string_view text) { SetText(field_descriptor::kMaximum, text); }
  std::string Default() const { return Text(field_descriptor::kDefault); }
  void SetDefault(std::string_view text) { SetText(field_descriptor::kDefault, text); }
  uint8_t BlobCompression() const { return bytes_[field_descriptor::kBlobCompression]; }
  void SetBlobCompression(uint8_t value) { bytes_[field_descriptor::kBlobCompression] = value; }
  bool Computed() const { return bytes_[field_descriptor::kComputed] != 0; }
  void SetComputed(bool value) { bytes_[field_descriptor::kComputed] = value ? 1 : 0; }
  // Memory only: handle of the computed field's parsed expression (an id, never a pointer).
  int32_t ExpressionHandle() const { return bytes::GetI32(bytes_, field_descriptor::kExpressionHandle); }
  void SetExpressionHandle(int32_t value) { bytes::PutI32(bytes_, field_descriptor::kExpressionHandle, value); }
  bool Hidden() const { return bytes_[field_descriptor::kHidden] != 0; }
  void SetHidden(bool value) { bytes_[field_descriptor::kHidden] = value ? 1 : 0; }
  uint16_t LookupPosition() const { return bytes::GetU16(bytes_, field_descriptor::kLookupPosition); }
  void SetLookupPosition(uint16_t value) { bytes::PutU16(bytes_, field_descriptor::kLookupPosition, value); }

 private:
  std::string Text(size_t offset) const { return bytes::GetShortText(bytes_, offset, field_descriptor::kTextLength); }
  void SetText(size_t offset, std::string_view text) {
    bytes::PutShortText(bytes_, offset, field_descriptor::kTextLength, text);
  }
  Image bytes_;
};

// The 512-byte data header image with typed access to its items.
class DataHeader : public TableHeader {
 public:
  DataHeader() : TableHeader(data_header::kHeaderDirty) {}

  int32_t LastRecordID() const { return I32(data_header::kLastRecordID); }
  void SetLastRecordID(int32_t value) { SetI32(data_header::kLastRecordID, value); }
  int32_t LastAutoInc() const { return I32(data_header::kLastAutoInc); }
  void SetLastAutoInc(int32_t value) { SetI32(data_header::kLastAutoInc, value); }
  int32_t RecordCount() const { return I32(data_header::kRecordCount); }
  void SetRecordCount(int32_t value) { SetI32(data_header::kRecordCount, value); }
  uint16_t RecordSize() const { return bytes::GetU16(bytes_, data_header::kRecordSize); }
  void SetRecordSize(uint16_t value) { bytes::PutU16(bytes_, data_header::kRecordSize, value); }
  uint16_t FieldCount() const { return bytes::GetU16(bytes_, data_header::kFieldCount); }
  void SetFieldCount(uint16_t value) { bytes::PutU16(bytes_, data_header::kFieldCount, value); }
  uint16_t BlobFieldCount() const { return bytes::GetU16(bytes_, data_header::kBlobFieldCount); }
  void SetBlobFieldCount(uint16_t value) { bytes::PutU16(bytes_, data_header::kBlobFieldCount, value); }
  int32_t BlobBlockSize() const { return I32(data_header::kBlobBlockSize); }
  void SetBlobBlockSize(int32_t value) { SetI32(data_header::kBlobBlockSize, value); }
  int32_t LastBlobID() const { return I32(data_header::kLastBlobID); }
  void SetLastBlobID(int32_t value) { SetI32(data_header::kLastBlobID, value); }
  int32_t IndexPageSize() const { return I32(data_header::kIndexPageSize); }
  void SetIndexPageSize(int32_t value) { SetI32(data_header::kIndexPageSize, value); }
  // The date-time of the last header write (the stored value plus 693594.0).
  double LastUpdate() const { return bytes::GetDouble(bytes_, data_header::kLastUpdate) + kLastUpdateDelta; }
  void SetLastUpdate(double date_time) {
    bytes::PutDouble(bytes_, data_header::kLastUpdate, date_time - kLastUpdateDelta);
  }
  std::string Description() const {
    return bytes::GetShortText(bytes_, data_header::kDescription, data_header::kDescriptionLength);
  }
  void SetDescription(std::string_view text) {
    bytes::PutShortText(bytes_, data_header::kDescription, data_header::kDescriptionLength, text);
  }
  bool Encrypted() const { return bytes_[data_header::kEncrypted] != 0; }
  void SetEncrypted(bool value) { bytes_[data_header::kEncrypted] = value ? 1 : 0; }
  MD5Digest PasswordCheck() const { return GetDigest(bytes_, data_header::kPasswordCheck); }
  void SetPasswordCheck(const MD5Digest& value) { PutDigest(bytes_, data_header::kPasswordCheck, value); }
  int32_t LocaleID() const { return I32(data_header::kLocaleID); }
  void SetLocaleID(int32_t value) { SetI32(data_header::kLocaleID, value); }
  uint16_t UserMajor() const { return bytes::GetU16(bytes_, data_header::kUserMajor); }
  void SetUserMajor(uint16_t value) { bytes::PutU16(bytes_, data_header::kUserMajor, value); }
  uint16_t UserMinor() const { return bytes::GetU16(bytes_, data_header::kUserMinor); }
  void SetUserMinor(uint16_t value) { bytes::PutU16(bytes_, data_header::kUserMinor, value); }
};

// The options of a table's data header: what a table definition gives a new table, what the file
// takes (TDataFile::SetHeaderInfo), what a cursor reports of its open table (TableSettings) and what
// the components' CreateTable takes. One struct for all of them, so none is mapped field by field
// into another.
struct TableHeaderInfo {
  int32_t locale_id = 0;
  uint16_t user_major = 0;
  uint16_t user_minor = 0;
  int32_t last_auto_inc = 0;
  int32_t blob_block_size = 0;
  int32_t index_page_size = 0;
  std::string description;
  bool encrypted = false;
  MD5Digest password_check{};  // kept by the file: a definition or a cursor's settings leave it empty
};

}  // namespace cairn
