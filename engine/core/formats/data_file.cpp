// The data file: header and descriptor handling, records and the data file's cache values.
#include "engine/core/formats/data_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <set>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/md5.h"

namespace cairn {

namespace {

constexpr int32_t kMaxID = 0x7FFFFFFF;

}  // namespace

std::string UpperCaseName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string_view TrimName(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
  return name;
}

// ---------------------------------------------------------------------------------------------
// TDataFile: open, create, close

TDataFile::TDataFile(BufferedTable& table) : TableFile(table, HeaderCipher::kPlain) {
  record_id_field_.SetNumber(-1);
  record_id_field_.SetName("RecordID");
  record_id_field_.SetType(kFieldTypeInteger);
  record_id_field_.SetFieldSize(4);
  record_id_field_.SetOffset(record_layout::kRecordID);
  record_hash_field_.SetNumber(-2);
  record_hash_field_.SetName("RecordHash");
  record_hash_field_.SetType(kFieldTypeBytes);
  record_hash_field_.SetSubtype(100);
  record_hash_field_.SetLength(16);
  record_hash_field_.SetFieldSize(16);
  record_hash_field_.SetOffset(record_layout::kRecordHash);
}

TDataFile::~TDataFile() = default;

void TDataFile::CheckHeaderLayout() const {
  const int32_t field_count = header_.FieldCount();
  if (field_count > kMaxFieldCount) table_.RaiseError(CAIRN_HEADERCORRUPT);
  // The encrypted flag is 0 or 1, and an encrypted table stores its password's check value: a
  // flag that is set otherwise is damage, not a reason to ask for a password.
  const uint8_t encrypted = header_.Bytes()[data_header::kEncrypted];
  const MD5Digest check = header_.PasswordCheck();
  if (encrypted > 1 || (encrypted == 1 && std::all_of(check.begin(), check.end(), [](uint8_t b) { return b == 0; }))) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
  // The record size and the BLOB field count bound every later access to a record; they are
  // checked against the descriptors once these are read.
  const int32_t record_size = header_.RecordSize();
  if (record_size < kRecordFieldsOffset || record_size > kMaxRecordSize || record_size % 8 != 0) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
  if (header_.BlobFieldCount() > std::min<int32_t>(kMaxBlobFieldCount, field_count)) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
  // The page and block sizes size every buffer of the index and BLOB files: a damaged one must
  // not reach their caches (a size near 2^31 would allocate gigabytes at the first read).
  if (!ValidIndexPageSize(header_.IndexPageSize()) || !ValidBlobBlockSize(header_.BlobBlockSize())) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
}

void TDataFile::CheckDescriptorLayout() const {
  const int32_t record_size = header_.RecordSize();
  int32_t blob_fields = 0;
  for (const FieldDescriptor& field : descriptors_) {
    if (field.Type() == kFieldTypeBlob) ++blob_fields;
    if (field.Computed()) continue;
    if (static_cast<int32_t>(field.Offset()) < kRecordFieldsOffset ||
        static_cast<int32_t>(field.Offset()) + 1 + field.FieldSize() > record_size) {
      table_.RaiseError(CAIRN_HEADERCORRUPT);
    }
  }
  if (blob_fields != header_.BlobFieldCount()) table_.RaiseError(CAIRN_HEADERCORRUPT);
}

void TDataFile::OpenContents() {
  descriptors_.clear();
  descriptors_dirty_ = false;
  CheckHeaderLayout();
  if (header_.Encrypted() && !table_.AcceptPassword(header_.PasswordCheck())) {
    table_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
  }
  // A field count the file has no room for is damage, not a failed read.
  if (File().Size() < GetHeaderSize()) table_.RaiseError(CAIRN_HEADERCORRUPT);
  ReadDescriptors();
  CheckDescriptorLayout();
}

void TDataFile::LoadHeader(std::span<const uint8_t> image) {
  header_.Zero();
  descriptors_.clear();
  descriptors_dirty_ = false;
  LoadHeaderImage(image);
  CheckFreeListNumbers();
  CheckHeaderLayout();
}

void TDataFile::LoadFieldDescriptors(std::vector<FieldDescriptor> descriptors) {
  if (static_cast<int32_t>(descriptors.size()) != header_.FieldCount()) table_.RaiseError(CAIRN_HEADERCORRUPT);
  descriptors_ = std::move(descriptors);
  descriptors_dirty_ = false;
  CheckDescriptorLayout();
}

void TDataFile::LoadCounters(int32_t physical_records, int32_t last_auto_inc, double last_update, int32_t records) {
  if (physical_records < 0 || physical_records == INT32_MAX) table_.RaiseError(CAIRN_HEADERCORRUPT);
  header_.SetNextNumber(physical_records + 1);
  header_.SetLastAutoInc(last_auto_inc);
  header_.SetLastUpdate(last_update);
  header_.SetRecordCount(records);
}

void TDataFile::Close() {
  pages_.Stop();
  descriptors_.clear();
  descriptors_dirty_ = false;
  opened_for_repair_ = false;
  TBufferedFile::Close();
}

void TDataFile::StartContents() { descriptors_.clear(); }

// ---------------------------------------------------------------------------------------------
// Cache values

std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return std::make_unique<TRecord>(*this); }

TBuffer* TDataFile::MakeBufferAt(void* object, std::span<uint8_t> storage) {
  return new (object) TRecord(*this, storage);
}

size_t TDataFile::BufferObjectSize() const { return sizeof(TRecord); }

void TDataFile::RaiseBuffersCorrupt() const { table_.RaiseError(CAIRN_FILECORRUPT); }

void TDataFile::CheckCanGrow() {
  if (GetBufferCount() >= table_.Limits().max_records) table_.RaiseError(CAIRN_TABLEFULL);
  TableFile::CheckCanGrow();
}

int32_t TDataFile::GetMaxBufferCount() const {
  const BufferLimits& limits = table_.Limits();
  return MaxCachedBuffers(limits.max_data_buffer_size, limits.max_data_buffer_count, GetMemoryBufferSize(),
                          sizeof(TRecord));
}

int32_t TDataFile::GetReadAheadLimit() const { return std::max(GetMaxBufferCount() / 2, 1); }

int64_t TDataFile::GetHeaderSize() const {
  return static_cast<int64_t>(data_header::kSize) +
         static_cast<int64_t>(field_descriptor::kSize) * header_.FieldCount();
}

void TDataFile::DecodeImage(std::span<uint8_t> image) const {
  if (IsEncrypted()) {
    if (const BufferCipher* cipher = TableCipher()) cipher->Decipher(image.data(), image.size());
  }
}

void TDataFile::BufferLeaving(const TBuffer& buffer) {
  if (pages_.IsOpen()) pages_.Refresh(buffer);
}

bool TDataFile::HeldElsewhere(int32_t number, std::vector<uint8_t>& image, bool& disk_image_too) {
  if (!pages_.IsOpen() || number > GetBufferCount()) return false;
  const uint8_t* held = pages_.Image(number);
  if (held == nullptr) return false;
  image.assign(held, held + header_.RecordSize());
  // A plain record's memory image is its disk image; an enciphered one's the journal reads.
  disk_image_too = !IsEncrypted();
  return true;
}

void TDataFile::CacheDropped() {
  if (pages_.IsOpen()) pages_.ClearBuffers();
}

void TDataFile::CopyRecord(const uint8_t* image, std::span<uint8_t> destination, size_t size) {
  std::memcpy(destination.data(), image, std::min(size, destination.size()));
}

void TDataFile::FitPages() {
  if (pages_.FittedBufferSize() != header_.RecordSize() || pages_.FittedHeaderSize() != TDataFile::GetHeaderSize()) {
    pages_.Start();
  }
}

void TDataFile::ReadRecordRunAsSeen(int32_t first, int32_t count, std::vector<uint8_t>& run) {
  const auto size = static_cast<size_t>(header_.RecordSize());
  count = std::clamp(count, 0, std::max(GetBufferCount() - first + 1, 0));
  run.assign(size * static_cast<size_t>(count), 0);
  if (run.empty() || first < 1) return;
  const int64_t at = GetHeaderSize() + static_cast<int64_t>(first - 1) * static_cast<int64_t>(size);
  const int64_t held = std::clamp<int64_t>(File().Size() - at, 0, static_cast<int64_t>(run.size()));
  if (held > 0) ReadExact(at, run.data(), static_cast<size_t>(held));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t number = first + i;
    const std::span<uint8_t> record(run.data() + static_cast<size_t>(i) * size, size);
    if (const uint8_t* spilled = SpilledImage(number)) {
      CopyRecord(spilled, record, size);
    } else if (const TBuffer* cached = FindCachedBuffer(number)) {
      CopyRecord(cached->Data(), record, std::min(size, static_cast<size_t>(cached->Size())));
    } else if (static_cast<int64_t>((static_cast<size_t>(i) + 1) * size) <= held) {
      DecodeImage(record);
    } else {
      std::fill(record.begin(), record.end(), 0);
    }
  }
}

bool TDataFile::ReadCachedRecordImage(int32_t number, std::span<uint8_t> destination) {
  const auto size = static_cast<size_t>(header_.RecordSize());
  // A record whose change the cache holds apart: newer than any page's copy, and never cached as a
  // buffer too. Asked first: in a long append it is where the latest records are, and asking
  // costs nothing while nothing is held apart.
  if (const uint8_t* spilled = SpilledImage(number)) {
    CopyRecord(spilled, destination, size);
    return true;
  }
  if (Pinned<TBuffer> cached = GetCachedBuffer(number)) {
    CopyRecord(cached->Data(), destination, std::min(size, static_cast<size_t>(cached->Size())));
    return true;
  }
  FitPages();
  const uint8_t* image = pages_.Image(number);
  if (image == nullptr) return false;
  CopyRecord(image, destination, size);
  return true;
}

int32_t TDataFile::ReadCachedRecordImages(std::span<const int32_t> numbers, std::span<uint8_t> destination) {
  const auto size = static_cast<size_t>(header_.RecordSize());
  if (size == 0) return 0;
  FitPages();
  // The page of the last record taken from one: the records it holds are first .. end - 1.
  std::span<const uint8_t> page;
  int32_t first = 0;
  int32_t end = 0;
  int32_t copied = 0;
  for (const int32_t n : numbers) {
    const size_t at = static_cast<size_t>(copied) * size;
    if (at + size > destination.size()) break;
    const std::span<uint8_t> target = destination.subspan(at, size);
    // The record's own buffer and an image held apart are newer than the page's copy.
    if (FindCachedBuffer(n) != nullptr || SpilledImage(n) != nullptr) {
      if (!ReadCachedRecordImage(n, target)) break;
    } else {
      if (n < first || n >= end) {
        page = pages_.PageImages(n, first);
        if (page.empty()) break;
        end = first + static_cast<int32_t>(page.size() / size);
      }
      CopyRecord(page.data() + static_cast<size_t>(n - first) * size, target, size);
    }
    ++copied;
  }
  return copied;
}

int64_t TDataFile::PageCostInRecords() const {
  // Both counted as the cache counts them: the data and a buffer object each.
  const int64_t record_bytes = static_cast<int64_t>(header_.RecordSize()) + static_cast<int64_t>(sizeof(TBuffer));
  const int64_t page_bytes = static_cast<int64_t>(pages_.GetMemoryBufferSize()) + static_cast<int64_t>(sizeof(TBuffer));
  return (page_bytes + record_bytes - 1) / record_bytes;
}

bool TDataFile::PageWorthReading(int64_t records) const { return records >= PageCostInRecords(); }

bool TDataFile::ReadRecordImage(int32_t number, std::span<uint8_t> destination, const ReadAhead& read_ahead) {
  if (ReadCachedRecordImage(number, destination)) return true;
  if (pages_.Active()) {
    if (!read_ahead.following.empty()) return ReadNamedRecords(number, destination, read_ahead.following);
    // A run of neighbours fills pages where it is long enough to be worth one.
    if (read_ahead.direction != ReadDirection::kNone && PageWorthReading(read_ahead.count)) {
      bool changed = false;
      const uint8_t* image = pages_.Read(number, read_ahead, changed);
      if (changed) return false;
      if (image != nullptr) {
        CopyRecord(image, destination, static_cast<size_t>(header_.RecordSize()));
        return true;
      }
    }
  }
  // A lone read (a lookup) reads its record alone, as a page would cost it the copy of forty
  // records it does not want and their room in the cache; so does a short run, a run no page holds
  // (records longer than half a page) and a record appended after its page was read.
  Pinned<TRecord> record = GetRecord(number, pages_.Active() ? ReadAhead{} : read_ahead);
  if (!record) return false;
  CopyRecord(record->Data(), destination,
             std::min(static_cast<size_t>(header_.RecordSize()), static_cast<size_t>(record->Size())));
  return true;
}

bool TDataFile::ReadNamedRecords(int32_t number, std::span<uint8_t> destination, std::span<const int32_t> following) {
  // The batch: the requested record and the named ones neither cache holds, up to the read-ahead
  // limit, as the records' own cache would read them. The named ones after it that neither cache
  // holds are looked ahead at, and those a cache holds are kept: all of them as far as the records'
  // cache can keep them (ReadAhead).
  const int32_t count = GetBufferCount();
  const auto limit = static_cast<size_t>(std::max(GetReadAheadLimit(), 1));
  const size_t room = LookAheadRoom();
  batch_.assign(1, number);
  ahead_.clear();
  held_.clear();
  // A record held in a page counts as its page's share of the room, once per page.
  const size_t page_share = static_cast<size_t>(PageCostInRecords());
  size_t held_room = 0;
  held_pages_.clear();
  for (const int32_t n : following) {
    if (batch_.size() + ahead_.size() + held_room >= room) break;
    if (n < 1 || n > count || n == number) continue;
    if (FindCachedBuffer(n) != nullptr || SpilledImage(n) != nullptr) {
      held_.push_back(n);
      ++held_room;
    } else if (pages_.Holds(n)) {
      held_.push_back(n);
      const auto page = static_cast<size_t>(pages_.PageOf(n));
      if (page >= page_marks_.size()) page_marks_.resize(std::max(page + 1, 2 * page_marks_.size()), 0);
      if (page_marks_[page] == 0) {
        page_marks_[page] = 1;
        held_pages_.push_back(static_cast<int32_t>(page));
        held_room += page_share;
      }
    } else {
      (batch_.size() < limit ? batch_ : ahead_).push_back(n);
    }
  }
  for (const int32_t page : held_pages_) page_marks_[static_cast<size_t>(page)] = 0;
  // What the walk reaches next stays, the first of it the most recent: what the batch brings in
  // takes the place of what the walk has passed.
  for (auto n = held_.rbegin(); n != held_.rend(); ++n) {
    if (TouchCached(*n) == nullptr) pages_.Image(*n);
  }
  // How many records of the batch and of what it looks ahead at each page holds: a page read whole
  // for the batch keeps the records after it that lie there, so the next batch does not read its
  // bytes again, and these count towards its worth too. A page already cached that lacks records
  // of the batch holds records appended after it was read: those come as records. The pages worth
  // reading that hold no record of the batch are only looked ahead at.
  PagesOf(batch_, batch_pages_);
  PagesOf(ahead_, ahead_pages_);
  full_pages_.clear();
  ahead_full_pages_.clear();
  for (size_t b = 0, a = 0; b < batch_pages_.size() || a < ahead_pages_.size();) {
    const int32_t page = std::min(b < batch_pages_.size() ? batch_pages_[b] : INT32_MAX,
                                  a < ahead_pages_.size() ? ahead_pages_[a] : INT32_MAX);
    int64_t in_batch = 0;
    int64_t records = 0;
    for (; b < batch_pages_.size() && batch_pages_[b] == page; ++b) ++in_batch;
    for (records = in_batch; a < ahead_pages_.size() && ahead_pages_[a] == page; ++a) ++records;
    if (PageWorthReading(records) && pages_.FindCachedBuffer(page) == nullptr) {
      (in_batch > 0 ? full_pages_ : ahead_full_pages_).push_back(page);
    }
  }
  const auto in_pages = [&](const std::vector<int32_t>& pages, int32_t n) {
    return std::binary_search(pages.begin(), pages.end(), pages_.PageOf(n));
  };
  // The pages worth reading come as pages (named by their first record), the other records as
  // records: the batch takes no more of the cache than its records would on their own, so what it
  // brings in stays until the walk reaches it. Each read names the batch's part first and what it
  // looks ahead at after it. Both reads come under the one read lock the first takes; the requested
  // record's comes last, so nothing the batch brings in pushes it out.
  page_reads_.clear();
  for (const int32_t page : full_pages_) {
    if (page != pages_.PageOf(number)) page_reads_.push_back((page - 1) * pages_.PerPage() + 1);
  }
  const size_t pages_read = page_reads_.size();
  for (const int32_t page : ahead_full_pages_) page_reads_.push_back((page - 1) * pages_.PerPage() + 1);
  record_reads_.clear();
  for (size_t i = 1; i < batch_.size(); ++i) {
    if (!in_pages(full_pages_, batch_[i])) record_reads_.push_back(batch_[i]);
  }
  const size_t records_read = record_reads_.size();
  for (const int32_t n : ahead_) {
    if (!in_pages(full_pages_, n) && !in_pages(ahead_full_pages_, n)) record_reads_.push_back(n);
  }
  const std::span<const int32_t> pages(page_reads_);
  const std::span<const int32_t> records(record_reads_);
  bool changed = false;
  if (in_pages(full_pages_, number)) {
    if (records_read > 0) {
      const Pinned<TRecord> first =
          GetRecord(records.front(), ReadAhead::Following(records.subspan(1), records_read - 1));
      if (!first) return false;
    }
    const uint8_t* image = pages_.Read(number, ReadAhead::Following(pages, pages_read), changed);
    if (changed) return false;
    if (image != nullptr) {
      CopyRecord(image, destination, static_cast<size_t>(header_.RecordSize()));
      return true;
    }
  } else if (pages_read > 0) {
    pages_.Read(pages.front(), ReadAhead::Following(pages.subspan(1), pages_read - 1), changed);
    if (changed) return false;
  }
  Pinned<TRecord> record = GetRecord(number, ReadAhead::Following(records, records_read));
  if (!record) return false;
  CopyRecord(record->Data(), destination,
             std::min(static_cast<size_t>(header_.RecordSize()), static_cast<size_t>(record->Size())));
  return true;
}

void TDataFile::PagesOf(std::span<const int32_t> records, std::vector<int32_t>& pages) const {
  pages.clear();
  for (const int32_t n : records) pages.push_back(pages_.PageOf(n));
  // A walk names records in their own order (or its reverse) more often than not.
  if (std::is_sorted(pages.begin(), pages.end())) return;
  if (std::is_sorted(pages.begin(), pages.end(), std::greater<>())) {
    std::reverse(pages.begin(), pages.end());
  } else {
    std::sort(pages.begin(), pages.end());
  }
}

// ---------------------------------------------------------------------------------------------
// Header

void TDataFile::StampHeader() { header_.SetLastUpdate(table_.Now()); }

void TDataFile::ResetToEmpty() {
  TableFile::ResetToEmpty();
  header_.SetLastRecordID(0);
  header_.SetLastAutoInc(0);
  header_.SetRecordCount(0);
}

// ---------------------------------------------------------------------------------------------
// Descriptors

void TDataFile::SetFieldDescriptors(std::span<const FieldDescriptor> descriptors) {
  if (descriptors.size() > kMaxFieldCount) table_.RaiseError(CAIRN_HEADERCORRUPT);
  int32_t size = kRecordFieldsOffset;
  int32_t blob_fields = 0;
  for (const FieldDescriptor& field : descriptors) {
    if (field.Type() == kFieldTypeBlob) {
      if (blob_fields == kMaxBlobFieldCount) table_.RaiseError(CAIRN_BLOBLIMIT);
      ++blob_fields;
    }
    if (!field.Computed()) size += field.FieldSize() + 1;
  }
  size = RoundUpTo8(size);
  if (size > kMaxRecordSize) table_.RaiseError(CAIRN_RECTOOBIG);
  descriptors_.assign(descriptors.begin(), descriptors.end());
  header_.SetFieldCount(static_cast<uint16_t>(descriptors.size()));
  header_.SetBlobFieldCount(static_cast<uint16_t>(blob_fields));
  header_.SetRecordSize(static_cast<uint16_t>(size));
  MarkHeaderDirty();
  descriptors_dirty_ = true;
  // Cached records have the old size; the cache is sized anew for the new record size.
  if (IsOpen()) AfterOpen();
}

void TDataFile::ReadDescriptors() {
  const size_t count = header_.FieldCount();
  std::vector<uint8_t> area(count * field_descriptor::kSize);
  if (!area.empty()) {
    ReadExact(static_cast<int64_t>(data_header::kSize), area.data(), area.size());
    if (const BufferCipher* cipher = TableCipher()) cipher->Decipher(area.data(), area.size());
  }
  descriptors_.assign(count, FieldDescriptor());
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(descriptors_[i].Bytes().data(), area.data() + i * field_descriptor::kSize, field_descriptor::kSize);
  }
  descriptors_dirty_ = false;
}

ByteRange TDataFile::DescriptorArea() const {
  return {static_cast<int64_t>(data_header::kSize),
          static_cast<int64_t>(descriptors_.size()) * static_cast<int64_t>(field_descriptor::kSize)};
}

void TDataFile::WriteDescriptors(bool force) {
  if (!force && !descriptors_dirty_) return;
  std::vector<uint8_t> area(descriptors_.size() * field_descriptor::kSize);
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    std::memcpy(area.data() + i * field_descriptor::kSize, descriptors_[i].Bytes().data(), field_descriptor::kSize);
  }
  if (!area.empty()) {
    if (const BufferCipher* cipher = TableCipher()) cipher->Encipher(area.data(), area.size());
    WriteExact(static_cast<int64_t>(data_header::kSize), area.data(), area.size());
    if (table_.ForceBufferFlush()) File().Sync();
  }
  descriptors_dirty_ = false;
}

void TDataFile::UpdateFieldDescriptor(int32_t number, const FieldDescriptor& source) {
  FieldDescriptor* target = GetFieldDescriptor(number);
  if (!target || number < 1) return;
  target->SetNumber(source.Number());
  target->SetName(source.Name());
  target->SetSubtype(source.Subtype());
  target->SetDescription(source.Description());
  target->SetRequired(source.Required());
  target->SetMinimum(source.Minimum());
  target->SetMaximum(source.Maximum());
  target->SetDefault(source.Default());
  descriptors_dirty_ = true;
}

FieldDescriptor* TDataFile::GetFieldDescriptor(int32_t number) {
  if (number == -1) return &record_id_field_;
  if (number == -2) return &record_hash_field_;
  if (number < 1 || number > static_cast<int32_t>(descriptors_.size())) return nullptr;
  return &descriptors_[static_cast<size_t>(number - 1)];
}

FieldDescriptor* TDataFile::FindFieldDescriptor(int32_t number) {
  if (number == -1) return &record_id_field_;
  if (number == -2) return &record_hash_field_;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    if (descriptors_[i].Number() == number) {
      descriptors_[i].SetLookupPosition(static_cast<uint16_t>(i + 1));
      return &descriptors_[i];
    }
  }
  return nullptr;
}

FieldDescriptor* TDataFile::FieldDescriptorByName(std::string_view name) {
  const std::string wanted = UpperCaseName(name);
  if (wanted == "RECORDID") return &record_id_field_;
  if (wanted == "RECORDHASH") return &record_hash_field_;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    if (UpperCaseName(descriptors_[i].Name()) == wanted) {
      descriptors_[i].SetLookupPosition(static_cast<uint16_t>(i + 1));
      return &descriptors_[i];
    }
  }
  return nullptr;
}

int32_t TDataFile::FieldNumberByName(std::string_view name) {
  FieldDescriptor* field = FieldDescriptorByName(name);
  if (!field) return 0;
  if (field == &record_id_field_) return -1;
  if (field == &record_hash_field_) return -2;
  return field->LookupPosition();
}

// ---------------------------------------------------------------------------------------------
// Header items

void TDataFile::SetRecordCount(int32_t count) {
  if (header_.RecordCount() == count) return;
  header_.SetRecordCount(count);
  MarkHeaderDirty();
}

void TDataFile::IncRecordCount() {
  header_.SetRecordCount(header_.RecordCount() + 1);
  MarkHeaderDirty();
}

void TDataFile::DecRecordCount() {
  header_.SetRecordCount(header_.RecordCount() - 1);
  MarkHeaderDirty();
}

void TDataFile::SetLastRecordID(int32_t id) {
  header_.SetLastRecordID(id);
  MarkHeaderDirty();
}

int32_t TDataFile::NextRecordID() {
  // Ids are never handed out twice: non-unique keys rely on the RecordID to tell entries apart.
  if (header_.LastRecordID() >= record_layout::kMaxRecordID || header_.LastRecordID() < 0) {
    table_.RaiseError(CAIRN_TABLEFULL);
  }
  header_.SetLastRecordID(header_.LastRecordID() + 1);
  MarkHeaderDirty();
  return header_.LastRecordID();
}

void TDataFile::SetLastAutoInc(int32_t value) {
  header_.SetLastAutoInc(value);
  MarkHeaderDirty();
}

void TDataFile::SetLastBlobID(int32_t id) {
  header_.SetLastBlobID(id);
  MarkHeaderDirty();
}

int32_t TDataFile::NextBlobID() {
  if (header_.LastBlobID() == kMaxID || header_.LastBlobID() < 0) table_.RaiseError(CAIRN_TABLEFULL);
  header_.SetLastBlobID(header_.LastBlobID() + 1);
  MarkHeaderDirty();
  return header_.LastBlobID();
}

void TDataFile::SetHeaderInfo(const TableHeaderInfo& info) {
  const int32_t page_size = RoundUpTo8(info.index_page_size);
  const int32_t block_size = RoundUpTo8(info.blob_block_size);
  if (!ValidIndexPageSize(page_size)) table_.RaiseError(CAIRN_INDEXLIMIT);
  if (!ValidBlobBlockSize(block_size)) table_.RaiseError(CAIRN_BLOBLIMIT);
  header_.SetLocaleID(info.locale_id);
  header_.SetUserMajor(info.user_major);
  header_.SetUserMinor(info.user_minor);
  header_.SetLastAutoInc(info.last_auto_inc);
  header_.SetBlobBlockSize(block_size);
  header_.SetIndexPageSize(page_size);
  header_.SetDescription(info.description);
  header_.SetEncrypted(info.encrypted);
  header_.SetPasswordCheck(info.password_check);
  MarkHeaderDirty();
}

MD5Digest TDataFile::ComputeRecordHash(std::span<const uint8_t> record, bool exclude_hidden) const {
  const std::vector<uint8_t> input = RecordHashInput(record, exclude_hidden);
  return MD5DigestOfBuffer(input.data(), input.size());
}

std::vector<uint8_t> TDataFile::RecordHashInput(std::span<const uint8_t> record, bool exclude_hidden) const {
  std::vector<uint8_t> input;
  cairn::RecordHashInput(descriptors_, record.first(std::min<size_t>(record.size(), header_.RecordSize())),
                         header_.BlobFieldCount() != 0, exclude_hidden, input);
  return input;
}

void RecordHashInput(std::span<const FieldDescriptor> fields, std::span<const uint8_t> record, bool blob_fields,
                     bool exclude_hidden, std::vector<uint8_t>& input) {
  const size_t record_size = record.size();
  if (record_size <= static_cast<size_t>(kRecordFieldsOffset)) {
    input.clear();
    return;
  }
  if (!blob_fields && !exclude_hidden) {
    input.assign(record.begin() + kRecordFieldsOffset, record.end());
    return;
  }
  input.assign(record_size, 0);
  for (const FieldDescriptor& field : fields) {
    if (field.Computed() || field.Type() == kFieldTypeBlob || field.Hidden()) continue;
    const size_t offset = field.Offset();
    const size_t length = static_cast<size_t>(field.FieldSize()) + 1;
    if (offset + length > record_size) continue;
    std::memcpy(input.data() + offset, record.data() + offset, length);
  }
  input.erase(input.begin(), input.begin() + kRecordFieldsOffset);
}

// ---------------------------------------------------------------------------------------------
// Locks

bool TDataFile::LockRecord(int32_t record) {
  return File().SetRegionLock(true, table_.Limits().data_file_top - record, 1);
}

bool TDataFile::UnlockRecord(int32_t record) {
  return File().SetRegionLock(false, table_.Limits().data_file_top - record, 1);
}

bool TDataFile::LockTable() {
  const int64_t records = table_.Limits().max_records;
  return File().SetRegionLock(true, table_.Limits().data_file_top - records, records);
}

bool TDataFile::UnlockTable() {
  const int64_t records = table_.Limits().max_records;
  return File().SetRegionLock(false, table_.Limits().data_file_top - records, records);
}

bool TDataFile::LockSemaphore(int32_t semaphore) {
  return File().SetRegionLock(true, table_.Limits().data_file_top - table_.Limits().max_records - semaphore, 1);
}

bool TDataFile::UnlockSemaphore(int32_t semaphore) {
  return File().SetRegionLock(false, table_.Limits().data_file_top - table_.Limits().max_records - semaphore, 1);
}

}  // namespace cairn
