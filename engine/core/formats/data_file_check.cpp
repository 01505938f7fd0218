// Checks and repairs of the data file's header and field descriptors.
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file_header.h"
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

// ---------------------------------------------------------------------------------------------
// Mending a damaged header for a repair
//
// Every item a record access relies on is either derived here or refused by name: the field count
// from the descriptors themselves, the record size and BLOB field count from the descriptors, the
// physical record count from the file size, the page and block sizes from the index and BLOB
// files. Where two sources disagree, the one the file sizes confirm wins, so that damage to a
// descriptor is left to the descriptor checks and never rewrites the header around it.

namespace {

constexpr int32_t kDefaultIndexPageSize = 4'096;
constexpr int32_t kDefaultBlobBlockSize = 512;

int64_t HeaderSizeFor(int64_t fields) {
  return static_cast<int64_t>(data_header::kSize) + static_cast<int64_t>(field_descriptor::kSize) * fields;
}

// Whether the descriptor at position i reads as field i + 1 laid out from running.
bool LooksLikeField(const FieldDescriptor& field, size_t i, int32_t running) {
  if (field.Number() != static_cast<int32_t>(i + 1) || field.Type() == kFieldTypeUnknown) return false;
  if (FieldTypeBufferSize(field.Type(), field.Subtype()) == 0) return false;
  if (TrimName(field.Name()).empty()) return false;
  return field.Computed() || field.Offset() == running;
}

int32_t FieldRecordSize(const FieldDescriptor& field) {
  return field.Computed() ? 0
                          : static_cast<int32_t>(ComputeFieldSize(field.Type(), field.Subtype(), field.Length())) + 1;
}

// The record size the first count descriptors give; 0 past the largest record.
int32_t RecordSizeOf(std::span<const FieldDescriptor> fields, size_t count) {
  int64_t running = kRecordFieldsOffset;
  for (size_t i = 0; i < count && i < fields.size(); ++i) running += FieldRecordSize(fields[i]);
  const int32_t size = RoundUpTo8(static_cast<int32_t>(std::min<int64_t>(running, INT32_MAX)));
  return size > kMaxRecordSize ? 0 : size;
}

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The buffer count a file's header gives; nothing when the file gave no header.
std::optional<int64_t> WitnessedBuffers(const TDataFile::FileWitness& witness, const BufferCipher* cipher) {
  if (witness.header.size() != table_header::kSize) return std::nullopt;
  std::vector<uint8_t> image = witness.header;
  if (cipher) cipher->Decipher(image.data(), image.size());
  return static_cast<int64_t>(bytes::GetI32(image, table_header::kNextNumber)) - 1;
}

// The buffer size a file's size and its header's count agree on, 0 when they give none.
int32_t WitnessedSize(const TDataFile::FileWitness& witness, int64_t header_size, const BufferCipher* cipher) {
  const std::optional<int64_t> buffers = WitnessedBuffers(witness, cipher);
  const int64_t body = witness.size - header_size;
  if (!buffers || *buffers < 1 || body <= 0 || body % *buffers != 0 || body / *buffers > INT32_MAX) return 0;
  return static_cast<int32_t>(body / *buffers);
}

// Whether a file holds whole buffers of the size, as many as its header counts.
bool FitsWitness(const TDataFile::FileWitness& witness, int64_t header_size, const BufferCipher* cipher, int32_t size) {
  const std::optional<int64_t> buffers = size > 0 ? WitnessedBuffers(witness, cipher) : std::nullopt;
  return buffers && *buffers >= 0 && witness.size - header_size == *buffers * size;
}

}  // namespace

void TDataFile::RaiseCannotMend(std::string_view item) const { table_.RaiseError(CAIRN_HEADERCORRUPT, {}, item); }

void TDataFile::MendHeaderBeforeChecks() {
  mended_.clear();
  indexes_need_rebuild_ = false;
  opened_for_repair_ = repair_witnesses_.has_value();
  if (!repair_witnesses_) return;
  MendEncryptedFlag();
  MendRecordLayout();
  // An id that names no locale cannot be read back to the one it was; the byte order keeps the
  // records readable, and the indexes are built again in it.
  const int32_t locale = header_.LocaleID();
  if (locale != 0 && platform::FindLocaleId(static_cast<uint32_t>(locale)) == nullptr) {
    mended_.push_back("Invalid locale ID of " + std::to_string(locale) + " in table header");
    header_.SetLocaleID(0);
    indexes_need_rebuild_ = true;
  }
  MendIndexPageSize();
  MendBlobBlockSize();
}

std::vector<FieldDescriptor> TDataFile::ReadDescriptorCandidates() {
  const int64_t room = std::max<int64_t>(File().Size() - static_cast<int64_t>(data_header::kSize), 0);
  const size_t count =
      static_cast<size_t>(std::min<int64_t>(room / static_cast<int64_t>(field_descriptor::kSize), kMaxFieldCount));
  std::vector<uint8_t> area(count * field_descriptor::kSize);
  if (!area.empty()) {
    ReadExact(static_cast<int64_t>(data_header::kSize), area.data(), area.size());
    if (const BufferCipher* cipher = TableCipher()) cipher->Decipher(area.data(), area.size());
  }
  std::vector<FieldDescriptor> fields(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(fields[i].Bytes().data(), area.data() + i * field_descriptor::kSize, field_descriptor::kSize);
  }
  return fields;
}

bool TDataFile::FirstFieldReads(const BufferCipher* cipher) {
  if (File().Size() < HeaderSizeFor(1)) return false;
  FieldDescriptor first;
  ReadExact(static_cast<int64_t>(data_header::kSize), first.Bytes().data(), field_descriptor::kSize);
  if (cipher) cipher->Decipher(first.Bytes().data(), field_descriptor::kSize);
  return LooksLikeField(first, 0, kRecordFieldsOffset);
}

void TDataFile::MendEncryptedFlag() {
  // An encrypted table stores its password's check value and enciphers its descriptors; a plain
  // one stores zeros and plain descriptors. The flag follows whichever the descriptors confirm.
  uint8_t& flag = header_.Bytes()[data_header::kEncrypted];
  const MD5Digest check = header_.PasswordCheck();
  const bool no_check = AllZero(check);
  const bool plain_fields = FirstFieldReads(nullptr);
  uint8_t wanted = flag;
  if (flag > 1 || (flag == 1 && no_check)) {
    if (no_check && !plain_fields && header_.FieldCount() != 0) RaiseCannotMend("password check value");
    wanted = no_check || plain_fields ? 0 : 1;
  } else if (flag == 0 && !no_check && !plain_fields && header_.FieldCount() != 0) {
    wanted = 1;
  }
  if (wanted != flag) {
    mended_.push_back("Invalid encryption flag in table header");
    flag = wanted;
  }
  if (!header_.Encrypted() || table_.AcceptPassword(check)) return;
  // No password fits the check value: the one under which the descriptors read is the table's,
  // and the check value follows from it.
  MD5Digest found{};
  const auto fits = [&](const BufferCipher& cipher) { return FirstFieldReads(&cipher); };
  if (!table_.AcceptPasswordThatFits(fits, found)) table_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
  mended_.push_back("Invalid password check value in table header");
  header_.SetPasswordCheck(found);
}

void TDataFile::MendRecordLayout() {
  const int64_t file_size = File().Size();
  const std::vector<FieldDescriptor> candidates = ReadDescriptorCandidates();
  // The descriptors that read as fields, in a row from the first.
  size_t readable = 0;
  for (int32_t running = kRecordFieldsOffset; readable < candidates.size(); ++readable) {
    if (!LooksLikeField(candidates[readable], readable, running)) break;
    running += FieldRecordSize(candidates[readable]);
    if (running > kMaxRecordSize) break;
  }
  const int64_t stored_records = static_cast<int64_t>(header_.NextNumber()) - 1;
  // The count the header's record size and physical record count leave room for.
  const auto confirmed = [&](int64_t fields) {
    return header_.RecordSize() > 0 && stored_records >= 0 &&
           file_size - HeaderSizeFor(fields) == stored_records * header_.RecordSize();
  };
  const auto whole_records = [&](int64_t fields) {
    const int32_t size = RecordSizeOf(candidates, static_cast<size_t>(fields));
    return size > 0 && file_size >= HeaderSizeFor(fields) && (file_size - HeaderSizeFor(fields)) % size == 0;
  };

  int64_t fields = header_.FieldCount();
  const bool impossible = fields > kMaxFieldCount || file_size < HeaderSizeFor(fields);
  if (static_cast<int64_t>(readable) != fields && !confirmed(fields)) {
    // More fields read than counted, or a count the file cannot hold: the descriptors decide, when
    // the records after them come out whole. Fewer read than counted in a file that holds them is
    // a damaged descriptor, which the descriptor checks report.
    const bool more = static_cast<int64_t>(readable) > fields;
    if (more || impossible || confirmed(static_cast<int64_t>(readable))) {
      if (!whole_records(static_cast<int64_t>(readable)) && !confirmed(static_cast<int64_t>(readable))) {
        RaiseCannotMend("field count");
      }
      mended_.push_back("Invalid field count in table header");
      fields = static_cast<int64_t>(readable);
      header_.SetFieldCount(static_cast<uint16_t>(fields));
    }
  }
  if (fields > kMaxFieldCount || file_size < HeaderSizeFor(fields)) RaiseCannotMend("field count");
  const size_t count = static_cast<size_t>(fields);
  const int64_t body = file_size - HeaderSizeFor(fields);

  // The record size: the stored one while the file confirms it, else the descriptors'.
  const int32_t stored_size = header_.RecordSize();
  const int32_t derived_size = count <= candidates.size() ? RecordSizeOf(candidates, count) : 0;
  const bool stored_valid = stored_size >= kRecordFieldsOffset && stored_size <= kMaxRecordSize && stored_size % 8 == 0;
  const bool stored_fits =
      stored_valid && body % stored_size == 0 && (body == 0 || body / stored_size == stored_records);
  if (derived_size != stored_size && !stored_fits) {
    if (derived_size > 0 && (body % derived_size == 0 || !stored_valid)) {
      mended_.push_back("Invalid physical record length in table header");
      header_.SetRecordSize(static_cast<uint16_t>(derived_size));
    } else if (!stored_valid) {
      RaiseCannotMend("physical record length");
    }
  }

  int32_t blob_fields = 0;
  for (size_t i = 0; i < count && i < candidates.size(); ++i) {
    if (candidates[i].Type() == kFieldTypeBlob) ++blob_fields;
  }
  if (blob_fields != header_.BlobFieldCount() && blob_fields <= kMaxBlobFieldCount) {
    mended_.push_back("Invalid BLOB field count in table header");
    header_.SetBlobFieldCount(static_cast<uint16_t>(blob_fields));
  }

  // A count past the records the file holds would send every walk of the slots past its end.
  const int64_t size = header_.RecordSize();
  const int64_t whole = body / size;
  const int64_t started = (body + size - 1) / size;
  if (header_.NextNumber() < 1 || stored_records > started) {
    mended_.push_back("Physical record count not correct");
    header_.SetNextNumber(static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX - 1) + 1));
  }
  if (header_.FirstFree() < 0 || header_.FirstFree() >= header_.NextNumber()) {
    mended_.push_back("Invalid next free record pointer");
    header_.SetFirstFree(0);
  }
}

void TDataFile::MendIndexPageSize() {
  // The indexes are rebuilt from the records whenever they do not read, so a page size the index
  // file does not confirm costs nothing but that rebuild.
  const FileWitness& index = repair_witnesses_->index;
  const BufferCipher* cipher = TableCipher();
  const int32_t stored = header_.IndexPageSize();
  if (ValidIndexPageSize(stored) && FitsWitness(index, kIndexFileHeaderSize, cipher, stored)) return;
  const int32_t witnessed = WitnessedSize(index, kIndexFileHeaderSize, cipher);
  if (ValidIndexPageSize(witnessed) && witnessed != stored) {
    mended_.push_back("Invalid index page size in table header");
    header_.SetIndexPageSize(witnessed);
  } else if (!ValidIndexPageSize(stored)) {
    mended_.push_back("Invalid index page size in table header");
    header_.SetIndexPageSize(kDefaultIndexPageSize);
    indexes_need_rebuild_ = true;
  }
}

void TDataFile::MendBlobBlockSize() {
  const FileWitness& blob = repair_witnesses_->blob;
  const BufferCipher* cipher = TableCipher();
  const int32_t stored = header_.BlobBlockSize();
  const int64_t header_size = static_cast<int64_t>(table_header::kSize);
  if (ValidBlobBlockSize(stored) && (header_.BlobFieldCount() == 0 || FitsWitness(blob, header_size, cipher, stored))) {
    return;
  }
  const int32_t witnessed = header_.BlobFieldCount() == 0 ? 0 : WitnessedSize(blob, header_size, cipher);
  if (ValidBlobBlockSize(witnessed) && witnessed != stored) {
    mended_.push_back("Invalid BLOB block size in table header");
    header_.SetBlobBlockSize(witnessed);
  } else if (!ValidBlobBlockSize(stored)) {
    // Without BLOB fields, or with a BLOB file that holds no block yet, any size reads the same.
    const bool no_blocks = blob.header.size() != table_header::kSize || blob.size <= header_size;
    if (header_.BlobFieldCount() != 0 && !no_blocks) RaiseCannotMend("BLOB block size");
    mended_.push_back("Invalid BLOB block size in table header");
    header_.SetBlobBlockSize(kDefaultBlobBlockSize);
  }
}

bool TDataFile::VerifyRepairHeader(const HeaderLog& log, bool verify_only) {
  bool clean = true;
  const std::string suffix = verify_only ? " in table header" : " in table header, error fixed";
  auto note = [&](const std::string& text) {
    clean = false;
    if (log) log(text);
  };
  // What the open mended to get at the records comes first.
  ReportMended(note, verify_only);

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
