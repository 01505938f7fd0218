// The base of the three files of a table (data, index, BLOB): the header bookkeeping they share,
// kept in one place.
//
// Header protocol, the same for every kind (layout of the shared items in table_header.h):
//  - ReadHeader reads the 512 bytes at 0 (a short read raises 9217), deciphers them when the kind's
//    header is enciphered (index and BLOB files) and the table is encrypted, and clears the
//    header-dirty byte.
//  - MarkHeaderDirty moves the change count on, sets the dirty byte and the table's header-written
//    flag. WriteHeader, when forced or dirty, moves the change count on, stamps what the kind adds
//    (the data file's last update), writes the image (an enciphered copy where the kind's header is
//    enciphered; the memory image stays plain) and clears the dirty byte.
//  - A flush writes the header, the kind's descriptors when dirty and the dirty buffers;
//    CollectFlush names those ranges before any of them is written, for the journal, with the
//    header's image as the file holds it where the cache keeps disk images: taken by ReadHeader and
//    WriteHeader, dropped by TakeHeaderImage (its caller writes the header elsewhere), by
//    LoadHeaderImage and by ForgetDiskImages.
//  - HeaderChanged re-reads the header and compares change counts. Other processes see a change
//    only by the count differing, so it never goes back: past 0xFFFFFFFF it goes on at 1, and
//    EmptyFile moves it on as well.
//  - Open checks version (12035 for 0..5, else 12036), signature (configured or built-in, else
//    12036) and the free-list numbers (8961) before the kind reads anything else; any failure
//    closes the file again. The open of a repair or verification first mends in memory what the
//    kind can derive (MendHeaderBeforeChecks), so that damage there reaches the header check,
//    which reports it, instead of refusing the table; version and signature are never mended.
// Free lists: the first free number heads a chain linked through the free buffers themselves. A
// page or block is taken from the head when there is one, else made anew at the end
// (AllocateBuffer); the head is read afresh after every refused read. A free buffer is known by
// its own header (the kind says how), so a list that runs into a buffer in use is refused before
// it hands that buffer out: at the head by the validating open (CheckFreeHead, one read of the
// head), further down by allocation (a look at the buffer it reads anyway).
//
// Errors: everything raises the engine error through the table (RaiseError); nothing returns one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/formats/table_header.h"

namespace cairn {

// The three files of a table.
enum class FileKind : uint8_t { kData, kIndex, kBlob };

// Whether a kind's header is enciphered with the table (index and BLOB) or always plain (data).
enum class HeaderCipher : uint8_t { kPlain, kTable };

// A cache capacity in buffers: as many as max_bytes hold with each buffer's object overhead, at
// most max_count, at least 1. Computed in 64 bits, so no buffer size can overflow it.
int32_t MaxCachedBuffers(int32_t max_bytes, int32_t max_count, int32_t buffer_size, size_t object_size);

template <class HeaderType>
class TableFile : public TBufferedFile {
 public:
  // Opens over the file: reads and checks the header, then the kind's own part (OpenContents),
  // then sizes the cache.
  void Open(std::unique_ptr<BlockFile> file) override;
  // Starts a fresh file: version 6, the configured signature, next number 1, no free buffer, the
  // kind's own part (StartContents); header dirty.
  void CreateFile(std::unique_ptr<BlockFile> file) override;
  // One more buffer must keep the file within the engine's size limit and its numbers within 31
  // bits (9479).
  void CheckCanGrow() override;
  void IncBufferCount() final;
  int32_t GetBufferCount() const final { return header_.NextNumber() - 1; }
  uint32_t GetChangeCount() const final { return header_.ChangeCount(); }
  void ReadHeader() final;
  bool WriteHeader(bool force) final;
  void MarkHeaderDirty() final;
  bool HeaderChanged() final;
  // Next number 1, no free buffer; the change count moves on; header dirty.
  void ResetToEmpty() override;
  // The image a header write puts on the disk now: the change count moved on, the kind's stamps,
  // enciphered where the kind's header is. The header then counts as written (for a change whose
  // journal writes it).
  TableHeader::Image TakeHeaderImage();

  // The header, the descriptors when dirty, then the dirty runs.
  FlushPlan CollectFlush() const override;
  bool HasDirty() const override { return header_.Dirty() || descriptors_dirty_ || TBufferedFile::HasDirty(); }
  DirtyState SaveDirtyState() const override;
  void RestoreDirtyState(const DirtyState& state) override;
  bool DescriptorsDirty() const { return descriptors_dirty_; }

  // A new file that replaces another continues the other's change count (it only moves on).
  void ContinueChangeCount(uint32_t count) {
    if (count > header_.ChangeCount()) header_.SetChangeCount(count);
  }

  // The table cipher when the table is encrypted, else nothing (10498 when its key is unknown).
  const BufferCipher* TableCipher() const;
  // A copy of the 512-byte header image.
  TableHeader::Image HeaderCopy() const { return header_.Bytes(); }
  // Puts back an image HeaderCopy took, its dirty flag included: a record write that fails gives
  // its header changes back.
  void RestoreHeaderCopy(const TableHeader::Image& image) { header_.Bytes() = image; }
  const HeaderType& Header() const { return header_; }

 protected:
  TableFile(BufferedTable& table, HeaderCipher header_cipher) : TBufferedFile(table), header_cipher_(header_cipher) {}

  // Whether the table's contents are enciphered (the data header says).
  virtual bool TableEncrypted() const = 0;
  // The kind's part of Open, after the shared header checks: its own checks and reads.
  virtual void OpenContents() = 0;
  // Before the shared header checks: the kind mends the header items it can derive when its
  // table is opened for a repair or verification (in memory only; the header check then reports
  // each one, and a repair writes it). By default nothing.
  virtual void MendHeaderBeforeChecks() {}
  // For such an open: when the free-list numbers would refuse it, the next number follows the
  // buffers the file holds and a head that then names none of them becomes 0, each noted in
  // mended_ with its line.
  void MendFreeListNumbers(int64_t buffers_held, std::string_view count_line, std::string_view head_line);
  // Gives each line the open mended to note (a repair adds ", error fixed") and forgets them.
  template <class Note>
  void ReportMended(Note note, bool verify_only) {
    for (const std::string& line : mended_) note(verify_only ? line : line + ", error fixed");
    mended_.clear();
  }
  // The kind's part of CreateFile, after the shared header items are set.
  virtual void StartContents() = 0;
  // Items a header write stamps besides the change count.
  virtual void StampHeader() {}
  // Where the kind keeps descriptors after the header (written when descriptors_dirty_ is set);
  // empty for a kind without them.
  virtual ByteRange DescriptorArea() const { return {}; }

  // Takes a header image that did not come from this file (a server's reply) as the header, not
  // dirty; 8961 when it is not one header long.
  void LoadHeaderImage(std::span<const uint8_t> image);
  // The free-list head and the next number against each other (8961).
  void CheckFreeListNumbers() const;
  // The buffers the file holds, a part of one counted whole (8961 for a buffer size below 1).
  int64_t BuffersInFile() const;
  // 8961 when the file holds a buffer, or part of one, at or past the next number: the next
  // allocation would overwrite it.
  void CheckFileWithinNextNumber() const;
  // The head of the free list, when there is one, must be a buffer the file holds whose image
  // is_free (its bytes as the file holds them, deciphered) calls free (8961): a head in use would
  // hand a live page or block to the next allocation. One read, straight from the file, for the
  // checks of an open, before anything is cached.
  void CheckFreeHead(bool (*is_free)(std::span<const uint8_t> image));
  // Buffer `number`'s image as the file holds it, deciphered: read straight from the file, past
  // the cache (nothing is cached, and no read is refused). Nothing when the file does not hold the
  // buffer whole.
  std::optional<std::vector<uint8_t>> ImageInFile(int32_t number);
  // 0 (none) or the number of a buffer the file has.
  bool ValidLink(int32_t number) const { return number == 0 || (number >= 1 && number <= GetBufferCount()); }
  // The head of the free list when there is one, else the next number.
  int32_t NextFree() const { return header_.FirstFree() != 0 ? header_.FirstFree() : header_.NextNumber(); }
  // Header dirty only when the head changes.
  void SetFreeHead(int32_t number);

  // A buffer for a new page or block, cleared with clear_kind, pinned and dirty: the head of the
  // free list when there is one, or else a new buffer at the end. free_link(buffer) gives the
  // head's link to the next free buffer, or -1 when the head is not free at all; the head moves on
  // to that link, which must be 0 or a buffer of the file. A head that is not free, or whose link
  // is no buffer, is damage: the corruption error, and nothing changed (the head was only read).
  // A refused read means another process changed the file and the table has re-read its headers,
  // so the head taken before may be in use by now: the free-list state is read afresh for every
  // attempt.
  template <class Kind, class FreeLink>
  Pinned<Kind> AllocateBuffer(uint8_t clear_kind, FreeLink free_link) {
    for (;;) {
      const int32_t number = NextFree();
      const bool from_free_list = header_.FirstFree() != 0;
      Pinned<Kind> buffer = PinnedAs<Kind>(GetBuffer(number, {}, clear_kind));
      if (!buffer) continue;
      if (from_free_list) {
        const int32_t next = free_link(*buffer);
        if (next == number || !ValidLink(next)) RaiseBuffersCorrupt();
        SetFreeHead(next);
      }
      buffer->Clear(clear_kind);
      buffer->SetDirty(true);
      return buffer;
    }
  }

  HeaderType header_;
  bool descriptors_dirty_ = false;
  // The findings of the last mending open, each a whole-file line without its suffix.
  std::vector<std::string> mended_;

 private:
  HeaderCipher header_cipher_;
};

}  // namespace cairn
