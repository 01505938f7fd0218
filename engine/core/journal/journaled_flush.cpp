// The journaled flush (protocol in journaled_flush.h).
#include "engine/core/journal/journaled_flush.h"

#include <algorithm>

namespace cairn {

namespace {

// Ranges closer than this are read in one piece: one larger read costs less than two calls.
constexpr int64_t kReadGap = 4 * 1024;
// No single read of previous images is larger than this.
constexpr int64_t kMaxRead = 8 * 1024 * 1024;

}  // namespace

struct JournaledFlush::FileImage {
  JournaledFile file;
  int64_t length = 0;  // before the flush
  // The previous images, back to back in one area, in the order of their offsets.
  struct Image {
    int64_t offset;
    size_t start;
    size_t size;
  };
  std::vector<Image> images;
  std::vector<uint8_t> bytes;
  DirtyState dirty;

  void Add(int64_t offset, const uint8_t* data, size_t size) {
    images.push_back({offset, bytes.size(), size});
    bytes.insert(bytes.end(), data, data + size);
  }
  std::span<const uint8_t> Bytes(const Image& image) const { return {bytes.data() + image.start, image.size}; }
};

struct JournaledFlush::TableJournal {
  std::string name;
  std::vector<FileImage> files;
  uint32_t count_after_playback = 0;
  std::vector<uint8_t> bytes;  // the journal as written
  std::unique_ptr<JournalFile> file;
};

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
    const FlushPlan plan = file.cache->CollectFlush();
    image.dirty = plan.dirty;
    image.length = file.disk->Size();
    const int64_t header = file.cache->GetHeaderSize();
    const int64_t size = file.cache->GetDiskBufferSize();
    // Only bytes the file has can be overwritten; what lies past its end is cut off by the length.
    // A run of buffers takes the images the cache kept where it kept them all; the rest is read,
    // in few reads.
    std::vector<ByteRange> to_read;
    size_t next_kept = 0;  // plan.kept runs along the runs of buffers
    for (const ByteRange& range : plan.ranges) {
      const bool run = range.offset >= header && size > 0;
      const size_t buffers = run ? static_cast<size_t>(range.length / size) : 0;
      const size_t first_kept = next_kept;
      next_kept += buffers;
      if (range.offset >= image.length) continue;
      const bool all_kept = run && std::all_of(plan.kept.begin() + static_cast<std::ptrdiff_t>(first_kept),
                                               plan.kept.begin() + static_cast<std::ptrdiff_t>(next_kept),
                                               [&](const std::vector<uint8_t>* kept) {
                                                 return kept != nullptr && static_cast<int64_t>(kept->size()) == size;
                                               });
      if (!all_kept) {
        to_read.push_back(range);
        continue;
      }
      int64_t at = range.offset;
      for (size_t k = first_kept; k < next_kept && at < image.length; ++k, at += size) {
        image.Add(at, plan.kept[k]->data(), static_cast<size_t>(std::min(size, image.length - at)));
      }
    }
    size_t i = 0;
    std::vector<uint8_t> read;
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
      if (file.disk->ReadAt(start, read.data(), read.size()) != read.size()) {
        engine_.Errors().RaiseError(CAIRN_READERR, {.table = tableName});
      }
      for (size_t k = i; k < j; ++k) {
        const int64_t from = to_read[k].offset;
        const int64_t to = std::min(to_read[k].offset + to_read[k].length, image.length);
        if (to > from) image.Add(from, read.data() + (from - start), static_cast<size_t>(to - from));
      }
      i = j;
    }
    table->files.push_back(std::move(image));
  }
  tables_.push_back(std::move(table));
}

void JournaledFlush::Begin() {
  if (tables_.empty()) return;
  const bool with_master = tables_.size() > 1;
  const std::string master_name = with_master ? journal_names::NewMaster() : std::string();
  try {
    for (auto& table : tables_) {
      JournalBuilder builder(JournalKind::kUndo, JournalRandom(), master_name);
      size_t size = 0;
      for (const FileImage& file : table->files) {
        size += file.bytes.size() + file.images.size() * journal_layout::kImageHeaderSize;
      }
      builder.Reserve(size + 4'096);
      for (const FileImage& file : table->files) {
        for (const FileImage::Image& image : file.images)
          builder.AddImage(file.file.kind, image.offset, file.Bytes(image));
      }
      for (const FileImage& file : table->files) builder.AddLength(file.file.kind, file.length);
      builder.AddChangeCount(table->count_after_playback);
      builder.Close();
      table->bytes = builder.Bytes();
      table->file = std::make_unique<JournalFile>(engine_, folder_, journal_names::TableJournal(table->name));
      if (!table->file->Create()) {
        table->file.reset();
        engine_.Errors().MapLastOSError();
        engine_.Errors().RaiseFileError(CAIRN_WRITEERR, folder_ + journal_names::TableJournal(table->name));
      }
      table->file->Write(table->bytes, {.sync = options_.durable});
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
    }
    if (options_.durable) SyncJournalFolder(engine_, folder_);
  } catch (...) {
    // No table page was written: whatever was made of the journals goes.
    try {
      if (master_) master_->Invalidate(options_.durable);
      for (auto& table : tables_) {
        if (table->file) table->file->Invalidate(options_.durable);
      }
    } catch (...) {
    }
    master_.reset();
    for (auto& table : tables_) table->file.reset();
    ended_ = true;
    throw;
  }
  begun_ = true;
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
    // A child whose master is gone is committed: one left behind is removed by its next reader.
    for (auto& table : tables_) {
      try {
        table->file->Remove();
      } catch (...) {
      }
    }
  } else {
    tables_.front()->file->Invalidate(options_.durable);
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
    // A journal whose invalidation had begun is made whole again first: until the tables are
    // back, it must stay able to put them back.
    if (master_ && master_->IsOpen()) master_->Write(master_bytes_, {.sync = options_.durable});
    for (auto& table : tables_) {
      if (table->file && table->file->IsOpen()) table->file->Write(table->bytes, {.sync = options_.durable});
    }
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
      TableJournal& table = **it;
      for (FileImage& file : table.files) {
        BlockFile& disk = *file.file.disk;
        for (const FileImage::Image& image : file.images)
          disk.WriteAt(image.offset, file.Bytes(image).data(), image.size);
        disk.Truncate(file.length);
        // The images the cache kept are the flush's, no longer what the file holds.
        file.file.cache->ForgetDiskImages();
        if (file.file.kind == FileKind::kData) {
          const uint32_t count = table.count_after_playback;
          const uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                    static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
          disk.WriteAt(0, bytes, sizeof bytes);
        }
        if (options_.durable) disk.Sync();
      }
    }
    if (master_) master_->Invalidate(options_.durable);
    for (auto& table : tables_) table->file->Invalidate(options_.durable);
    ended_ = true;
  } catch (...) {
    // The journals stay on disk, closed: hot for whoever takes the tables' locks next.
    if (master_) master_->Close();
    for (auto& table : tables_) {
      if (table->file) table->file->Close();
    }
    ended_ = true;
    for (auto& table : tables_) {
      for (FileImage& file : table->files) file.file.cache->RestoreDirtyState(file.dirty);
    }
    return false;
  }
  for (auto& table : tables_) {
    for (FileImage& file : table->files) file.file.cache->RestoreDirtyState(file.dirty);
  }
  return true;
}

}  // namespace cairn
