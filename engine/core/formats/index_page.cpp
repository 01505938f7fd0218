// Index pages: entry access, the leaf compressions and the checked unpacking of disk images.
#include "engine/core/formats/index_page.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/core/formats/index_file.h"

namespace cairn {

namespace {

constexpr size_t kRefOffset = 0;  // within the slot, after the key
constexpr size_t kCountOffset = 4;
constexpr size_t kDOffset = 8;
constexpr size_t kTOffset = 9;

bool IsLeafType(uint8_t type) { return type == kLeafPage || type == kRootLeafPage; }
bool IsBranchType(uint8_t type) { return type == kRootBranchPage || type == kBranchPage; }

// Bytes of the key that the trailing-zero count may cover, counted back from its end point.
// In a non-unique index the 4-byte RecordID suffix is never dropped.
int32_t TrailingLimit(const PageFormat& format, int32_t d) {
  const int32_t k = format.key_length;
  if (format.unique) return std::min(k - d, kMaxCompressionCount);
  if (k - d <= 4) return 0;
  return std::min(k - d - 4, kMaxCompressionCount);
}

// The key position just after the bytes the trailing count may drop.
int32_t TrailingEnd(const PageFormat& format) { return format.unique ? format.key_length : format.key_length - 4; }

// A copy of the few bytes of an entry piece without a library call: pieces are mostly shorter
// than a cache line, and a page has hundreds of them.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t length) {
  if (length >= 8) {
    for (size_t at = 0; at + 8 < length; at += 8) std::memcpy(to + at, from + at, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else {
    for (size_t at = 0; at < length; ++at) to[at] = from[at];
  }
}

// Copies count pieces of length bytes from pieces from_stride apart to pieces to_stride apart; from
// holds count x from_stride bytes, to count x to_stride (a stride equal to the length: a page's
// dense entries). Pieces of one short length go as copies of a fixed width, a few instructions
// where a copy of a variable length is a call, wherever both sides have the width left: the bytes
// read past a piece are not used, and those written past it are written again later (the next
// piece, copied after it, or the rest of a slot, which the caller sets after the copies). Near
// the ends the pieces are copied exactly, so nothing outside either buffer is touched.
template <size_t width>
void CopyPiecesAtWidth(const uint8_t* from, size_t from_stride, uint8_t* to, size_t to_stride, size_t length,
                       size_t count) {
  const size_t from_size = count * from_stride;
  const size_t to_size = count * to_stride;
  size_t i = 0;
  for (; i < count && i * from_stride + width <= from_size && i * to_stride + width <= to_size; ++i) {
    std::memcpy(to + i * to_stride, from + i * from_stride, width);
  }
  for (; i < count; ++i) std::memcpy(to + i * to_stride, from + i * from_stride, length);
}

void CopyPieces(const uint8_t* from, size_t from_stride, uint8_t* to, size_t to_stride, size_t length, size_t count) {
  if (length <= 16) {
    CopyPiecesAtWidth<16>(from, from_stride, to, to_stride, length, count);
  } else if (length <= 32) {
    CopyPiecesAtWidth<32>(from, from_stride, to, to_stride, length, count);
  } else {
    for (size_t i = 0; i < count; ++i) std::memcpy(to + i * to_stride, from + i * from_stride, length);
  }
}

bool UsesLeading(TIndexCompression compression) {
  return compression == TIndexCompression::icDuplicateByte || compression == TIndexCompression::icFull;
}
bool UsesTrailing(TIndexCompression compression) {
  return compression == TIndexCompression::icTrailingByte || compression == TIndexCompression::icFull;
}

}  // namespace

int32_t MinEntryLength(const PageFormat& format, uint8_t type) {
  const int32_t k = format.key_length;
  if (IsBranchType(type)) return k + (format.no_key_statistics ? 4 : 8);
  if (format.compression == TIndexCompression::icNone) return k + 4;
  return 5;  // a count byte (or two) and the record number at the least
}

int32_t EncodedEntryLength(const PageFormat& format, uint8_t d, uint8_t t) {
  const int32_t k = format.key_length;
  switch (format.compression) {
    case TIndexCompression::icDuplicateByte:
      return k - d + 5;
    case TIndexCompression::icTrailingByte:
      return k - t + 5;
    case TIndexCompression::icFull:
      return k - d - t + 6;
    case TIndexCompression::icNone:
    default:
      return k + 4;
  }
}

void ComputeCompressionCounts(const PageFormat& format, const uint8_t* key, const uint8_t* previous, uint8_t& d,
                              uint8_t& t) {
  const int32_t k = format.key_length;
  int32_t leading = 0;
  if (previous && UsesLeading(format.compression)) {
    const int32_t limit = std::min(k, kMaxCompressionCount);
    while (leading < limit && key[leading] == previous[leading]) ++leading;
  }
  int32_t trailing = 0;
  if (UsesTrailing(format.compression)) {
    const int32_t limit = TrailingLimit(format, leading);
    const int32_t end = TrailingEnd(format);
    while (trailing < limit && key[end - 1 - trailing] == 0) ++trailing;
  }
  d = static_cast<uint8_t>(leading);
  t = static_cast<uint8_t>(trailing);
}

size_t PackPageEntries(const PageFormat& format, uint8_t type, int32_t count, const uint8_t* slots,
                       std::span<uint8_t> area) {
  const int32_t k = format.key_length;
  const size_t slot = static_cast<size_t>(format.EntrySlot());
  size_t used = 0;
  // Each piece is written where it fits whole; the count goes on regardless, so that an overfull
  // page is measured, never written past the area.
  auto put_bytes = [&](const uint8_t* source, size_t length) {
    if (length <= area.size() && used <= area.size() - length) CopyShort(area.data() + used, source, length);
    used += length;
  };
  auto put_byte = [&](uint8_t value) {
    if (used < area.size()) area[used] = value;
    ++used;
  };

  // Branches and uncompressed leaves store the front of each slot as it stands: the key, then the
  // child or record number (and a branch's count), as on the disk.
  static_assert(kRefOffset == 0 && kCountOffset == 4);
  const auto put_fronts = [&](size_t stored) {
    const size_t total = static_cast<size_t>(count) * stored;
    if (total <= area.size()) {
      CopyPieces(slots, slot, area.data(), stored, stored, static_cast<size_t>(count));
      return total;
    }
    // Overfull: measured, and only what fits is written.
    for (int32_t i = 0; i < count; ++i) put_bytes(slots + static_cast<size_t>(i) * slot, stored);
    return used;
  };
  if (IsBranchType(type)) return put_fronts(static_cast<size_t>(k) + (format.no_key_statistics ? 4 : 8));
  if (!IsLeafType(type)) return 0;
  if (format.compression == TIndexCompression::icNone) return put_fronts(static_cast<size_t>(k) + 4);

  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = slots + static_cast<size_t>(i) * slot;
    const uint8_t* previous = i > 0 ? entry - slot : nullptr;
    const uint8_t* ref = entry + k + kRefOffset;
    uint8_t d = 0;
    uint8_t t = 0;
    // The counts are recomputed from the keys, so a stale d or t can never lose key bytes.
    ComputeCompressionCounts(format, entry, previous, d, t);
    switch (format.compression) {
      case TIndexCompression::icNone:
        put_bytes(entry, static_cast<size_t>(k));
        break;
      case TIndexCompression::icDuplicateByte:
        put_byte(d);
        put_bytes(entry + d, static_cast<size_t>(k - d));
        break;
      case TIndexCompression::icTrailingByte:
        put_byte(t);
        if (format.unique) {
          put_bytes(entry, static_cast<size_t>(k - t));
        } else {
          put_bytes(entry, static_cast<size_t>(k - 4 - t));
          put_bytes(entry + k - 4, 4);
        }
        break;
      case TIndexCompression::icFull:
        put_byte(d);
        put_byte(t);
        if (!format.unique && k - d > 4) {
          put_bytes(entry + d, static_cast<size_t>(k - 4 - t - d));
          put_bytes(entry + k - 4, 4);
        } else {
          put_bytes(entry + d, static_cast<size_t>(k - t - d));
        }
        break;
    }
    put_bytes(ref, 4);
  }
  return used;
}

bool UnpackPageEntries(const PageFormat& format, uint8_t type, int32_t count, std::span<const uint8_t> area,
                       uint8_t* slots) {
  const int32_t k = format.key_length;
  const size_t slot = static_cast<size_t>(format.EntrySlot());
  size_t position = 0;
  auto take = [&](size_t length) -> const uint8_t* {
    if (length > area.size() - position) return nullptr;
    const uint8_t* at = area.data() + position;
    position += length;
    return at;
  };
  if (count < 0) return false;
  if (count == 0) return true;
  if (k <= 0) return false;

  // Branches and uncompressed leaves are stored as the front of each slot (key, then child or
  // record number, and a branch's count): one size check for the page, then a batch of fronts
  // copied and the rest of each of their slots set after them (CopyPieces may write past a front
  // into the rest of its slot), a batch small enough to be set while the copies are in the cache.
  const auto take_fronts = [&](size_t stored, auto&& finish_slot) {
    if (static_cast<size_t>(count) * stored > area.size()) return false;
    const size_t entries = static_cast<size_t>(count);
    constexpr size_t kBatch = 64;
    for (size_t first = 0; first < entries; first += kBatch) {
      const size_t batch = std::min(kBatch, entries - first);
      uint8_t* to = slots + first * slot;
      CopyPieces(area.data() + first * stored, stored, to, slot, stored, batch);
      for (size_t i = 0; i < batch; ++i) finish_slot(to + i * slot);
    }
    return true;
  };
  if (IsBranchType(type)) {
    const size_t stored = static_cast<size_t>(k) + (format.no_key_statistics ? 4 : 8);
    // The rest of the slot is 0: its d and t, and without key statistics the count as well (sizes
    // given as constants, so that each clear is a store or two).
    static_assert(kTOffset + 1 - kCountOffset == 6 && kTOffset + 1 - kDOffset == 2);
    if (format.no_key_statistics) {
      return take_fronts(stored, [&](uint8_t* entry) { std::memset(entry + stored, 0, 6); });
    }
    return take_fronts(stored, [&](uint8_t* entry) { std::memset(entry + stored, 0, 2); });
  }
  if (!IsLeafType(type)) return false;
  if (!format.unique && format.compression != TIndexCompression::icNone &&
      format.compression != TIndexCompression::icDuplicateByte && k < 4) {
    return false;
  }
  if (format.compression == TIndexCompression::icNone) {
    // A leaf's own count is 1; an uncompressed key shares and drops nothing.
    static constexpr uint8_t kLeafTail[] = {1, 0, 0, 0, 0, 0};
    static_assert(sizeof kLeafTail == kTOffset + 1 - kCountOffset);
    return take_fronts(static_cast<size_t>(k) + 4,
                       [&](uint8_t* entry) { std::memcpy(entry + k + kCountOffset, kLeafTail, sizeof kLeafTail); });
  }

  for (int32_t i = 0; i < count; ++i) {
    uint8_t* entry = slots + static_cast<size_t>(i) * slot;
    const uint8_t* previous = i > 0 ? entry - slot : nullptr;
    // Without dropped zeros every key byte is written below; with them the gap must read as zeros.
    if (UsesTrailing(format.compression)) std::memset(entry, 0, static_cast<size_t>(k));
    int32_t d = 0;
    int32_t t = 0;
    switch (format.compression) {
      case TIndexCompression::icNone: {
        const uint8_t* source = take(static_cast<size_t>(k));
        if (!source) return false;
        std::memcpy(entry, source, static_cast<size_t>(k));
        break;
      }
      case TIndexCompression::icDuplicateByte: {
        const uint8_t* counts = take(1);
        if (!counts) return false;
        d = previous ? counts[0] : 0;
        if (d > std::min(k, kMaxCompressionCount)) return false;
        const uint8_t* source = take(static_cast<size_t>(k - d));
        if (!source) return false;
        if (d > 0) std::memcpy(entry, previous, static_cast<size_t>(d));
        std::memcpy(entry + d, source, static_cast<size_t>(k - d));
        break;
      }
      case TIndexCompression::icTrailingByte: {
        const uint8_t* counts = take(1);
        if (!counts) return false;
        t = counts[0];
        if (t > TrailingLimit(format, 0)) return false;
        const size_t stored = static_cast<size_t>(k - t);
        const uint8_t* source = take(stored);
        if (!source) return false;
        if (format.unique) {
          std::memcpy(entry, source, stored);
        } else {
          std::memcpy(entry, source, static_cast<size_t>(k - 4 - t));
          std::memcpy(entry + k - 4, source + (k - 4 - t), 4);
        }
        break;
      }
      case TIndexCompression::icFull: {
        const uint8_t* counts = take(2);
        if (!counts) return false;
        d = previous ? counts[0] : 0;
        t = counts[1];
        if (d > std::min(k, kMaxCompressionCount) || t > TrailingLimit(format, d)) return false;
        const size_t stored = static_cast<size_t>(k - d - t);
        const uint8_t* source = take(stored);
        if (!source) return false;
        if (d > 0) std::memcpy(entry, previous, static_cast<size_t>(d));
        if (!format.unique && k - d > 4) {
          std::memcpy(entry + d, source, static_cast<size_t>(k - 4 - t - d));
          std::memcpy(entry + k - 4, source + (k - 4 - t - d), 4);
        } else {
          std::memcpy(entry + d, source, stored);
        }
        break;
      }
      default:
        return false;
    }
    const uint8_t* ref = take(4);
    if (!ref) return false;
    std::memcpy(entry + k + kRefOffset, ref, 4);
    bytes::PutI32({entry, slot}, static_cast<size_t>(k) + kCountOffset, 1);
    entry[k + kDOffset] = static_cast<uint8_t>(d);
    entry[k + kTOffset] = static_cast<uint8_t>(t);
  }
  return true;
}

bool PageImageIsFree(std::span<const uint8_t> image) {
  return image.size() >= page_header::kSize && bytes::GetU16(image, page_header::kEntryCount) == 0 &&
         image[page_header::kType] != kParameterPage;
}

// ---------------------------------------------------------------------------------------------
// TPage

TPage::TPage(TIndexFile& file) : TBuffer(file, {}, 0), file_(file) {}

TPage::TPage(TIndexFile& file, std::span<uint8_t> storage) : TBuffer(file, storage, 0), file_(file) {}

bool TPage::Compressed() const { return IsLeaf() && format_.compression != TIndexCompression::icNone; }

void TPage::Assign(const TBuffer& other) {
  const auto* page = dynamic_cast<const TPage*>(&other);
  if (page) SetSize(page->Size());
  TBuffer::Assign(other);
  if (page) {
    header_ = page->header_;
    format_ = page->format_;
    encoded_size_ = page->encoded_size_;
  }
}

void TPage::Clear(uint8_t kind) {
  // No zero fill of the storage: the entries end at the size, which becomes 0, and growing the size
  // again zero-fills what it adds (TBuffer::Resize), so nothing a caller can see differs.
  SetSize(0);
  SetDirty(false);
  header_.fill(0);
  encoded_size_ = 0;
  format_ = PageFormat();
  format_.page_size = file_.GetDiskBufferSize();
  if (kind != 128 && kind != kNoIndex && kind < kIndexSlotCount) {
    const IndexDescriptor& descriptor = file_.GetIndexDescriptor(kind);
    format_.key_length = descriptor.KeyLength();
    format_.unique = descriptor.Unique();
    format_.compression = descriptor.CompressionByte() <= 3 ? descriptor.Compression() : TIndexCompression::icNone;
    format_.no_key_statistics = descriptor.NoKeyStatistics();
  }
  SetSize(0);
}

void TPage::LoadImage(std::span<uint8_t> disk_image) {
  const int32_t page_size = file_.GetDiskBufferSize();
  if (disk_image.size() < static_cast<size_t>(page_size) || page_size <= static_cast<int32_t>(page_header::kSize)) {
    file_.RaiseBuffersCorrupt();
  }
  if (const BufferCipher* cipher = file_.TableCipher())
    cipher->Decipher(disk_image.data(), static_cast<size_t>(page_size));
  std::array<uint8_t, page_header::kSize> header{};
  std::memcpy(header.data(), disk_image.data(), header.size());
  const uint8_t type = header[page_header::kType];
  if (type > kParameterPage) file_.RaiseBuffersCorrupt();
  format_.page_size = page_size;
  std::span<const uint8_t> area(disk_image.data() + page_header::kSize, static_cast<size_t>(format_.Usable()));
  const int32_t count = bytes::GetU16(header, page_header::kEntryCount);
  if (type == kParameterPage) {
    header_ = header;
    SetRawSize();
    std::memcpy(Data(), area.data(), area.size());
  } else {
    if (static_cast<int64_t>(count) * MinEntryLength(format_, type) > format_.Usable()) file_.RaiseBuffersCorrupt();
    // Entries are unpacked into a scratch area first so that a damaged image changes nothing.
    const size_t size = static_cast<size_t>(count) * static_cast<size_t>(format_.EntrySlot());
    if (Size() == 0) {
      // An empty page (the usual load: a buffer just cleared for it) shows no entries whatever
      // its storage holds, so it unpacks in place: a damaged image leaves the size at 0 and the
      // header as it was.
      uint8_t* slots = Reserve(static_cast<int32_t>(size));
      if (!UnpackPageEntries(format_, type, count, area, slots)) file_.RaiseBuffersCorrupt();
      header_ = header;
      TakeFilled(static_cast<int32_t>(size));
    } else {
      std::vector<uint8_t>& slots = file_.UnpackArea();
      if (slots.size() < size) slots.resize(size);
      if (!UnpackPageEntries(format_, type, count, area, slots.data())) file_.RaiseBuffersCorrupt();
      header_ = header;
      SetSize(static_cast<int32_t>(size));
      if (size > 0) std::memcpy(Data(), slots.data(), size);
    }
  }
  if (Compressed()) {
    CalcEncodedSize();
  } else {
    SetEncodedSize(0);
  }
  SetDirty(false);
}

void TPage::SaveImage(std::span<uint8_t> disk_image) {
  const int32_t page_size = file_.GetDiskBufferSize();
  if (disk_image.size() < static_cast<size_t>(page_size) || page_size <= static_cast<int32_t>(page_header::kSize)) {
    file_.RaiseBuffersCorrupt();
  }
  // The entries are packed straight into the image; only the bytes after them are cleared.
  const std::span<uint8_t> area(disk_image.data() + page_header::kSize,
                                static_cast<size_t>(page_size) - page_header::kSize);
  size_t used = 0;
  if (GetPageType() == kParameterPage) {
    used = std::min<size_t>(area.size(), static_cast<size_t>(Size()));
    std::memcpy(area.data(), Data(), used);
  } else {
    used = PackPageEntries(format_, GetPageType(), GetKeyCount(), Data(), area);
    // An overfull page would spill into the next one: that is a fault of the tree, not of the disk.
    if (used > area.size()) file_.RaiseBuffersCorrupt();
    bytes::PutU16(header_, page_header::kEncodedSize, Compressed() ? static_cast<uint16_t>(used) : 0);
  }
  std::memset(area.data() + used, 0, area.size() - used);
  std::memcpy(disk_image.data(), header_.data(), header_.size());
  if (const BufferCipher* cipher = file_.TableCipher())
    cipher->Encipher(disk_image.data(), static_cast<size_t>(page_size));
  SetDirty(false);
}

void TPage::SetPageType(uint8_t type) {
  if (header_[page_header::kType] == type) return;
  header_[page_header::kType] = type;
  SetDirty(true);
}

void TPage::SetKeyCount(int32_t count) {
  count = std::clamp(count, 0, 65535);
  SetSize(count * format_.EntrySlot());
  bytes::PutU16(header_, page_header::kEntryCount, static_cast<uint16_t>(count));
  SetDirty(true);
}

void TPage::SetPriorPage(int32_t page) {
  if (GetPriorPage() == page) return;
  bytes::PutI32(header_, page_header::kPriorPage, page);
  SetDirty(true);
}

void TPage::SetNextPage(int32_t page) {
  if (GetNextPage() == page) return;
  bytes::PutI32(header_, page_header::kNextPage, page);
  SetDirty(true);
}

void TPage::SetEncodedSize(int32_t size) {
  bytes::PutU16(header_, page_header::kEncodedSize, static_cast<uint16_t>(std::clamp(size, 0, 65535)));
  encoded_size_ = size;
}

void TPage::SetRawSize() { SetSize(file_.GetMemoryBufferSize()); }

void TPage::RaiseEntryDamaged() const {
  file_.RaiseBuffersCorrupt();
  std::terminate();  // the file's RaiseBuffersCorrupt must throw
}

const uint8_t* TPage::GetEntryKey(int32_t n) const {
  CheckEntry(n);
  return Slot(n);
}

void TPage::SetEntryKey(int32_t n, const uint8_t* key) {
  CheckEntry(n);
  std::memcpy(Slot(n), key, format_.key_length);
  SetDirty(true);
}

int32_t TPage::GetEntryRef(int32_t n) const {
  if (GetKeyCount() == 0) return 0;
  CheckEntry(n);
  return bytes::GetI32({Slot(n), static_cast<size_t>(format_.EntrySlot())}, format_.key_length + kRefOffset);
}

void TPage::SetEntryRef(int32_t n, int32_t value) {
  if (GetKeyCount() == 0) return;
  CheckEntry(n);
  bytes::PutI32({Slot(n), static_cast<size_t>(format_.EntrySlot())}, format_.key_length + kRefOffset, value);
  SetDirty(true);
}

int32_t TPage::GetEntryRecordCount(int32_t n) const {
  if (GetKeyCount() == 0) return 0;
  if (IsLeaf()) return 1;
  CheckEntry(n);
  return bytes::GetI32({Slot(n), static_cast<size_t>(format_.EntrySlot())}, format_.key_length + kCountOffset);
}

void TPage::SetEntryRecordCount(int32_t n, int32_t count) {
  if (!IsBranch() || format_.no_key_statistics || GetKeyCount() == 0) return;
  CheckEntry(n);
  bytes::PutI32({Slot(n), static_cast<size_t>(format_.EntrySlot())}, format_.key_length + kCountOffset, count);
  SetDirty(true);
}

void TPage::IncEntryRecordCount(int32_t n) {
  // Every insertion counts itself in each branch above its leaf: one check and one slot.
  if (!IsBranch() || format_.no_key_statistics || GetKeyCount() == 0) return;
  CheckEntry(n);
  const std::span<uint8_t> slot(Slot(n), static_cast<size_t>(format_.EntrySlot()));
  const size_t at = format_.key_length + kCountOffset;
  bytes::PutI32(slot, at, bytes::GetI32(slot, at) + 1);
  SetDirty(true);
}

void TPage::DecEntryRecordCount(int32_t n) {
  if (!IsBranch() || format_.no_key_statistics || GetKeyCount() == 0) return;
  SetEntryRecordCount(n, GetEntryRecordCount(n) - 1);
}

uint8_t TPage::GetEntryD(int32_t n) const {
  CheckEntry(n);
  return Slot(n)[format_.key_length + kDOffset];
}

uint8_t TPage::GetEntryT(int32_t n) const {
  CheckEntry(n);
  return Slot(n)[format_.key_length + kTOffset];
}

int32_t TPage::GetRecordCount() const {
  if (IsLeaf()) return GetKeyCount();
  return CountRecordsBefore(GetKeyCount() + 1);
}

int32_t TPage::CountRecordsBefore(int32_t n) const {
  if (IsLeaf()) return n - 1;
  const int32_t last = std::min(n - 1, GetKeyCount());
  if (last <= 0) return 0;
  // Entry 'last' is checked once for all before it; the counts are then read straight off the slots
  // (the sum runs on every search that works out a position).
  CheckEntry(last);
  const size_t slot = static_cast<size_t>(format_.EntrySlot());
  const uint8_t* count = Data() + format_.key_length + kCountOffset;
  int32_t total = 0;
  for (int32_t i = 0; i < last; ++i, count += slot) total += bytes::GetI32({count, 4}, 0);
  return total;
}

int32_t TPage::InsertEntry(const uint8_t* key, int32_t position) {
  uint8_t* at = OpenSlots(position, 1);
  // The key fills the front of the slot; only the bytes behind it start at zero.
  const auto key_length = static_cast<size_t>(format_.key_length);
  std::memcpy(at, key, key_length);
  std::memset(at + key_length, 0, static_cast<size_t>(format_.EntrySlot()) - key_length);
  return position + 1;
}

uint8_t* TPage::OpenSlots(int32_t after, int32_t count) {
  const int32_t before = GetKeyCount();
  if (after < 0 || after > before || count < 0 || count > 65535 - before) file_.RaiseBuffersCorrupt();
  const size_t slot = static_cast<size_t>(format_.EntrySlot());
  // The room is written by the caller at once: zero-filling it first would only be overwritten.
  if (Size() == before * format_.EntrySlot()) GrowUnfilled((before + count) * format_.EntrySlot());
  SetKeyCount(before + count);
  uint8_t* at = Slot(after + 1);
  std::memmove(at + static_cast<size_t>(count) * slot, at, static_cast<size_t>(before - after) * slot);
  SetDirty(true);
  return at;
}

void TPage::DeleteEntry(int32_t& n) {
  CheckEntry(n);
  const int32_t count = GetKeyCount();
  const size_t slot = static_cast<size_t>(format_.EntrySlot());
  std::memmove(Slot(n), Slot(n) + slot, static_cast<size_t>(count - n) * slot);
  SetKeyCount(count - 1);
  if (n > count - 1) n = count - 1;
}

int32_t TPage::EntryLength(int32_t n) const { return EncodedEntryLength(format_, GetEntryD(n), GetEntryT(n)); }

void TPage::ComputeEntryCounts(int32_t n) {
  uint8_t d = 0;
  uint8_t t = 0;
  ComputeCompressionCounts(format_, Slot(n), n > 1 ? Slot(n - 1) : nullptr, d, t);
  Slot(n)[format_.key_length + kDOffset] = d;
  Slot(n)[format_.key_length + kTOffset] = t;
}

void TPage::AdjustCompression(int32_t n, bool inserted) {
  if (!Compressed()) {
    SetEncodedSize(0);
    return;
  }
  CheckEntry(n);
  const bool leading = UsesLeading(format_.compression);
  const int32_t count = GetKeyCount();
  int32_t size = encoded_size_;
  if (inserted) {
    ComputeEntryCounts(n);
    size += EntryLength(n);
    if (leading && n < count) {
      size -= EntryLength(n + 1);
      ComputeEntryCounts(n + 1);
      size += EntryLength(n + 1);
    }
  } else {
    size -= EntryLength(n);
    if (leading && n < count) {
      size -= EntryLength(n + 1);
      uint8_t d = 0;
      uint8_t t = 0;
      ComputeCompressionCounts(format_, Slot(n + 1), n > 1 ? Slot(n - 1) : nullptr, d, t);
      Slot(n + 1)[format_.key_length + kDOffset] = d;
      Slot(n + 1)[format_.key_length + kTOffset] = t;
      size += EntryLength(n + 1);
    }
  }
  SetEncodedSize(size);
  SetDirty(true);
}

void TPage::CalcEncodedSize() {
  if (!Compressed()) {
    SetEncodedSize(0);
    return;
  }
  int32_t size = 0;
  for (int32_t n = 1; n <= GetKeyCount(); ++n) {
    ComputeEntryCounts(n);
    size += EntryLength(n);
  }
  SetEncodedSize(size);
}

int32_t TPage::GetMaxKeyCount() const {
  const int32_t usable = format_.Usable();
  const int32_t k = format_.key_length;
  if (IsBranch()) return usable / (k + (format_.no_key_statistics ? 4 : 8));
  return usable / (k + 4);
}

bool TPage::IsOverfull() const {
  if (Compressed()) return encoded_size_ > format_.Usable();
  return GetKeyCount() > GetMaxKeyCount();
}

}  // namespace cairn
