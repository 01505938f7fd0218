// Header bookkeeping shared by the data, index and BLOB files.
#include "engine/core/formats/table_file.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/core/formats/blob_file.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {

// Keeps a table file's header in memory in step with the disk, on top of the buffer cache of
// TBufferedFile. Open reads and checks the header before the kind's own OpenContents runs.
// IncBufferCount and SetFreeHead change it and mark it dirty, and WriteHeader later puts on the
// disk the image that TakeHeaderImage makes. The free-list head and the next number decide which
// buffer is allocated next, so the checks here hold them against each other and against the file's
// length.
int32_t MaxCachedBuffers(int32_t max_bytes, int32_t max_count, int32_t buffer_size, size_t object_size) {
  int64_t count = max_count;
  if (buffer_size > 0) {
    const int64_t per_buffer = static_cast<int64_t>(buffer_size) + static_cast<int64_t>(object_size);
    // With max_bytes 1000000, buffer_size 4096 and object_size 104, per_buffer is 4200 and 238
    // buffers fit. A negative max_bytes counts as 0, which the clamp below turns into 1.
    count = std::min<int64_t>(std::max<int64_t>(max_bytes, 0) / per_buffer, count);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(count, 1, INT32_MAX));
}

template <class HeaderType>
void TableFile<HeaderType>::Open(std::unique_ptr<BlockFile> file) {
  TBufferedFile::Open(std::move(file));
  // The base Open stands outside the try, so Close runs only for failures after it has succeeded.
  try {
    header_.Zero();
    ReadHeader();
    const uint8_t version = header_.Version();
    if (version != kTableFormatVersion) table_.RaiseError(version <= 5 ? CAIRN_OLDVERSION : CAIRN_BADSIGNATURE);
    const MD5Digest signature = header_.Signature();
    if (signature != table_.SignatureDigest() && signature != table_.DefaultSignatureDigest()) {
      table_.RaiseError(CAIRN_BADSIGNATURE);
    }
    // Must come before CheckFreeListNumbers, which would otherwise refuse the very numbers a kind
    // can mend.
    MendHeaderBeforeChecks();
    CheckFreeListNumbers();
    OpenContents();
    AfterOpen();
  } catch (...) {
    Close();
    throw;
  }
}

template <class HeaderType>
void TableFile<HeaderType>::CreateFile(std::unique_ptr<BlockFile> file) {
  TBufferedFile::CreateFile(std::move(file));
  header_.Zero();
  header_.SetVersion(kTableFormatVersion);
  header_.SetSignature(table_.SignatureDigest());
  header_.SetNextNumber(1);
  StartContents();
  MarkHeaderDirty();
  AfterOpen();
}

template <class HeaderType>
void TableFile<HeaderType>::LoadHeaderImage(std::span<const uint8_t> image) {
  // The destination is a fixed 512-byte array, so a longer image would be copied past its end.
  if (image.size() != header_.Bytes().size()) table_.RaiseError(CAIRN_HEADERCORRUPT);
  std::copy(image.begin(), image.end(), header_.Bytes().begin());
  header_.SetDirty(false);
  ForgetHeaderImage();  // not read from the file
}

template <class HeaderType>
void TableFile<HeaderType>::CheckCanGrow() {
  // At INT32_MAX the addition in IncBufferCount would overflow.
  if (GetLogicalSize() > table_.Limits().max_file_size || header_.NextNumber() == INT32_MAX) {
    table_.RaiseError(CAIRN_TABLEFULL);
  }
}

template <class HeaderType>
void TableFile<HeaderType>::IncBufferCount() {
  header_.SetNextNumber(header_.NextNumber() + 1);
  MarkHeaderDirty();
}

template <class HeaderType>
const BufferCipher* TableFile<HeaderType>::TableCipher() const {
  if (!TableEncrypted()) return nullptr;
  const BufferCipher* cipher = table_.Cipher();
  if (!cipher) table_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
  return cipher;
}

template <class HeaderType>
void TableFile<HeaderType>::ReadHeader() {
  TableHeader::Image image;
  ReadExact(0, image.data(), image.size());
  // Kept before deciphering, because the kept image must match the bytes on the disk.
  KeepHeaderImage(image);
  if (header_cipher_ == HeaderCipher::kTable) {
    if (const BufferCipher* cipher = TableCipher()) cipher->Decipher(image.data(), image.size());
  }
  header_.Bytes() = image;
  // A dirty header is written with its dirty byte still set, since TakeHeaderImage copies the
  // image before clearing it; the byte read back says nothing about this copy.
  header_.SetDirty(false);
}

template <class HeaderType>
TableHeader::Image TableFile<HeaderType>::TakeHeaderImage() {
  header_.SetChangeCount(NextChangeCount(header_.ChangeCount()));
  StampHeader();
  // The copy is taken after the count and the stamps, so it carries both, and enciphering it
  // leaves header_ plain. If TableCipher raises, the dirty byte has not been cleared yet.
  TableHeader::Image image = header_.Bytes();
  if (header_cipher_ == HeaderCipher::kTable) {
    if (const BufferCipher* cipher = TableCipher()) cipher->Encipher(image.data(), image.size());
  }
  header_.SetDirty(false);
  ForgetHeaderImage();  // the caller writes it, or not
  return image;
}

template <class HeaderType>
bool TableFile<HeaderType>::WriteHeader(bool force) {
  if (!force && !header_.Dirty()) return false;
  // Saved because TakeHeaderImage clears the flag; a forced write of a clean header that fails
  // leaves it clean.
  const bool was_dirty = header_.Dirty();
  const TableHeader::Image image = TakeHeaderImage();
  try {
    WriteExact(0, image.data(), image.size());
    // TakeHeaderImage dropped the kept image; a new one is kept only once the write has succeeded.
    KeepHeaderImage(image);
  } catch (...) {
    header_.SetDirty(was_dirty);  // not written: still to write
    throw;
  }
  return true;
}

template <class HeaderType>
void TableFile<HeaderType>::MarkHeaderDirty() {
  header_.SetChangeCount(NextChangeCount(header_.ChangeCount()));
  header_.SetDirty(true);
  table_.SetHeaderWritten();
}

// ReadHeader replaces the whole memory image and clears its dirty byte, so header changes not yet
// written are lost by this call.
template <class HeaderType>
bool TableFile<HeaderType>::HeaderChanged() {
  const uint32_t before = header_.ChangeCount();
  ReadHeader();
  return header_.ChangeCount() != before;
}

template <class HeaderType>
void TableFile<HeaderType>::ResetToEmpty() {
  TBufferedFile::ResetToEmpty();
  header_.SetVersion(kTableFormatVersion);
  header_.SetFirstFree(0);
  header_.SetNextNumber(1);
  // The change count moves on from where it was: another process may hold any earlier value.
  MarkHeaderDirty();
}

template <class HeaderType>
FlushPlan TableFile<HeaderType>::CollectFlush() const {
  FlushPlan plan = TBufferedFile::CollectFlush();
  // The header range, bytes 0 to 511, is listed even when the header is clean, and goes ahead of
  // the base class's ranges.
  std::vector<ByteRange> leading{{0, static_cast<int64_t>(table_header::kSize)}};
  const ByteRange descriptors = DescriptorArea();
  if (descriptors_dirty_ && descriptors.length > 0) leading.push_back(descriptors);
  plan.ranges.insert(plan.ranges.begin(), leading.begin(), leading.end());
  plan.dirty.header = header_.Dirty();
  plan.dirty.descriptors = descriptors_dirty_;
  plan.kept_header = KeptHeaderImage();
  return plan;
}

template <class HeaderType>
DirtyState TableFile<HeaderType>::SaveDirtyState() const {
  DirtyState state = TBufferedFile::SaveDirtyState();
  state.header = header_.Dirty();
  state.descriptors = descriptors_dirty_;
  return state;
}

// Flags are only set here, not cleared, so whatever became dirty after the save stays dirty.
template <class HeaderType>
void TableFile<HeaderType>::RestoreDirtyState(const DirtyState& state) {
  TBufferedFile::RestoreDirtyState(state);
  if (state.header) header_.SetDirty(true);
  if (state.descriptors) descriptors_dirty_ = true;
}

template <class HeaderType>
void TableFile<HeaderType>::CheckFreeListNumbers() const {
  // Next number 5 means buffers 1 to 4, so a head of 5 is refused. An empty file has next number 1
  // and head 0, and passes.
  if (header_.NextNumber() < 1 || header_.FirstFree() < 0 || header_.FirstFree() >= header_.NextNumber()) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
}

template <class HeaderType>
void TableFile<HeaderType>::MendFreeListNumbers(int64_t buffers_held, std::string_view count_line,
                                                std::string_view head_line) {
  // The same test as CheckFreeListNumbers, so numbers that would pass it are left alone even if
  // they disagree with buffers_held.
  const bool refused =
      header_.NextNumber() < 1 || header_.FirstFree() < 0 || header_.FirstFree() >= header_.NextNumber();
  if (!refused) return;
  if (static_cast<int64_t>(header_.NextNumber()) - 1 != buffers_held) {
    mended_.emplace_back(count_line);
    // Capped at INT32_MAX - 1 so that adding 1 still fits.
    header_.SetNextNumber(static_cast<int32_t>(std::clamp<int64_t>(buffers_held, 0, INT32_MAX - 1) + 1));
  }
  // Judged after the next number is mended, as ValidLink depends on it: with 10 buffers held, next
  // number 3 and head 7, the next number becomes 11 and head 7 is kept.
  if (!ValidLink(header_.FirstFree())) {
    mended_.emplace_back(head_line);
    header_.SetFirstFree(0);
  }
}

template <class HeaderType>
void TableFile<HeaderType>::SetFreeHead(int32_t number) {
  // Marking dirty moves the change count, which other processes take as a change to the file.
  if (header_.FirstFree() == number) return;
  header_.SetFirstFree(number);
  MarkHeaderDirty();
}

template <class HeaderType>
int64_t TableFile<HeaderType>::BuffersInFile() const {
  const int64_t disk_size = GetDiskBufferSize();
  if (disk_size <= 0) table_.RaiseError(CAIRN_HEADERCORRUPT);
  const int64_t body = File().Size() - GetHeaderSize();
  // Rounds up: a body of 10000 bytes with 4096-byte buffers gives 3. A file no longer than its
  // header gives 0.
  return body > 0 ? (body + disk_size - 1) / disk_size : 0;
}

template <class HeaderType>
void TableFile<HeaderType>::CheckFileWithinNextNumber() const {
  if (BuffersInFile() > GetBufferCount()) table_.RaiseError(CAIRN_HEADERCORRUPT);
}

template <class HeaderType>
void TableFile<HeaderType>::CheckFreeHead(bool (*is_free)(std::span<const uint8_t> image)) {
  const int32_t head = header_.FirstFree();
  if (head == 0) return;
  const std::optional<std::vector<uint8_t>> image = ImageInFile(head);
  // A head that is negative or past the end of the file yields no image and is refused like one in
  // use.
  if (!image || !is_free(*image)) table_.RaiseError(CAIRN_HEADERCORRUPT);
}

template <class HeaderType>
std::optional<std::vector<uint8_t>> TableFile<HeaderType>::ImageInFile(int32_t number) {
  const int64_t size = GetDiskBufferSize();
  const int64_t at = GetHeaderSize() + static_cast<int64_t>(number - 1) * size;
  // Buffer 1 starts right after the header. A last buffer cut short is counted by BuffersInFile
  // but gives nothing here.
  if (number < 1 || size <= 0 || at + size > File().Size()) return std::nullopt;
  std::vector<uint8_t> image(static_cast<size_t>(size));
  ReadExact(at, image.data(), image.size());
  // Depends on the table's encryption alone, not on header_cipher_: a kind with a plain header
  // still has enciphered buffers.
  if (const BufferCipher* cipher = TableCipher()) cipher->Decipher(image.data(), image.size());
  return image;
}

// The member definitions are in this source file, so a further header type needs its own line here
// to link.
template class TableFile<DataHeader>;
template class TableFile<IndexHeader>;
template class TableFile<BlobHeader>;

}  // namespace cairn
