// The full-text parameter pages: reading and writing the chain.
#include "engine/cursor/tables/text_index_params.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {

namespace {

// Room for 256 characters at one bit each. SetBytes indexes its buffer by character without a
// further check, so a larger character set needs a larger value here.
constexpr int32_t kSetBytes = 32;
constexpr uint8_t kTextIndexSlot = static_cast<uint8_t>(kFullTextIndex);
// Reads that find the table changed before one completes without a change count as damage.
constexpr int32_t kMaxReadRestarts = 10'000;

// Thrown by PageReader when a page cannot be had because the table changed, and caught in
// ReadTextIndexParams, which starts the read over.
struct TableChanged {};

std::vector<uint8_t> SetBytes(const TextIndexCharSet& set) {
  std::vector<uint8_t> bytes(kSetBytes, 0);
  for (size_t c = 0; c < set.size(); ++c) {
    // The lowest bit of a byte is its first character: character 65 is bit 1 of byte 8.
    if (set.test(c)) bytes[c / 8] = static_cast<uint8_t>(bytes[c / 8] | (1u << (c % 8)));
  }
  return bytes;
}

TextIndexCharSet SetOf(const std::vector<uint8_t>& bytes) {
  TextIndexCharSet set;
  // A stored set shorter than the character set leaves the remaining characters out, and surplus
  // bytes are ignored.
  for (size_t c = 0; c < set.size() && c / 8 < bytes.size(); ++c) {
    if ((bytes[c / 8] >> (c % 8)) & 1u) set.set(c);
  }
  return set;
}

// Reads the content item by item, one pinned page at a time.
class PageReader {
 public:
  PageReader(TIndexFile& file, int32_t first) : file_(file) { Enter(first); }

  int32_t ReadInt32() {
    uint8_t bytes[4];
    Read(bytes, 4);
    return bytes::GetI32(bytes, 0);
  }
  std::vector<uint8_t> ReadBytes(int32_t length) {
    // An item lies whole within one page, so a longer length can only be damage. The test also
    // stops a negative length before it becomes a huge size_t.
    if (length < 0 || length > Usable()) file_.RaiseBuffersCorrupt();
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    Read(bytes.data(), length);
    return bytes;
  }

 private:
  int32_t Usable() const { return page_->Size(); }
  void Enter(int32_t number) {
    page_.Release();
    // A sound chain visits no page twice, so entering more pages than the file has means a loop. A
    // next page of 0 fails here too, since Enter is called only while content is still expected.
    if (number <= 0 || number > file_.GetBufferCount() || ++visited_ > file_.GetBufferCount()) {
      file_.RaiseBuffersCorrupt();
    }
    page_ = file_.GetPage(number, kTextIndexSlot);
    if (!page_) throw TableChanged{};
    if (page_->GetPageType() != kParameterPage) file_.RaiseBuffersCorrupt();
    offset_ = 0;
  }
  void Read(uint8_t* target, int32_t length) {
    // Items are not split: when the rest of the page is too short, it is skipped. With 10 bytes
    // left, a set's 4-byte length stays here and its 32 bytes start the next page.
    // PageWriter::Write must break pages by the same rule.
    if (Usable() - offset_ < length) Enter(page_->GetNextPage());
    std::memcpy(target, page_->Data() + offset_, static_cast<size_t>(length));
    offset_ += length;
  }

  TIndexFile& file_;
  Pinned<TPage> page_;
  int32_t offset_ = 0;
  int32_t visited_ = 0;
};

// Writes the content item by item, growing the chain as it goes.
class PageWriter {
 public:
  explicit PageWriter(TIndexFile& file) : file_(file) {
    // An existing chain is overwritten from its first page. Only an index without one gets a new
    // page, whose number then becomes the root.
    const int32_t first = file_.GetDataRootPage(kFullTextIndex);
    if (first != 0) {
      Enter(file_.GetPage(first, kTextIndexSlot));
    } else {
      Enter(Allocate());
      file_.SetDataRootPage(kFullTextIndex, page_->BufferNumber());
    }
  }

  void WriteInt32(int32_t value) {
    uint8_t bytes[4];
    bytes::PutI32(bytes, 0, value);
    Write(bytes, 4);
  }
  void WriteBytes(const uint8_t* bytes, int32_t length) { Write(bytes, length); }
  int32_t Usable() const { return page_->Size(); }

 private:
  Pinned<TPage> Allocate() {
    Pinned<TPage> page = file_.AllocatePage(kTextIndexSlot);
    page->SetPageType(kParameterPage);
    page->SetRawSize();
    std::memset(page->Data(), 0, static_cast<size_t>(page->Size()));
    return page;
  }
  void Enter(Pinned<TPage> page) {
    if (!page) file_.RaiseBuffersCorrupt();
    if (page->GetPageType() != kParameterPage) file_.RaiseBuffersCorrupt();
    page_ = std::move(page);
    // Every page entered is about to be written, so it is marked here once, which also covers the
    // link Write may set on it later.
    page_->SetDirty(true);
    offset_ = 0;
  }
  void Write(const uint8_t* source, int32_t length) {
    if (Usable() - offset_ < length) {
      const int32_t next = page_->GetNextPage();
      if (next != 0) {
        Enter(file_.GetPage(next, kTextIndexSlot));
      } else {
        Pinned<TPage> added = Allocate();
        // The link must be set while page_ is still the old last page, because Enter replaces it.
        page_->SetNextPage(added->BufferNumber());
        Enter(std::move(added));
      }
    }
    std::memcpy(page_->Data() + offset_, source, static_cast<size_t>(length));
    offset_ += length;
  }

  TIndexFile& file_;
  Pinned<TPage> page_;
  int32_t offset_ = 0;
};

// The content is the stop word count, each word as length and bytes, then the space set and the
// include set, also as length and bytes. WriteTextIndexParams must keep this order, as nothing in
// the pages labels the items.
TextIndexParams ReadChain(TIndexFile& file, int32_t first, int32_t locale_id) {
  TextIndexParams params;
  params.stop_words.SetLocaleID(locale_id);
  PageReader reader(file, first);
  const int32_t count = reader.ReadInt32();
  if (count < 0) file.RaiseBuffersCorrupt();
  for (int32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> word = reader.ReadBytes(reader.ReadInt32());
    params.stop_words.Add(std::string(word.begin(), word.end()));
  }
  params.space_chars = SetOf(reader.ReadBytes(reader.ReadInt32()));
  params.include_chars = SetOf(reader.ReadBytes(reader.ReadInt32()));
  return params;
}

}  // namespace

TextIndexParams DefaultTextIndexParams(int32_t locale_id) {
  TextIndexParams params;
  params.stop_words.SetLocaleID(locale_id);
  for (const std::string& word : DefaultTextIndexStopWords()) params.stop_words.Add(word);
  params.space_chars = DefaultTextIndexSpaceSet();
  params.include_chars = DefaultTextIndexIncludeSet();
  return params;
}

TextIndexParams ReadTextIndexParams(TIndexFile& index_file, int32_t locale_id) {
  // Each attempt fetches the root page anew and builds fresh parameters, so nothing from a
  // broken-off read survives. Attempt 0 is the first read, so 10,000 restarts are allowed and the
  // failure after them raises.
  for (int32_t attempt = 0;; ++attempt) {
    const int32_t first = index_file.GetDataRootPage(kFullTextIndex);
    // A root of 0 means no parameters were ever stored for this index, which is no error.
    if (first == 0) return DefaultTextIndexParams(locale_id);
    try {
      return ReadChain(index_file, first, locale_id);
    } catch (const TableChanged&) {
      // The headers were read again and the cache dropped: read from the (new) first page.
      if (attempt >= kMaxReadRestarts) index_file.RaiseBuffersCorrupt();
    }
  }
}

// Pages of a longer earlier chain stay linked behind the last item; the reader stops by its counts
// and does not reach them.
void WriteTextIndexParams(TIndexFile& index_file, const TextIndexParams& params) {
  PageWriter writer(index_file);
  const int32_t usable = writer.Usable();
  writer.WriteInt32(params.stop_words.Count());
  for (const std::string& word : params.stop_words.Items()) {
    // A word must fit one page, the limit ReadBytes accepts. One cut to exactly the usable size
    // fills a page by itself, its length standing on the page before.
    const int32_t length = std::min(static_cast<int32_t>(word.size()), usable);
    writer.WriteInt32(length);
    writer.WriteBytes(reinterpret_cast<const uint8_t*>(word.data()), length);
  }
  for (const TextIndexCharSet* set : {&params.space_chars, &params.include_chars}) {
    const std::vector<uint8_t> bytes = SetBytes(*set);
    writer.WriteInt32(kSetBytes);
    writer.WriteBytes(bytes.data(), kSetBytes);
  }
}

}  // namespace cairn
