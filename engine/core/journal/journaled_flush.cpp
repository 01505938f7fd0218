// The journaled flush (protocol in journaled_flush.h).
#include "engine/core/journal/journaled_flush.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/core/formats/table_header.h"
#include "engine/core/journal/durable_journal_names.h"
#include "engine/core/journal/journal_playback.h"
#include "platform/os/os_error.h"

namespace cairn {

namespace {

// Ranges closer than this are read in one piece: one larger read costs less than two calls.
constexpr int64_t kReadGap = 4 * 1024;
// No single read of previous images is larger than this.
constexpr int64_t kMaxRead = 8 * 1024 * 1024;

// The writer holds the table's write lock, so no recoverer or remover of the journal runs; but
// between the open (or create) of the kept file and its share lock, a process that probes the file
// with an exclusive open of its own can hold it for an instant, and the open fails with a sharing
// violation (or, for a create, finds the name taken). The open is tried again; a journal that
// stays held (a live writer the table locks should have kept out) still fails it.
bool OpenJournal(JournalFile& file) {
  constexpr int kAttempts = 200;
  for (int attempt = 1;; ++attempt) {
    if (file.OpenOrCreate()) return true;
    const uint32_t error = platform::LastOSError();
    if (attempt == kAttempts || (error != platform::kErrorSharingViolation && error != platform::kErrorAlreadyExists)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    platform::SetLastOSError(error);
  }
}

// The changes between two images of a range, compared in blocks of this many bytes: a stretch of
// unchanged blocks between two changes costs more than an image's head.
constexpr size_t kCompareBlock = 32;

inline uint64_t LoadWord(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether two whole blocks differ, in word loads kept in registers: a library call per block costs
// more than the comparison, and a commit compares every block of every page it writes over a kept
// image.
inline bool BlocksDiffer(const uint8_t* a, const uint8_t* b) {
  static_assert(kCompareBlock == 4 * sizeof(uint64_t));
  return ((LoadWord(a) ^ LoadWord(b)) | (LoadWord(a + 8) ^ LoadWord(b + 8)) | (LoadWord(a + 16) ^ LoadWord(b + 16)) |
          (LoadWord(a + 24) ^ LoadWord(b + 24))) != 0;
}

// Calls add(offset, length) for each stretch of blocks in which before and after differ, in order,
// neighbouring blocks joined (the last block may be shorter).
template <class Add>
void ForEachChange(const uint8_t* before, const uint8_t* after, size_t size, Add add) {
  size_t start = 0;
  bool open = false;
  for (size_t at = 0; at < size; at += kCompareBlock) {
    const size_t length = std::min(kCompareBlock, size - at);
    const bool differs = length == kCompareBlock ? BlocksDiffer(before + at, after + at)
                                                 : std::memcmp(before + at, after + at, length) != 0;
    if (differs && !open) {
      start = at;
      open = true;
    } else if (!differs && open) {
      add(start, at - start);
      open = false;
    }
  }
  if (open) add(start, size - start);
}

}  // namespace

struct JournaledFlush::FileImage {
  JournaledFile file;
  int64_t length = 0;  // before the flush
  DirtyState dirty;
};

struct JournaledFlush::TableJournal {
  std::string name;
  std::vector<FileImage> files;
  uint32_t count_after_playback = 0;
  // The journal until it is written: the images the cache kept are referred to, not copied, and
  // so are those read from the files, kept in read_images.
  std::unique_ptr<JournalBuilder> builder;
  std::vector<std::unique_ptr<uint8_t[]>> read_images;
  std::unique_ptr<JournalFile> file;
  // The fixed header as written: ending zeroes it, and a playback after a failed end puts it back.
  std::vector<uint8_t> header;
};

namespace {

// The table's files for a playback of its journal: the files of the flush.
class FlushTarget : public JournalTarget {
 public:
  explicit FlushTarget(const std::vector<JournaledFile>& files) : files_(files) {}
  BlockFile* TableFile(FileKind kind, std::string_view /*createAs*/) override {
    for (const JournaledFile& file : files_) {
      if (file.kind == kind) return file.disk;
    }
    return nullptr;
  }

 private:
  std::vector<JournaledFile> files_;
};

}  // namespace

JournaledFlush::JournaledFlush(TDataEngine& engine, std::string folder, JournaledFlushOptions options)
    : engine_(engine), folder_(std::move(folder)), options_(options) {}

JournaledFlush::~JournaledFlush() = default;

void JournaledFlush::AddTable(std::string_view tableName, const std::vector<JournaledFile>& files,
                              uint32_t countAfterPlayback) {
  auto table = std::make_unique<TableJournal>();
  table->name = std::string(tableName);
  table->count_after_playback = countAfterPlayback;
  for (const JournaledFile& file : files) {
    FileImage image;
    image.file = file;
    table->files.push_back(std::move(image));
  }
  tables_.push_back(std::move(table));
}

void JournaledFlush::BuildJournal(TableJournal& table, const std::string& master) {
  std::vector<FlushPlan> plans;
  plans.reserve(table.files.size());
  // The images the flush writes over kept previous images, packed now: the journal keeps only the
  // bytes of a buffer that change, and the flush writes what was compared.
  std::vector<std::vector<const uint8_t*>> packed;
  packed.reserve(table.files.size());
  for (FileImage& image : table.files) {
    plans.push_back(image.file.cache->CollectFlush());
    image.dirty = std::move(plans.back().dirty);
    image.length = image.file.disk->Size();
    packed.push_back(image.file.cache->PackKept(plans.back()));
  }
  table.builder = std::make_unique<JournalBuilder>(JournalKind::kUndo, JournalRandom(), master);
  JournalBuilder& builder = *table.builder;
  size_t heads = 0;  // the journal's own bytes: about an image head per buffer or range
  for (const FlushPlan& plan : plans)
    heads += (plan.dirty.buffers.size() + plan.ranges.size()) * journal_layout::kImageHeaderSize;
  builder.Reserve(heads + 4'096);
  std::vector<ByteRange> to_read;
  std::vector<uint8_t> read;  // one read of neighbouring ranges, gaps included
  for (size_t f = 0; f < table.files.size(); ++f) {
    FileImage& image = table.files[f];
    const FlushPlan& plan = plans[f];
    const int64_t header = image.file.cache->GetHeaderSize();
    const int64_t size = image.file.cache->GetDiskBufferSize();
    // Only bytes the file has can be overwritten; what lies past its end is cut off by the length.
    // The header and a run of buffers take the images the cache kept where it kept them all (by
    // reference: nothing changes them before the journal is written); the rest is read, in few
    // reads.
    to_read.clear();
    size_t next_kept = 0;  // plan.kept runs along the runs of buffers
    for (const ByteRange& range : plan.ranges) {
      const bool run = range.offset >= header && size > 0;
      const size_t buffers = run ? static_cast<size_t>(range.length / size) : 0;
      const size_t first_kept = next_kept;
      next_kept += buffers;
      if (range.offset >= image.length) continue;
      const std::vector<uint8_t>* kept_header = plan.kept_header;
      if (range.offset == 0 && kept_header != nullptr && static_cast<int64_t>(kept_header->size()) == range.length &&
          range.length <= image.length) {
        builder.AddImageRef(image.file.kind, 0, *kept_header);
        continue;
      }
      bool all_kept = run;
      for (size_t k = first_kept; k < next_kept && all_kept; ++k) {
        all_kept = plan.Kept(k) != nullptr && static_cast<int64_t>(plan.Kept(k)->size()) == size;
      }
      if (!all_kept) {
        to_read.push_back(range);
        continue;
      }
      int64_t at = range.offset;
      for (size_t k = first_kept; k < next_kept && at < image.length; ++k, at += size) {
        const uint8_t* before = plan.Kept(k)->data();
        const auto length = static_cast<size_t>(std::min(size, image.length - at));
        const uint8_t* after = k < packed[f].size() ? packed[f][k] : nullptr;
        if (after == nullptr) {
          builder.AddImageRef(image.file.kind, at, std::span<const uint8_t>(before, length));
          continue;
        }
        ForEachChange(before, after, length, [&](size_t from, size_t count) {
          builder.AddImageRef(image.file.kind, at + static_cast<int64_t>(from),
                              std::span<const uint8_t>(before + from, count));
        });
      }
    }
    // The images read are copied out of the reads into one piece, exactly as large as they are.
    size_t needed = 0;
    for (const ByteRange& range : to_read) {
      if (range.offset < image.length)
        needed += static_cast<size_t>(std::min(range.length, image.length - range.offset));
    }
    uint8_t* images = nullptr;
    if (needed > 0) images = table.read_images.emplace_back(std::make_unique_for_overwrite<uint8_t[]>(needed)).get();
    size_t i = 0;
    while (i < to_read.size()) {
      const int64_t start = to_read[i].offset;
      int64_t end = std::min(to_read[i].offset + to_read[i].length, image.length);
      size_t j = i + 1;
      while (j < to_read.size() && to_read[j].offset < image.length && to_read[j].offset - end <= kReadGap &&
             std::min(to_read[j].offset + to_read[j].length, image.length) - start <= kMaxRead) {
        end = std::max(end, std::min(to_read[j].offset + to_read[j].length, image.length));
        ++j;
      }
      read.resize(static_cast<size_t>(end - start));
      if (image.file.disk->ReadAt(start, read.data(), read.size()) != read.size()) {
        engine_.Errors().RaiseError(CAIRN_READERR, {.table = table.name});
      }
      for (size_t k = i; k < j; ++k) {
        const int64_t from = to_read[k].offset;
        const int64_t to = std::min(to_read[k].offset + to_read[k].length, image.length);
        if (to > from) {
          const auto length = static_cast<size_t>(to - from);
          std::memcpy(images, read.data() + (from - start), length);
          builder.AddImageRef(image.file.kind, from, std::span<const uint8_t>(images, length));
          images += length;
        }
      }
      i = j;
    }
  }
  for (const FileImage& image : table.files) builder.AddLength(image.file.kind, image.length);
  builder.AddChangeCount(table.count_after_playback);
  builder.Close();
}

void JournaledFlush::Begin() {
  if (tables_.empty()) return;
  const bool with_master = tables_.size() > 1;
  const std::string master_name = with_master ? journal_names::NewMaster() : std::string();
  // Every journal is whole in memory before the first file is made: a read that fails leaves
  // nothing behind.
  try {
    for (auto& table : tables_) BuildJournal(*table, master_name);
  } catch (...) {
    DropPacked();
    throw;
  }
  try {
    bool new_names = false;
    for (auto& table : tables_) {
      table->file = std::make_unique<JournalFile>(engine_, folder_, journal_names::TableJournal(table->name));
      if (!OpenJournal(*table->file)) {
        table->file.reset();
        engine_.Errors().MapLastOSError();
        engine_.Errors().RaiseFileError(CAIRN_WRITEERR, folder_ + journal_names::TableJournal(table->name));
      }
      new_names = new_names || table->file->Created() ||
                  (options_.durable && !durable_journal_names::Known(table->file->Path()));
      const std::vector<std::span<const uint8_t>> pieces = table->builder->Pieces();
      table->header.assign(pieces.front().begin(), pieces.front().begin() + journal_layout::kFixedHeaderSize);
      table->file->Write(pieces, {.sync = options_.durable});
      table->builder.reset();  // a playback reads the journal back
      table->read_images.clear();
    }
    if (with_master) {
      JournalBuilder builder(JournalKind::kMaster, JournalRandom());
      for (const auto& table : tables_) builder.AddChild(table->file->Name());
      builder.Close();
      master_ = std::make_unique<JournalFile>(engine_, folder_, master_name);
      if (!master_->Create()) {
        master_.reset();
        engine_.Errors().MapLastOSError();
        engine_.Errors().RaiseFileError(CAIRN_WRITEERR, folder_ + master_name);
      }
      master_bytes_ = builder.Bytes();
      master_->Write(master_bytes_, {.sync = options_.durable});
      new_names = true;
    }
    // A kept journal file's name is on the disk since its first flush.
    if (options_.durable && new_names) {
      SyncJournalFolder(engine_, folder_);
      for (auto& table : tables_) durable_journal_names::Add(table->file->Path());
    }
  } catch (...) {
    // No table page was written: whatever was written of the journals is ended.
    DropPacked();
    try {
      if (master_) master_->Invalidate(options_.durable);
    } catch (...) {
    }
    for (auto& table : tables_) {
      try {
        if (table->file) table->file->End(options_.durable);
      } catch (...) {
      }
    }
    master_.reset();
    for (auto& table : tables_) table->file.reset();
    ended_ = true;
    throw;
  }
  begun_ = true;
}

void JournaledFlush::DropPacked() {
  for (auto& table : tables_) {
    for (FileImage& file : table->files) file.file.cache->DropPacked();
  }
}

void JournaledFlush::Commit() {
  if (!begun_ || ended_) return;
  if (options_.durable) {
    for (auto& table : tables_) {
      for (FileImage& file : table->files) file.file.disk->Sync();
    }
  }
  if (master_) {
    master_->Invalidate(options_.durable);  // the commit point of all tables at once
    ended_ = true;
    // A child whose master is gone is committed: one left live is ended by its next reader.
    for (auto& table : tables_) {
      try {
        table->file->End(false);
      } catch (...) {
        table->file->Close();
      }
    }
  } else {
    tables_.front()->file->End(options_.durable);  // the commit point
    ended_ = true;
  }
}

void JournaledFlush::Run(const std::function<void()>& write) {
  if (tables_.empty()) return;
  Begin();
  try {
    write();
    Commit();
  } catch (...) {
    left_hot_ = !PlayBack();
    throw;
  }
}

bool JournaledFlush::PlayBack() {
  if (!begun_ || ended_) return true;
  try {
    // A master whose end had begun is made whole again first: until the tables are back, it
    // must stay able to put them back.
    if (master_ && master_->IsOpen()) master_->Write(master_bytes_, {.sync = options_.durable});
    // The journals as written (an end that had begun zeroed the fixed header only; it goes back).
    std::vector<ParsedJournal> journals;
    for (auto& table : tables_) {
      if (!table->file->IsOpen() && !table->file->TakeOver()) {
        engine_.Errors().MapLastOSError();
        engine_.Errors().RaiseFileError(CAIRN_READERR, table->file->Path());
      }
      std::vector<uint8_t> bytes = table->file->ReadAll();
      if (bytes.size() >= table->header.size() &&
          !std::equal(table->header.begin(), table->header.end(), bytes.begin())) {
        std::copy(table->header.begin(), table->header.end(), bytes.begin());
        table->file->Write(table->header, {.sync = options_.durable});
      }
      journals.push_back(ParseJournal(bytes));
      if (!journals.back().complete) engine_.Errors().RaiseFileError(CAIRN_READERR, table->file->Path());
    }
    // The images the caches kept are the flush's: from the first write back on, they are not
    // what the files hold.
    for (auto& table : tables_) {
      for (FileImage& file : table->files) file.file.cache->ForgetDiskImages();
    }
    for (size_t i = tables_.size(); i-- > 0;) {
      std::vector<JournaledFile> files;
      for (const FileImage& file : tables_[i]->files) files.push_back(file.file);
      FlushTarget target(files);
      PlayJournal(engine_, folder_, journals[i], target, {.durable = options_.durable});
    }
    if (master_) master_->Invalidate(options_.durable);
    for (auto& table : tables_) table->file->End(options_.durable);
    ended_ = true;
  } catch (...) {
    // The journals stay on disk, closed: hot for whoever takes the tables' locks next.
    if (master_) master_->Close();
    for (auto& table : tables_) {
      if (table->file) table->file->Close();
    }
    ended_ = true;
    for (auto& table : tables_) {
      for (FileImage& file : table->files) {
        file.file.cache->ForgetDiskImages();
        file.file.cache->RestoreDirtyState(file.dirty);
      }
    }
    return false;
  }
  for (auto& table : tables_) {
    for (FileImage& file : table->files) file.file.cache->RestoreDirtyState(file.dirty);
  }
  return true;
}

}  // namespace cairn
