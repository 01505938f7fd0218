// Pages of a buffered file for reading: the images of runs of its small buffers (records), a page
// of about 4 KiB each, as one read brings them in.
//
// A file of small buffers cached one buffer at a time pays for a buffer object, a recency link and
// an index entry per record it reads, and holds a record's bytes beside a buffer object of about
// twice their size. Read through pages, a batch of reads fills a few page buffers instead, and a
// reader copies each record out of its page. A page is worth its bytes only where the batch wants
// enough of its records: the data file reads scattered records one buffer each still
// (TDataFile::ReadRecordImage), so that a batch never takes more of the cache than its records.
//
// Page p (from 1) holds source buffers (p - 1) x k + 1 .. p x k, k = PerPage(): as many source
// buffers as fit in kPageBytes, at least two (a source whose buffers are larger has no pages).
// A page lies in the file where its first buffer lies and is k source buffers long; the last page
// of a file often holds fewer (Held).
//
// What must stay true:
//  - A page never changes the file and is never dirty: writers go through the source's own cache.
//  - For every source buffer n the source does not cache, a page that holds n (Image) holds what
//    the file holds for n, as its memory image. A page is read from the file; while the source
//    caches a buffer the page's copy of it may be older, and the source's copy is the one a
//    reader takes (Source); the source hands its copy over when it leaves clean (Refresh), which
//    is what the file holds then. Whatever the source drops without handing over, or learns was
//    changed behind it (another process, a journal played back), drops every page (Clear).
//  - The pages share the source table's cache bytes (they join its CacheBudget): a page and a
//    record compete for them by recency; the pages bring almost none of their own.
//  - The number of source buffers a page holds is fixed when it is read, never past the source's
//    count then; buffers appended later are read through the source until the page is read again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/cache/buffer.h"

namespace cairn {

class BufferPages;

// One page: the memory images of the source buffers it holds, one after another.
class TBufferPage : public TBuffer {
 public:
  TBufferPage(BufferPages& pages, std::span<uint8_t> storage);

  void Clear(uint8_t kind) override;
  // Takes the buffers the image holds in full (a short image at the end of the file holds fewer),
  // each turned into its memory image by the source (DecodeImage).
  void LoadImage(std::span<uint8_t> disk_image) override;
  // Source buffers held, from the page's first.
  int32_t Held() const { return held_; }

 private:
  friend class BufferPages;
  BufferPages& Pages() const;
  int32_t held_ = 0;
};

class BufferPages : public TBufferedFile {
 public:
  static constexpr int32_t kPageBytes = 4096;

  // Over the source's table. Inactive until Start.
  explicit BufferPages(TBufferedFile& source);
  ~BufferPages() override;

  // Fits the pages to the source as it is now (its buffer size and file; the cache starts empty).
  // A source without pages (buffers too large, or not open) leaves them inactive.
  void Start();
  // Drops every page and leaves the table's cache bytes; inactive afterwards.
  void Stop();
  bool Active() const { return per_page_ > 0; }
  // The source buffer size and header size the pages were last fitted to, active or not (0 after
  // Stop).
  int32_t FittedBufferSize() const { return buffer_size_; }
  int64_t FittedHeaderSize() const { return header_size_; }
  int32_t PerPage() const { return per_page_; }
  int32_t PageOf(int32_t number) const { return (number - 1) / per_page_ + 1; }

  // The memory image of source buffer number when a cached page holds it (the page becomes the
  // most recent), else nothing. Valid until the next call into either cache.
  const uint8_t* Image(int32_t number);
  // The images of the cached page that holds source buffer number (the page becomes the most
  // recent): the source buffers it holds, one after another from number first; empty when no
  // cached page holds number. Valid until the next call into either cache.
  std::span<const uint8_t> PageImages(int32_t number, int32_t& first);
  // Whether a cached page holds source buffer number; changes no order.
  bool Holds(int32_t number) const;
  // Reads the page of source buffer number with the pages the read-ahead reaches (source numbers,
  // turned into their pages), and returns the buffer's image as Image does: nothing when the page
  // read does not hold it (past the end of the file). changed is set, and nothing is read, when
  // the table was changed by another process (the caller starts over).
  const uint8_t* Read(int32_t number, const ReadAhead& read_ahead, bool& changed);
  // The source's buffer is leaving its cache clean: a cached page that holds it takes its image.
  void Refresh(const TBuffer& buffer);

  // --- the file kind ---
  std::unique_ptr<TBuffer> NewBuffer() override;
  TBuffer* MakeBufferAt(void* object, std::span<uint8_t> storage) override;
  size_t BufferObjectSize() const override { return sizeof(TBufferPage); }
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  // Pages are only read; asking for one past the end is damage.
  void CheckCanGrow() override { source_.RaiseBuffersCorrupt(); }
  void IncBufferCount() override {}
  // One page of its own: the pages live on the bytes the source's table shares.
  int32_t GetMaxBufferCount() const override { return 1; }
  int32_t GetReadAheadLimit() const override;
  int32_t GetDiskBufferSize() const override { return per_page_ * buffer_size_; }
  int32_t GetMemoryBufferSize() const override { return per_page_ * buffer_size_; }
  int64_t GetHeaderSize() const override { return source_.GetHeaderSize(); }
  int32_t GetBufferCount() const override;
  uint32_t GetChangeCount() const override { return source_.GetChangeCount(); }
  int32_t GetMRUScanDepth() const override { return 4; }
  int32_t GetGrowthStep() const override { return 4; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderDirty() override {}
  void ValidateHeader() override {}
  bool VerifyRepairHeader(const HeaderLog&, bool) override { return true; }
  bool HeaderChanged() override { return false; }
  bool KeepsImages() const override { return false; }
  bool AcceptsShortBuffers() const override { return true; }

  TBufferedFile& Source() const { return source_; }

 private:
  // Where source buffer number lies in the page, or nothing when the page does not hold it.
  uint8_t* ImageIn(TBufferPage& page, int32_t number) const;
  TBufferedFile& source_;
  int64_t header_size_ = 0;
  int32_t buffer_size_ = 0;
  int32_t per_page_ = 0;
  // The pages a read-ahead names, kept for their capacity.
  std::vector<int32_t> following_;
};

}  // namespace cairn
