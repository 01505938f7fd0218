// Pages of a buffered file for reading: geometry, lookups, reads and the source's hand-overs.
#include "engine/core/cache/buffer_pages.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <span>

#include "platform/os/read_batch.h"

namespace cairn {

namespace {

// The pages read the source's own file: a view that never writes.
class SourceBlockFile : public BlockFile {
 public:
  explicit SourceBlockFile(TBufferedFile& source) : source_(source) {}
  size_t ReadAt(int64_t offset, uint8_t* destination, size_t count) override {
    return source_.File().ReadAt(offset, destination, count);
  }
  // A read of several pages goes to the source's file as the one batch it is.
  void ReadPiecesAt(std::span<platform::ReadPiece> pieces) override { source_.File().ReadPiecesAt(pieces); }
  void WriteAt(int64_t, const uint8_t*, size_t) override { source_.RaiseBuffersCorrupt(); }
  void Truncate(int64_t) override { source_.RaiseBuffersCorrupt(); }
  int64_t Size() override { return source_.File().Size(); }
  void Sync() override {}

 private:
  TBufferedFile& source_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBufferPage

// LoadImage sets what the page holds and copies all of it: a page taken only to be loaded needs no
// clearing first.
TBufferPage::TBufferPage(BufferPages& pages, std::span<uint8_t> storage) : TBuffer(pages, storage) {
  load_rewrites_all_ = true;
}

BufferPages& TBufferPage::Pages() const { return static_cast<BufferPages&>(Owner()); }

void TBufferPage::Clear(uint8_t kind) {
  held_ = 0;
  SetSize(Pages().GetMemoryBufferSize());
  TBuffer::Clear(kind);
}

void TBufferPage::LoadImage(std::span<uint8_t> disk_image) {
  const BufferPages& pages = Pages();
  const int32_t size = pages.FittedBufferSize();
  SetSize(pages.GetMemoryBufferSize());
  const int32_t first = (BufferNumber() - 1) * pages.PerPage() + 1;
  // Whole source buffers only, and none the source does not count (bytes past its count are not
  // records yet, or no longer).
  const auto whole = static_cast<int32_t>(std::min<size_t>(disk_image.size(), static_cast<size_t>(Size())) /
                                          static_cast<size_t>(size));
  held_ = std::clamp(pages.Source().GetBufferCount() - first + 1, 0, whole);
  for (int32_t i = 0; i < held_; ++i) {
    std::span<uint8_t> image = disk_image.subspan(static_cast<size_t>(i) * size, static_cast<size_t>(size));
    pages.Source().DecodeImage(image);
  }
  std::memcpy(Data(), disk_image.data(), static_cast<size_t>(held_) * static_cast<size_t>(size));
  SetDirty(false);
}

// ---------------------------------------------------------------------------------------------
// BufferPages

BufferPages::BufferPages(TBufferedFile& source) : TBufferedFile(source.Table()), source_(source) {}

BufferPages::~BufferPages() = default;

void BufferPages::Start() {
  Stop();
  if (!source_.IsOpen()) return;
  const int32_t size = source_.GetDiskBufferSize();
  // Fitted even where there are no pages, so that the source asks again only when it changes.
  buffer_size_ = size;
  header_size_ = source_.GetHeaderSize();
  if (size <= 0 || size != source_.GetMemoryBufferSize() || size > kPageBytes / 2) return;
  per_page_ = kPageBytes / size;
  Open(std::make_unique<SourceBlockFile>(source_));
  AfterOpen();
}

void BufferPages::Stop() {
  if (IsOpen()) Close();
  header_size_ = 0;
  buffer_size_ = 0;
  per_page_ = 0;
}

int32_t BufferPages::GetBufferCount() const {
  if (per_page_ <= 0) return 0;
  const int64_t count = source_.GetBufferCount();
  return static_cast<int32_t>((count + per_page_ - 1) / per_page_);
}

int32_t BufferPages::GetReadAheadLimit() const {
  // Half the bytes the source may cache, in pages: what the source would read ahead in records.
  if (per_page_ <= 0) return 1;
  const int64_t source_bytes = static_cast<int64_t>(std::max(source_.GetMaxBufferCount(), 1)) *
                               (static_cast<int64_t>(buffer_size_) + static_cast<int64_t>(sizeof(TBuffer)));
  const int64_t page_bytes = static_cast<int64_t>(GetMemoryBufferSize()) + static_cast<int64_t>(sizeof(TBufferPage));
  return static_cast<int32_t>(std::max<int64_t>(source_bytes / page_bytes / 2, 1));
}

std::unique_ptr<TBuffer> BufferPages::NewBuffer() {
  auto page = std::make_unique<TBufferPage>(*this, std::span<uint8_t>());
  return page;
}

TBuffer* BufferPages::MakeBufferAt(void* object, std::span<uint8_t> storage) {
  return new (object) TBufferPage(*this, storage);
}

void BufferPages::RaiseBuffersCorrupt() const {
  source_.RaiseBuffersCorrupt();
  std::terminate();  // the source's RaiseBuffersCorrupt must throw
}

uint8_t* BufferPages::ImageIn(TBufferPage& page, int32_t number) const {
  const int32_t slot = number - (page.BufferNumber() - 1) * per_page_ - 1;
  if (slot < 0 || slot >= page.Held()) return nullptr;
  return page.Data() + static_cast<size_t>(slot) * static_cast<size_t>(buffer_size_);
}

const uint8_t* BufferPages::Image(int32_t number) {
  if (per_page_ <= 0 || number <= 0) return nullptr;
  // No pin: nothing runs between this and the caller's copy that could reuse the page. A reader
  // asks only for records the source counts, so no page it names lies past the end.
  TBuffer* page = TouchCached(PageOf(number));
  return page ? ImageIn(static_cast<TBufferPage&>(*page), number) : nullptr;
}

std::span<const uint8_t> BufferPages::PageImages(int32_t number, int32_t& first) {
  if (per_page_ <= 0 || number <= 0) return {};
  // No pin, as for Image.
  TBuffer* cached = TouchCached(PageOf(number));
  if (cached == nullptr) return {};
  auto& page = static_cast<TBufferPage&>(*cached);
  first = (page.BufferNumber() - 1) * per_page_ + 1;
  if (number - first >= page.Held()) return {};
  return {page.Data(), static_cast<size_t>(page.Held()) * static_cast<size_t>(buffer_size_)};
}

bool BufferPages::Holds(int32_t number) const {
  if (per_page_ <= 0 || number <= 0) return false;
  TBuffer* page = FindCachedBuffer(PageOf(number));
  return page != nullptr && ImageIn(static_cast<TBufferPage&>(*page), number) != nullptr;
}

const uint8_t* BufferPages::Read(int32_t number, const ReadAhead& read_ahead, bool& changed) {
  changed = false;
  if (per_page_ <= 0 || number <= 0 || number > source_.GetBufferCount()) return nullptr;
  const int32_t page_number = PageOf(number);
  ReadAhead ahead;
  if (!read_ahead.following.empty()) {
    // The pages of the records the batch may read, then those of the records looked ahead at.
    following_.clear();
    size_t read = 0;
    int32_t last = page_number;
    for (size_t i = 0; i < read_ahead.following.size(); ++i) {
      const int32_t n = read_ahead.following[i];
      if (n <= 0) continue;
      const int32_t p = PageOf(n);
      if (p == last) continue;
      following_.push_back(p);
      last = p;
      if (i < read_ahead.read) read = following_.size();
    }
    ahead = ReadAhead::Following(following_, read);
  } else if (read_ahead.direction != ReadDirection::kNone) {
    // The records a count reaches, in the pages that hold them.
    const int32_t slot = (number - 1) % per_page_;
    const int64_t reach = read_ahead.direction == ReadDirection::kBackward
                              ? static_cast<int64_t>(read_ahead.count) - 1 - slot
                              : static_cast<int64_t>(read_ahead.count) - (per_page_ - slot);
    const int64_t pages = 1 + std::max<int64_t>((reach + per_page_ - 1) / per_page_, 0);
    ahead = {static_cast<int32_t>(std::min<int64_t>(pages, INT32_MAX)), read_ahead.direction};
  }
  Pinned<TBuffer> page = GetBuffer(page_number, ahead);
  if (!page) {
    changed = true;
    return nullptr;
  }
  return ImageIn(static_cast<TBufferPage&>(*page), number);
}

void BufferPages::Refresh(const TBuffer& buffer) {
  if (per_page_ <= 0 || buffer.Size() != buffer_size_) return;
  const int32_t number = buffer.BufferNumber();
  if (number <= 0 || number > source_.GetBufferCount()) return;
  TBuffer* page = FindCachedBuffer(PageOf(number));
  if (page == nullptr) return;
  if (uint8_t* image = ImageIn(*static_cast<TBufferPage*>(page), number)) {
    std::memcpy(image, buffer.Data(), static_cast<size_t>(buffer_size_));
  }
}

}  // namespace cairn
