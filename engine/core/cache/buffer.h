// The per-file buffer cache of the table files.
//
// A buffered file is a fixed header area followed by numbered, equally sized buffers (records,
// index pages, BLOB blocks); buffer n lies at GetHeaderSize() + (n - 1) x GetDiskBufferSize().
// The cache keeps buffers in two orders at once: by number (for lookups and for writing runs of
// neighbours in one write) and by recency (for choosing what to reuse).
//
// What must stay true:
//  - A pinned buffer (held by the Pinned guard GetBuffer returns) is never reused, evicted or
//    reloaded. Only the guard unpins, when it goes out of scope or is released.
//  - A dirty buffer is never dropped. Writes are deferred until eviction or flush and coalesced into
//    one write per run of consecutive dirty buffers, the runs handed to the file a write area's
//    worth at a time as one batch (BlockFile::WritePiecesAt; a run longer than the area in pieces
//    of its size). When a batch fails its buffers stay dirty: no buffer is reported written that
//    is not on disk.
//  - The files of one table share their cache bytes (CacheBudget): a file takes a new buffer while
//    the shared total has room, else reuses the least recently used clean, unpinned buffer among
//    the least recent one of each other file and the least recent clean one of its own, so records
//    and index pages hold the bytes by need. A file grows past the total only where it has nothing
//    clean to reuse (a transaction), or where eviction may not write, its least recent buffer is
//    dirty and more than three quarters of its buffers are (a search would pass three dirty buffers
//    or more for each clean one); the trim after it gives back what is over the total.
//  - A buffer read for a use that seldom comes back soon (ReadAhead::enters_old: the pages of a key
//    deletion's walk to a random key) enters the recency list at the head of its old part, the
//    least recent eighth of the file's buffers, instead of at the most recent end, and moves to
//    the most recent end at its first use after the read: a page read for one change and not used
//    again leaves before the pages used over and over (a tree's branches, the leaves many keys
//    share), which a run of such reads would otherwise push out. A buffer entering the old part
//    takes the use time of the one it goes before, so the use times still fall along the list and
//    the files of a table compare their least recent buffers as before. Every other read enters at
//    the most recent end, and a file that never had such a read keeps no old part.
//  - The search for a clean buffer to reuse passes each dirty buffer once: a dirty buffer it
//    passes moves to the most recent end, where the searches that follow do not meet it until it
//    has aged again. So a batch that dirties thousands of buffers costs no walk per new one.
//  - Eviction writes only where the table allows it (BufferedTable::EvictionMayWrite: never in a
//    transaction, and for the open table never where another process may read the file or a
//    journal must cover the write); else the cache grows. So a shared table's pages reach the file
//    only at the flush that ends a write bracket or a commit, and that flush can be made
//    crash-atomic: CollectFlush names every byte range it is about to write before it writes any,
//    and a flush whose writes were undone marks again dirty what it had written (SaveDirtyState,
//    RestoreDirtyState).
//  - Every dirty buffer of the cache is on the file's dirty list, and nothing else is: a flush, a
//    journal and HasDirty find what changed without walking the cache, so a commit costs what it
//    changed, whatever the cache holds. A buffer joins the list at its end when it becomes dirty
//    and leaves it when it becomes clean or is dropped; each collection for a flush leaves the list
//    in the order the flush writes (by number), so appends at the end of a file keep it in order
//    and a second collection of the same commit only checks it.
//  - Where the table asks for it (BufferedTable::KeepsDiskImages, asked at every read and flush),
//    a cached buffer keeps the image the file holds for it: taken when it is read and when it is
//    written, dropped with the buffer (DiskImageOf, CollectFlush). So the journal finds the
//    previous images of what a flush overwrites without reading them again; a buffer read while
//    the table did not ask has none, and the journal reads its image from the file. A flush of a
//    cache grown past its limit (a transaction) keeps the written images only of the limit's worth
//    of most recent buffers, those the trim after it keeps; the others forget what they had kept.
//    Where no trim follows (BufferedTable::KeepsGrownCache: a commit that keeps its transaction
//    going) every buffer written keeps its image, so the next commit does not read them back.
//    The file kinds keep the header's image the same way: taken when the header is read or written
//    through the cache while the table asks, dropped when the cache hands the header out to be
//    written elsewhere, loads one from elsewhere, or changes files.
//  - A read brings in up to the read-ahead count of consecutive buffers, or of the buffers the
//    caller names, in one read per run of neighbours, the runs of one read handed to the file as
//    one batch (BlockFile::ReadPiecesAt); cached copies inside a read are refreshed only when
//    neither dirty nor pinned. A read of more than the read area's bytes (kReadAreaBytes) goes
//    through it a group of runs (or a chunk of a run) at a time, each read whole and checked before
//    any of its buffers enters the cache, and loads only what the cache lacks; a read within them
//    goes to the file at once and straight into the cache. A failed read leaves the cache as it
//    was.
//  - A read of named buffers (ReadAhead::following) loads, besides its batch, the named buffers
//    after it that lie in the bytes its reads cover, and makes the named buffers the cache holds
//    the most recent before it loads anything, all within LookAheadRoom: where the cache can keep
//    what a caller names, the bytes one batch read are not read again for the next, and nothing
//    loaded for the caller takes the place of what it still reaches.
//  - A kind may keep other copies of what its file holds (the data file's pages for reading,
//    buffer_pages.h); the cache tells it what they need to stay true: a clean buffer that leaves
//    hands over its image (BufferLeaving), and dropping every buffer or learning the file was
//    changed behind the cache drops them (CacheDropped). A miss takes such a copy instead of
//    reading (HeldElsewhere).
//  - Where the kind allows it (SpillsDirtyImages) and the cache would grow past its limit with
//    dirty buffers (a transaction of many appends), the least recent dirty buffers without a kept
//    disk image go, their images kept apart (SpilledImages: a record's bytes, many to a chunk)
//    instead of a buffer object each. A spilled image counts as a dirty buffer everywhere a dirty
//    buffer counts: HasDirty, the flush (in number order with the buffers), CollectFlush, the
//    dirty state, and every read: a lookup that misses the buffers takes the spilled image first
//    (a buffer again), a read-ahead never loads the file's older image over it, and the kinds'
//    other copies (pages) are asked after it. A written image stays apart, clean, until the trim,
//    which hands it over as a clean buffer leaving would; dropping every buffer drops them all.
//    Once the cache holds images apart (or would start to), an append makes its new buffer's image
//    there at once (AppendApart, filled by StoreImage), without a buffer object that would only be
//    let go again: a transaction of many appends then costs a record's bytes in a chunk each.
//  - The header change count only moves forward (wrapping past 0xFFFFFFFF to 1, never 0), so a
//    process that cached an earlier count always sees a difference.
//
// Errors: failures raise the engine error through the table (BufferedTable::RaiseError). The one
// result that is not an error is GetBuffer's empty guard: another process changed the table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cache/buffer_block_file.h"
#include "engine/core/cache/buffer_table.h"
#include "platform/os/large_memory.h"
#include "platform/os/read_batch.h"

namespace cairn {

class TBufferedFile;
class TBuffer;

// The cached buffers by number: a hash table whose chains run through the buffers themselves
// (each cached buffer is in it once, under its own number). Cheaper than a tree on the path that
// every record read takes: a lookup, an insert and an erase touch one bucket and, at the load
// kept here, rarely more than one buffer. The order by number is only needed for writing, where
// the dirty buffers are sorted.
class BufferIndex {
 public:
  TBuffer* Find(int32_t number) const;
  // Asks the processor to fetch what a lookup of number will touch first (its bucket's first
  // buffer), without waiting for it; it reads the bucket, which PrefetchBucket fetches.
  void Prefetch(int32_t number) const;
  // Asks the processor to fetch the bucket of number, without waiting for it.
  void PrefetchBucket(int32_t number) const;
  // Enters the buffer under its current number, which must not be present yet.
  void Insert(TBuffer* buffer);
  // Removes the buffer (looked up by its current number); false when it was not there.
  bool Erase(TBuffer* buffer);
  void Clear();
  size_t Size() const { return size_; }
  // No number above this one is present (the highest ever entered since the last Clear).
  int32_t HighestNumber() const { return highest_; }

 private:
  // Consecutive numbers land in consecutive buckets (a scan touches few cache lines and its
  // window never collides); the higher bits are folded in so that strided numbers spread too.
  // (bits_ stays far below 32: a bucket per two buffers.)
  size_t Home(int32_t number) const {
    const auto value = static_cast<uint32_t>(number);
    return static_cast<size_t>(value ^ (value >> bits_)) & mask_;
  }
  friend class TBufferedFile;
  // Insert, inlined into the cache's path that enters every buffer it reads.
  void Enter(TBuffer* buffer);
  // Puts the buffer at the head of the chain of its number.
  void Chain(TBuffer* buffer);
  void Rehash(size_t buckets);

  std::vector<TBuffer*> heads_;
  size_t grow_at_ = 0;  // at most one buffer per two buckets
  int32_t highest_ = 0;
  size_t mask_ = 0;
  unsigned bits_ = 0;
  size_t size_ = 0;
};

// The memory of a file's cached buffers: slots, each a buffer object followed by room for its data,
// carved from blocks of many (data of a page or more lies apart, on pages of its own). Making a
// buffer is then no heap allocation of its own: a transaction that appends makes one per record,
// thousands of them, and the heap's search for room grows with what a trim gave back to it
// before. Slots of one block share their sizes; a block whose slots are all given back goes back
// to the heap (so a cache trimmed after a large transaction returns its memory), and blocks of
// other sizes (a record size that changed) drain the same way.
class BufferSlots {
 public:
  BufferSlots() = default;
  ~BufferSlots();
  BufferSlots(const BufferSlots&) = delete;
  BufferSlots& operator=(const BufferSlots&) = delete;

  // A slot for an object of object_size bytes and data_size bytes of data (at *data, null where
  // data_size is 0), aligned for any object.
  void* Take(size_t object_size, size_t data_size, uint8_t** data);
  // Gives back the slot of an object that Take made room for (the object is gone).
  void Give(void* object);

 private:
  struct Block;
  // The slot's head holds its block.
  static constexpr size_t kHead = 16;
  // The system's page: data of this size or more is aligned to it (Take).
  static constexpr size_t kDataPage = 4096;
  static Block* BlockOf(void* object);
  void Open(Block* block);
  void Close(Block* block);
  void Free(Block* block);

  Block* open_ = nullptr;  // blocks with a slot to take, most recently opened first
  Block* all_ = nullptr;   // every block
  size_t next_block_slots_ = 16;
};

// The memory of SpilledImages' chunks: pieces cut in order from blocks the kernel may back with
// huge pages (platform::LargeBlock), so the appends of a large transaction, which fill chunk after
// chunk, take a page fault per 2 MiB and not per 4 KiB. A block goes back to the system once every
// piece cut from it was given back and no more can be cut; a piece larger than a block's share
// (an image past kPieceBytes) gets a block of its own.
class ImageArena {
 public:
  static constexpr size_t kPieceBytes = 64 << 10;

  ImageArena() = default;
  ImageArena(const ImageArena&) = delete;
  ImageArena& operator=(const ImageArena&) = delete;
  ~ImageArena();

  // Room for bytes; zero-filled only where it was never used.
  uint8_t* Take(size_t bytes);
  // Gives back a piece Take made.
  void Give(uint8_t* piece);

 private:
  struct Block {
    std::unique_ptr<platform::LargeBlock> memory;
    size_t cut = 0;   // bytes cut from the front
    size_t live = 0;  // pieces cut and not given back
  };
  std::vector<Block> blocks_;  // the last one is cut next
};

// The images of dirty buffers a file's cache let go instead of growing (TBufferedFile, where the
// kind allows it: SpillsDirtyImages): a transaction that appends thousands of records keeps each
// one's image here, one after another in chunks of many, and not a buffer object each. An image is
// dirty (a change the file does not hold yet) or clean (written since, kept until the trim, as a
// written buffer stays cached); a number is here or among the cached buffers, never both.
class SpilledImages {
 public:
  enum State : uint8_t { kAbsent = 0, kClean = 1, kDirty = 2 };

  // Every image goes; images of image_size bytes from now on. The chunks that held them are kept
  // for the next images as spares while they are of that size.
  void Reset(size_t image_size);
  // Chunks whose images all went are kept, up to bytes in all, for the images that come next: a
  // transaction's appends land in memory the last one used instead of fresh memory, whose first
  // touch costs a page fault per 4 KiB (as much again as writing the images). 0 gives them back.
  void KeepSpares(size_t bytes);
  bool Empty() const { return held_ == 0; }
  size_t HeldCount() const { return held_; }
  size_t DirtyCount() const { return dirty_; }
  size_t ImageSize() const { return image_size_; }
  State StateOf(int32_t number) const;
  // The image of a number held (dirty or clean); nothing when absent. Valid until it is erased:
  // putting other numbers moves no image.
  uint8_t* Image(int32_t number);
  const uint8_t* Image(int32_t number) const;
  // Room for number's image, which the caller fills; dirty.
  uint8_t* Put(int32_t number);
  void SetState(int32_t number, State state);
  // The image of a number held, made dirty (the caller changes it); nothing when absent.
  uint8_t* MarkDirty(int32_t number);
  void Erase(int32_t number);
  // Calls visit(number, image) for every image in the state, in number order.
  template <class Visit>
  void ForEach(State state, Visit visit) const;

 private:
  struct Chunk {
    uint8_t* images = nullptr;  // a piece of arena_, while the chunk has memory
    std::unique_ptr<uint8_t[]> states;
    size_t held = 0;
  };
  static constexpr size_t kChunkBytes = ImageArena::kPieceBytes;
  // A chunk left without images: a spare while they fit, else its memory goes.
  void Retire(Chunk& chunk);
  size_t ChunkMemory() const { return per_chunk_ * (image_size_ + 1); }
  // The chunk of a number, made when make; nothing when absent.
  Chunk* ChunkOf(int32_t number, bool make);
  const Chunk* ChunkOf(int32_t number) const;
  // Numbers from 1: a chunk holds a power of two of them, so that every lookup of an append (a
  // record put, stored and read back) finds its place by a shift and a mask, not two divisions.
  size_t Place(int32_t number) const { return static_cast<size_t>(number - 1) & (per_chunk_ - 1); }
  int64_t ChunkIndex(int32_t number) const { return static_cast<int64_t>(number - 1) >> chunk_shift_; }

  ImageArena arena_;  // first: the chunks' memory outlives them
  size_t image_size_ = 0;
  size_t per_chunk_ = 1;  // 1 << chunk_shift_
  int chunk_shift_ = 0;
  int64_t first_chunk_ = 0;    // chunks_[0] holds the numbers of this chunk index
  std::vector<Chunk> chunks_;  // some empty (no images)
  std::vector<Chunk> spares_;  // memory for chunks to come, without images
  size_t spare_bytes_ = 0;     // what spares_ may hold in all (KeepSpares)
  size_t held_ = 0;
  size_t dirty_ = 0;
  // No number above it is held: the highest put since none were held. Lookups of the numbers an
  // append is about to make, above every one held, end here.
  int32_t highest_ = 0;
};

template <class Visit>
void SpilledImages::ForEach(State state, Visit visit) const {
  if (held_ == 0) return;
  for (size_t c = 0; c < chunks_.size(); ++c) {
    const Chunk& chunk = chunks_[c];
    if (chunk.held == 0) continue;
    const auto first =
        static_cast<int32_t>((first_chunk_ + static_cast<int64_t>(c)) * static_cast<int64_t>(per_chunk_) + 1);
    for (size_t i = 0; i < per_chunk_; ++i) {
      if (chunk.states[i] == state) visit(first + static_cast<int32_t>(i), chunk.images + i * image_size_);
    }
  }
}

// One cached record, page or block.
class TBuffer {
 public:
  explicit TBuffer(TBufferedFile& owner);
  // With storage for its data while the data fits there (the cache's slots; empty: none).
  TBuffer(TBufferedFile& owner, std::span<uint8_t> storage);
  // As above, with size bytes in use (zero-filled) instead of the memory buffer size: a kind whose
  // data starts empty touches none of its storage before it fills it.
  TBuffer(TBufferedFile& owner, std::span<uint8_t> storage, int32_t size);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies dirty flag, number and min(size, other's size) bytes of data.
  virtual void Assign(const TBuffer& other);
  // Copies Size() bytes in and marks the buffer dirty.
  virtual void SetData(const uint8_t* source);
  virtual void GetData(uint8_t* destination) const;
  // Zero-fills the whole capacity; the buffer is clean afterwards. kind is the index number for
  // index pages, else 0.
  virtual void Clear(uint8_t kind);
  // Fills the buffer from its on-disk image (which it may decipher in place); clean afterwards.
  // Damage in the image raises the file's corruption error.
  virtual void LoadImage(std::span<uint8_t> disk_image);
  // Writes the on-disk image (GetDiskBufferSize bytes), every byte of it; clean afterwards.
  virtual void SaveImage(std::span<uint8_t> disk_image);
  // The first Size() bytes (taken as 16 bits) of both data areas are equal.
  bool SameAs(const TBuffer& other) const;
  bool SameData(const uint8_t* bytes) const;

  void SetBufferNumber(int32_t number) { number_ = number; }
  int32_t BufferNumber() const { return number_; }
  // Growing keeps the old bytes and zero-fills the rest; shrinking keeps the allocation.
  void SetSize(int32_t size) {
    if (size != size_) Resize(size);
  }
  int32_t Size() const { return size_; }
  int32_t Capacity() const { return extent_; }
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

  uint16_t PinCount() const { return pin_count_; }
  bool IsDirty() const { return dirty_ != 0; }
  void SetDirty(bool dirty) { SetDirtyFlag(dirty ? 1 : 0); }
  TBufferedFile& Owner() const { return owner_; }

 private:
  friend class TBufferedFile;
  friend class BufferIndex;
  template <class Kind>
  friend class Pinned;
  void Resize(int32_t size);
  // Makes the first extent bytes usable, those not usable before zero-filled.
  void Extend(int32_t extent);
  // Makes room for extent bytes (more than allocated), keeping the usable ones.
  void Allocate(int32_t extent);
  // Every change of the dirty flag goes through here: the owning file keeps its dirty list.
  inline void SetDirtyFlag(uint8_t dirty);
  void Pin() { ++pin_count_; }
  void Unpin() {
    if (pin_count_ > 0) --pin_count_;
  }

  // The data: in the storage the buffer was made with (a cached buffer's slot, beside the object)
  // while it fits there, else on the heap. extent_ bytes are usable (Capacity), allocated_ are
  // there. A buffer made without storage (outside the cache) takes its data from the heap; the
  // object itself carries none, so a cached record costs its slot and no bytes it does not use.
  uint8_t* bytes_;
  std::unique_ptr<uint8_t[]> heap_;
  int32_t extent_ = 0;
  int32_t allocated_ = 0;
  std::vector<uint8_t> disk_image_;  // what the file holds for it, where kept; empty when not known
  TBuffer* next_ = nullptr;          // towards the least recently used end
  TBuffer* prior_ = nullptr;         // towards the most recently used end
  TBuffer* dirty_next_ = nullptr;    // the owning file's dirty list, while dirty and pooled
  TBuffer* dirty_prior_ = nullptr;
  TBuffer* hash_next_ = nullptr;  // next buffer of the same index bucket
  // The pointer that points at this buffer in its index chain (a bucket or the hash_next_ of the
  // buffer before it), or nothing when the buffer is not in an index: erasing needs no search.
  TBuffer** hash_link_ = nullptr;
  int32_t number_ = 0;
  int32_t size_ = 0;
  uint64_t used_at_ = 0;     // the shared clock (CacheBudget) when it was last used
  uint32_t slot_ = 0;        // position in the owning file's pool
  uint32_t image_mark_ = 0;  // TBufferedFile::image_mark_ when the buffer was among the most recent
  uint16_t pin_count_ = 0;
  uint8_t dirty_ = 0;
  bool pooled_ = false;  // in the owning file's pool, so on its dirty list while dirty
  bool old_ = false;     // in the owning file's old part of the recency list

  // (Declared last so that the members pack without padding.)
 protected:
  // For kinds that fill their data in place (a load): the storage grows to at least capacity bytes
  // and is returned; the size does not change, so nothing a caller sees changes until TakeFilled.
  uint8_t* Reserve(int32_t capacity);
  // Sets the size to bytes the kind has written after Reserve, without zero-filling them.
  void TakeFilled(int32_t size);
  // Grows the size to size (no smaller than the size now), leaving the bytes it adds as they are:
  // for a kind that writes every one of them before anything reads them (entries moved in).
  void GrowUnfilled(int32_t size);

  // Set by kinds whose LoadImage rewrites every byte in use (and the size): a buffer that is taken
  // only to be loaded then skips its Clear, which could change nothing a caller sees.
  bool load_rewrites_all_ = false;
  TBufferedFile& owner_;
};

// Direction of a read-ahead: forward reads the requested buffer and those after it, backward the
// requested buffer and those before it.
enum class ReadDirection : uint8_t { kNone = 0, kForward = 1, kBackward = 2 };

// A read-ahead hint: how many consecutive buffers, the requested one included, the caller would
// like one disk read to bring in, and in which direction. Only the caller knows how far it will go
// (the cursor counts the records it will visit, the BLOB reader the blocks it still needs); the
// cache clamps the count to the file's read-ahead limit and to the buffers the file has.
//
// A caller that knows which buffers it asks for next, wherever they lie (a walk through an index
// reaches records all over the file), names them in following instead, in the order it will ask.
// A miss then reads a batch: the requested buffer and the first of the following the cache lacks,
// up to the read-ahead limit (and among the first `read` of following), in one disk read per run
// of neighbouring numbers. The caller may name more than a batch, as many as the cache holds: the
// cache looks ahead at the named buffers after the batch without reading them for their own sake,
// but where the batch's reads cover one anyway (a short gap between two of the batch's buffers,
// read over) it is loaded too, so that the next batch does not read those bytes again. All of it
// only as far as the cache can keep the batch, what it loads besides and the named buffers it
// holds already; these become the most recent first (the first named the most recent of them), so
// that what the read brings in takes the place of what the caller has passed, not of what it
// reaches next. The cache keeps no reference to the list.
struct ReadAhead {
  ReadAhead() = default;
  ReadAhead(int32_t run, ReadDirection way) : count(run), direction(way) {}
  static ReadAhead Following(std::span<const int32_t> numbers, size_t read = SIZE_MAX) {
    ReadAhead ahead;
    ahead.following = numbers;
    ahead.read = read;
    return ahead;
  }

  int32_t count = 1;
  ReadDirection direction = ReadDirection::kNone;
  std::span<const int32_t> following;
  // How many of following at most are read for the batch; those after them are looked ahead at
  // only (a kind that reads some of what it names another way names the rest of the batch first).
  size_t read = SIZE_MAX;
  // The buffer is read for a use that seldom comes back soon: where it is read, it enters the old
  // part of the recency list (see "what must stay true" in this file's comment).
  bool enters_old = false;
};

// A pinned buffer of a file's cache. While a guard holds it, the buffer is neither evicted, nor
// reused, nor reloaded; the guard unpins it when it goes out of scope or is released. Move-only;
// an empty guard holds nothing. The guard must not outlive the file's cache (Close, ClearBuffers).
template <class Kind>
class Pinned {
 public:
  Pinned() = default;
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  Pinned(Pinned&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  Pinned& operator=(Pinned&& other) noexcept {
    if (this != &other) {
      Release();
      buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
  }
  ~Pinned() { Release(); }

  // Unpins early; the guard is empty afterwards.
  void Release() {
    if (buffer_) {
      buffer_->Unpin();
      buffer_ = nullptr;
    }
  }
  explicit operator bool() const { return buffer_ != nullptr; }
  Kind* Get() const { return buffer_; }
  Kind* operator->() const { return buffer_; }
  Kind& operator*() const { return *buffer_; }

 private:
  friend class TBufferedFile;
  // Takes over one pin the cache has already taken.
  explicit Pinned(Kind* pinned) : buffer_(pinned) {}

  Kind* buffer_ = nullptr;
};

// A byte range of a file.
struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
};

// What of a file is dirty: its buffers by number, its header and the kind's descriptors.
struct DirtyState {
  std::vector<int32_t> buffers;
  bool header = false;
  bool descriptors = false;

  bool Empty() const { return buffers.empty() && !header && !descriptors; }
};

// What a flush is about to write, named before it writes anything (TBufferedFile::CollectFlush).
struct FlushPlan {
  std::vector<ByteRange> ranges;  // in file order
  DirtyState dirty;               // what is dirty (SaveDirtyState)
  // What the file holds for each dirty buffer, in the order of the runs, where the cache kept it
  // (BufferedTable::KeepsDiskImages); null where it did not, and for every buffer past the last
  // kept one (the appends of a transaction, which the file does not hold yet, are not listed).
  std::vector<const std::vector<uint8_t>*> kept;
  const std::vector<uint8_t>* Kept(size_t buffer) const { return buffer < kept.size() ? kept[buffer] : nullptr; }
  // What the file holds under the header (the first range), where the cache kept it; else null.
  const std::vector<uint8_t>* kept_header = nullptr;
};

// Log of header checks: one line per finding.
using HeaderLog = std::function<void(const std::string& line)>;

// The base of the data, index and BLOB files.
class TBufferedFile {
 public:
  // The change count that follows value: +1, wrapping past the top to 1, never 0.
  static uint32_t NextChangeCount(uint32_t value) { return value == UINT32_MAX ? 1 : value + 1; }

  explicit TBufferedFile(BufferedTable& table);
  virtual ~TBufferedFile();
  TBufferedFile(const TBufferedFile&) = delete;
  TBufferedFile& operator=(const TBufferedFile&) = delete;

  // Opens over the given file; the file kinds read and check their header here.
  virtual void Open(std::unique_ptr<BlockFile> file);
  // Frees the buffers (without writing them), then closes the file.
  virtual void Close();
  // Starts a new file over the given (empty) file; the kinds set up a fresh header.
  virtual void CreateFile(std::unique_ptr<BlockFile> file);
  bool IsOpen() const { return file_ != nullptr; }

  // --- the file kind's values and operations ---
  virtual std::unique_ptr<TBuffer> NewBuffer() = 0;
  // A buffer of the kind made in place at object (BufferObjectSize bytes), its data in storage
  // while it fits there: how the cache makes the buffers it holds.
  virtual TBuffer* MakeBufferAt(void* object, std::span<uint8_t> storage) = 0;
  virtual size_t BufferObjectSize() const = 0;
  // The data bytes a cached buffer's slot holds beside the object: the memory buffer size, or what
  // a kind whose data grows past it needs (index pages unpack their entries); 0 for none.
  virtual size_t SlotDataSize() const { return static_cast<size_t>(std::max(GetMemoryBufferSize(), 0)); }
  [[noreturn]] virtual void RaiseBuffersCorrupt() const = 0;
  virtual void CheckCanGrow() = 0;
  virtual void IncBufferCount() = 0;
  virtual int32_t GetMaxBufferCount() const = 0;
  virtual int32_t GetReadAheadLimit() const = 0;
  virtual int32_t GetDiskBufferSize() const = 0;
  virtual int32_t GetMemoryBufferSize() const = 0;
  virtual int64_t GetHeaderSize() const = 0;
  virtual int32_t GetBufferCount() const = 0;
  virtual uint32_t GetChangeCount() const = 0;
  virtual int32_t GetMRUScanDepth() const = 0;
  virtual int32_t GetGrowthStep() const = 0;
  virtual void AfterOpen();
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool force) = 0;
  virtual void MarkHeaderDirty() = 0;
  // Truncates the file to its header area and resets the cache and the header (ResetToEmpty).
  void EmptyFile();
  // What an empty file's header says, in memory only (a journal may write it instead of
  // EmptyFile); the base drops the cached buffers, the kinds reset their header items.
  virtual void ResetToEmpty();
  virtual void ValidateHeader() = 0;
  virtual bool VerifyRepairHeader(const HeaderLog& log, bool verify_only) = 0;
  virtual bool HeaderChanged() = 0;
  // Turns one buffer's disk image into its memory image in place, for kinds whose two images are
  // the same size (the data file deciphers a record); the base changes nothing.
  virtual void DecodeImage(std::span<uint8_t> /*image*/) const {}

  // --- the cache ---
  // The buffer with this number, pinned; or an empty guard when the table was changed by another
  // process (nothing was read; the caller starts over). Number GetBufferCount() + 1 makes a new
  // empty buffer at the end without reading. Number 0 raises the corruption error. clear_kind is
  // handed to the buffer's Clear (the index number for index pages).
  [[nodiscard]] Pinned<TBuffer> GetBuffer(int32_t number, const ReadAhead& read_ahead = {}, uint8_t clear_kind = 0) {
    // The hit path stays small and inline; number 0, a new buffer at the end and a miss go the
    // long way.
    if (Pinned<TBuffer> cached = GetCachedBuffer(number)) return cached;
    return GetBufferSlow(number, read_ahead, clear_kind);
  }
  // GetBuffer's cache hit alone: the cached buffer with this number, pinned and made the most
  // recent; an empty guard when it is not cached (nothing is read, no lock is taken). A walk asks
  // this first and works out what to read ahead only on a miss.
  [[nodiscard]] Pinned<TBuffer> GetCachedBuffer(int32_t number) {
    TBuffer* cached = number > 0 ? TakeCached(number) : nullptr;
    return Pinned<TBuffer>(cached);
  }
  // Hints for a walk that knows the buffers it reads next: the processor fetches, without waiting,
  // what a lookup of the number touches (PrefetchLookup), and, for a cached buffer whose lookup was
  // fetched before, its data and the recency neighbours a hit relinks (PrefetchHit). Nothing
  // changes; a number not cached costs a lookup at most.
  void PrefetchLookup(int32_t number) const { index_.Prefetch(number); }
  // What PrefetchLookup reads first (the bucket of the number), for a walk that asks for the lookup
  // some steps later.
  void PrefetchBucket(int32_t number) const { index_.PrefetchBucket(number); }
  void PrefetchHit(int32_t number) const;
  // Makes number GetBufferCount() + 1 as GetBuffer of it would, but without a buffer object, where
  // the cache holds dirty images apart (SpillsDirtyImages) and a buffer would only be let go again:
  // eviction may not write and the cache is already holding images apart, or has no room and its
  // buffers are mostly dirty (a transaction of many appends). The image, zero-filled and dirty,
  // joins the images held apart; the caller fills it with StoreImage. False where a buffer is the
  // better place (nothing changed; the caller takes GetBuffer).
  [[nodiscard]] bool AppendApart();
  // Copies the memory image of buffer number (its Size() bytes) into the cache and marks it dirty:
  // into the image held apart where there is one, else into its buffer. An empty guard from
  // GetBuffer (the table changed behind the cache) raises the corruption error.
  void StoreImage(int32_t number, std::span<const uint8_t> image);
  // Writes dirty buffers in runs of consecutive numbers; true when something was written. The
  // images PackKept made are written as they are; any flush lets them go.
  bool FlushDirtyBuffers(bool from_eviction);
  // Flushes first and second as FlushDirtyBuffers(false) of each would, and returns what each
  // wrote, but hands first's pages and second's first batch to the files as one batch where first's
  // pages make one batch and second holds no images apart (a commit's data and index pages: one
  // wait for the system instead of two). When it raises, every buffer of a batch that was not
  // wholly written is dirty, as after a failed flush of either.
  static std::pair<bool, bool> FlushDirtyBuffersOf(TBufferedFile& first, TBufferedFile& second);
  // Packs now the images that a flush of this moment writes for the buffers whose previous image
  // the cache kept, so that a journal can compare the two and keep only the bytes that change.
  // plan: this file's CollectFlush of this moment. Returns each buffer's image in the order of
  // plan.kept, null where none was packed (no image kept, or more of them than kMaxPackedBytes).
  // The buffers stay dirty, and the next flush writes these images without packing them again: so
  // nothing may change a packed buffer before that flush (a journaled flush writes its pages right
  // after its journal). DropPacked lets them go where no flush follows.
  std::vector<const uint8_t*> PackKept(const FlushPlan& plan);
  void DropPacked() { RecyclePacked(packed_); }
  // The byte ranges a flush writes now, in file order: the base gives one range per run of
  // consecutive dirty buffers (FlushDirtyBuffers(false)); the file kinds add their header and their
  // dirty descriptors. Writes nothing; a pinned dirty buffer raises the corruption error, as the
  // flush would.
  virtual FlushPlan CollectFlush() const;
  // Whether anything is dirty (a buffer or a spilled image, or in the kinds the header or
  // descriptors).
  virtual bool HasDirty() const { return dirty_count_ > 0 || spilled_.DirtyCount() > 0; }
  // The image the file holds for buffer number (its previous image, once it is changed), when the
  // cache keeps disk images and holds the buffer; else nothing.
  const std::vector<uint8_t>* DiskImageOf(int32_t number) const;
  // Forgets every kept disk image (after the file was changed behind the cache).
  void ForgetDiskImages();
  // What is dirty now; the base knows the buffers, the file kinds add header and descriptors.
  virtual DirtyState SaveDirtyState() const;
  // Marks dirty again what the state names (buffers that are no longer cached are skipped): after
  // a flush whose writes were put back, the cache holds changes the file does not.
  virtual void RestoreDirtyState(const DirtyState& state);
  void ClearBuffers();
  void TrimBuffers();
  int64_t GetLogicalSize() const;

  // Number of cached buffers, and how many this file may hold now before it reuses one (the shared
  // bytes' room included; for the table and for tests).
  int32_t CachedBufferCount() const { return static_cast<int32_t>(pool_.size()); }
  // Dirty buffers, spilled images included.
  int32_t DirtyBufferCount() const {
    return static_cast<int32_t>(dirty_count_ + static_cast<int64_t>(spilled_.DirtyCount()));
  }
  // The images the cache holds apart from its buffers (SpillsDirtyImages), dirty or written.
  const SpilledImages& Spilled() const { return spilled_; }
  // A change to buffer number is given up (a write that made it past the file's old end is being
  // undone): a cached buffer becomes clean, a spilled image goes. The header no longer counts the
  // number, so nothing reads it; the next buffer made there starts clear.
  void ForgetChange(int32_t number);
  int32_t CacheCapacity() const;
  // How many buffers a read of named buffers keeps at most, the named ones the cache holds
  // included (ReadAhead): as many as the file's cache holds, and twice its read-ahead limit.
  size_t LookAheadRoom() const {
    return std::max(static_cast<size_t>(std::max(GetMaxBufferCount(), 1)), 2 * static_cast<size_t>(read_ahead_limit_));
  }
  // The cached buffer with this number, or nothing; changes no order.
  TBuffer* FindCachedBuffer(int32_t number) const;

  BufferedTable& Table() const { return table_; }
  BlockFile& File() const;
  // The operating-system size of the file.
  int64_t GetFileSize() const { return File().Size(); }

 protected:
  // Reads exactly count bytes at offset (a short read raises 9217).
  void ReadExact(int64_t offset, uint8_t* destination, size_t count);
  void WriteExact(int64_t offset, const uint8_t* source, size_t count);
  // Truncation to the header area (the first step of every EmptyFile).
  void TruncateToHeader();
  // The header's image as the file holds it now (kept where the cache keeps disk images), or
  // none known.
  void KeepHeaderImage(std::span<const uint8_t> image);
  void ForgetHeaderImage() { header_disk_image_.clear(); }
  const std::vector<uint8_t>* KeptHeaderImage() const {
    return header_disk_image_.empty() ? nullptr : &header_disk_image_;
  }

  // A clean, unpinned buffer is about to leave the cache (reused or dropped); its image is what the
  // file holds. The base does nothing; a kind that keeps other copies of the file refreshes them.
  virtual void BufferLeaving(const TBuffer& /*buffer*/) {}
  // Every cached buffer was dropped, or the file was changed behind the cache (ClearBuffers,
  // ForgetDiskImages): copies a kind keeps elsewhere must go too. The base does nothing.
  virtual void CacheDropped() {}
  // Where the kind keeps another copy of buffer number that is what the file holds (pages for
  // reading): copies its memory image into image and says whether that is its disk image too (else
  // the buffer keeps none). The cache then takes it instead of reading the file, as it takes a hit:
  // without the change check of a read. The base keeps none.
  virtual bool HeldElsewhere(int32_t /*number*/, std::vector<uint8_t>& /*image*/, bool& /*disk_image_too*/) {
    return false;
  }
  // Whether a buffer read now keeps the image the file holds for it (the table's answer, unless
  // the kind never writes).
  virtual bool KeepsImages() const { return table_.KeepsDiskImages(); }
  // Whether the cache may let a dirty buffer go, its image kept apart (SpilledImages), where it
  // would otherwise grow: for kinds whose buffers are small and many (records) and whose memory
  // image is a whole buffer. Only buffers without a kept disk image go (an append's, mostly), so
  // a journal loses no image it would have taken from the cache.
  virtual bool SpillsDirtyImages() const { return false; }
  // The image of buffer number held apart (dirty or written), or nothing. A kind that reads
  // around the cache (pages) asks this after the cached buffers and before its other copies.
  const uint8_t* SpilledImage(int32_t number) const { return spilled_.Empty() ? nullptr : spilled_.Image(number); }
  // Whether a read that meets the end of the file is taken as it is: the buffers it reached only
  // in part get the bytes that were there (kinds whose buffers carry several records). Else such a
  // read is refused unless the file may be shorter than the cache.
  virtual bool AcceptsShortBuffers() const { return false; }

  // The cached buffer with this number made the most recent, without a pin, or nothing: for a kind
  // that copies out of it before anything else runs in its cache (a reader's record out of a page).
  TBuffer* TouchCached(int32_t number);

  // A guard of a kind this file makes: the file kinds hand out their own buffers typed.
  template <class Kind>
  static Pinned<Kind> PinnedAs(Pinned<TBuffer> buffer) {
    return Pinned<Kind>(static_cast<Kind*>(std::exchange(buffer.buffer_, nullptr)));
  }

  std::unique_ptr<BlockFile> file_;
  BufferedTable& table_;

 private:
  static constexpr int32_t kFrontSize = 4;
  void PushFront(TBuffer* buffer);
  void RefreshFront();
  bool InFront(const TBuffer* buffer) const;
  void LinkMostRecent(TBuffer* buffer);
  // A cache hit: the buffer becomes the most recent one.
  void MoveToFront(TBuffer* buffer);
  void Unlink(TBuffer* buffer);
  // The old part of the recency list (ReadAhead::enters_old): such a read enters at its head, and
  // the part is kept at OldTarget() buffers at least by taking in the least recent buffers before it.
  void LinkOld(TBuffer* buffer);
  // Makes the buffers the most recent, the first of them the most recent of all.
  void TouchInTurn(std::span<TBuffer* const> buffers);
  // Takes the buffer out of the old part (it stays in the list).
  void LeaveOld(TBuffer* buffer);
  void FillOld();
  // A hit on a buffer of the old part: out of it, to the most recent end.
  void PromoteOld(TBuffer* buffer);
  size_t OldTarget() const { return old_part_ ? pool_.size() / 8 : 0; }
  // The least recent clean, unpinned buffer of this file; dirty ones it passes move to the front.
  TBuffer* FindVictim();
  // Room for one more buffer: under this file's own raised capacity or the shared bytes.
  bool HasRoom() const;
  // The least recent clean, unpinned buffer at the least recent end of another file of the table
  // that was used before mine (mine: nothing, any), or nothing.
  TBuffer* OlderElsewhere(const TBuffer* mine) const;
  // How many buffers this file may keep while the others keep theirs.
  size_t KeepableCount() const;
  // Enters the table's shared bytes with this file's configured share (after ClearBuffers), and
  // leaves them with what it holds.
  void JoinSharedCache();
  void LeaveSharedCache();
  // A buffer for number, cleared with kind, at the most recent end and in the number order.
  // for_load: LoadImage follows at once (kinds that rewrite everything there skip the clearing).
  TBuffer* ObtainFreeBuffer(int32_t number, uint8_t kind, bool for_load = false);
  // A buffer out of both orders, to be numbered: a new one while there is room, else a victim
  // (flushing for one when none is clean), else a new one past a raised capacity.
  TBuffer* TakeFreeBuffer();
  TBuffer* NewPoolBuffer();
  friend class TBuffer;
  // A buffer of the pool became dirty (joins the end of the dirty list) or clean (leaves it).
  void LinkDirty(TBuffer* buffer);
  void UnlinkDirty(TBuffer* buffer);
  // The cached buffer with this number, pinned and made the most recent, or nothing (also for
  // number GetBufferCount() + 1, which GetBuffer makes anew).
  TBuffer* TakeCached(int32_t number);
  // The flush, each batch's pieces handed to write, which raises unless all are on the file.
  bool FlushDirtyBuffers(bool from_eviction, const std::function<void(std::span<const platform::WritePiece>)>& write);
  // The buffers a flush writes in one batch at most.
  size_t FlushBatchItems() const;
  // The first steps of making number GetBufferCount() + 1, returned, as a buffer or an image apart:
  // the file may grow (CheckCanGrow), and no copy of the number lingers from before the file was
  // emptied. The caller makes it, then counts it (IncBufferCount).
  int32_t StartGrowth();
  // GetBuffer past the cache lookups: a new buffer at the end, or a read from the disk.
  Pinned<TBuffer> GetBufferSlow(int32_t number, const ReadAhead& read_ahead, uint8_t clear_kind);
  // The cached buffer with this number (the most recent ones compared first), or nothing.
  TBuffer* LookUp(int32_t number);
  // Drops a cached buffer from the recency list, the index and the pool, and frees it. A clean one
  // is announced (BufferLeaving) unless its image is not the file's (damaged).
  void DropBuffer(TBuffer* buffer, bool announce = true);
  // The dirty buffers a flush writes, sorted by number: unpinned and outside a read in progress. A
  // pinned one raises the corruption error unless the flush is from eviction, which skips it. The
  // dirty list is left in the order by number.
  std::vector<TBuffer*> CollectDirty(bool from_eviction) const;
  TBuffer* ReadBuffers(int32_t number, int32_t count, ReadDirection direction, uint8_t clear_kind);
  // Reads buffers first .. first + count - 1 in one read and puts them into the cache, the
  // requested one (inside them) last; returns it, or nothing when the read ended before it.
  TBuffer* ReadRun(int32_t first, int32_t count, int32_t requested, uint8_t clear_kind);
  // Reads the requested buffer and the buffers named after it the cache lacks, as ReadAhead's
  // following says, the requested one last; returns it.
  TBuffer* ReadScattered(int32_t number, const ReadAhead& read_ahead, uint8_t clear_kind);
  // ReadRun of more buffers than the read area holds: a chunk at a time, from the end away from
  // the requested buffer towards it, loading only what the cache lacks.
  TBuffer* ReadRunInChunks(int32_t first, int32_t count, int32_t requested, uint8_t clear_kind);
  // Takes out again the buffers a read loaded before a later part of it failed (none of them was
  // cached before the read).
  void DropLoaded(std::span<const int32_t> loaded);
  // Puts buffer number's slice of the read area into the cache; highest_cached: the index's
  // highest number before the read began; keep_image: the buffer keeps the slice as what the file
  // holds for it (BufferedTable::KeepsDiskImages).
  TBuffer* LoadFromReadArea(int32_t number, std::span<uint8_t> slice, uint8_t clear_kind, int32_t highest_cached,
                            bool keep_image);
  // Where buffer number lies in the file.
  int64_t BufferPosition(int32_t number) const;
  // Reads size bytes at position into the read area at offset; a short read raises the read error
  // unless the file may be shorter than the cache (exclusive or in a transaction, header written).
  // Returns the bytes read.
  size_t ReadIntoArea(int64_t position, size_t offset, size_t size);
  // ReadIntoArea's rule for a read of size bytes that brought got.
  void CheckReadLength(size_t got, size_t size) const;
  struct ReadRegion;

  // Whether images of the memory buffer size can be held apart now (the images apart are of that
  // size, or none are held and they take it), their spare memory bounded by the cache's bytes.
  bool ReadyApart();
  // Lets the least recent dirty buffers that may go (SpillsDirtyImages) go, their images kept
  // apart; true when enough went that the cache need not grow.
  bool SpillDirty();
  // GetBuffer of a number held apart: a buffer again, dirty as its image was.
  Pinned<TBuffer> Unspill(int32_t number, uint8_t clear_kind);
  // Drops the images held apart that are written (the file holds them), each handed over as a
  // clean buffer leaving would be (BufferLeaving).
  void DropWrittenSpilled();
  // A buffer of the kind outside the cache, sized to the memory buffer size, for writing and
  // handing over images held apart.
  TBuffer& Scratch();
  // Calls visit(number, buffer) for what a flush writes, by number: a dirty buffer, or (buffer
  // null) a dirty image held apart.
  template <class Visit>
  void ForEachFlushItem(bool from_eviction, Visit visit) const;
  struct FlushItem {
    int32_t number;
    TBuffer* buffer;
  };
  // The buffers a flush is assembling in the write area, and its runs of neighbours as writes, kept
  // for their capacity.
  std::vector<FlushItem> flush_run_;
  std::vector<platform::WritePiece> flush_pieces_;

  // Makes a buffer in a slot of slots_, and undoes it.
  TBuffer* MakePoolBuffer();
  void DestroyPoolBuffer(TBuffer* buffer);
  void DestroyPool();
  BufferSlots slots_;
  SpilledImages spilled_;
  std::unique_ptr<TBuffer> scratch_;
  std::vector<TBuffer*> pool_;  // every cached buffer, each in a slot of slots_
  BufferIndex index_;
  // Buffers this file may hold whatever the shared bytes say: raised only where nothing could be
  // reused (a transaction); without shared bytes (not open yet) the only limit.
  int32_t capacity_ = 0;
  CacheBudget* shared_ = nullptr;  // the table's, while open
  int64_t unit_ = 0;               // bytes a buffer of this file counts in the shared total
  int64_t share_ = 0;              // bytes this file brought into the total
  uint64_t own_clock_ = 0;
  uint64_t* clock_ = &own_clock_;  // the shared clock while joined
  TBuffer* most_recent_ = nullptr;
  TBuffer* least_recent_ = nullptr;
  std::array<TBuffer*, kFrontSize> front_{};  // the first buffers of the recency list, most recent first
  // The old part of the recency list: its most recent buffer and how many it holds (the least
  // recent buffers of the list, each marked old_).
  TBuffer* old_head_ = nullptr;
  size_t old_count_ = 0;
  bool old_part_ = false;         // a read entered the old part since the cache was last cleared
  bool read_enters_old_ = false;  // the read in progress is one whose buffers enter the old part
  // The buffer that followed the last one moved to the front: in a forward scan through a read-ahead
  // it holds the next number, which by then lies deeper in the recency list than front_ reaches.
  TBuffer* after_last_hit_ = nullptr;
  // Where a read lands before its buffers take their images: grown to the largest read so far,
  // without zeroing and without copying what it held (each read fills what it reads).
  struct ReadArea {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    uint8_t* Reserve(size_t size) {
      if (size > capacity) {
        capacity = std::max(size, 2 * capacity);
        bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      }
      return bytes.get();
    }
    uint8_t* data() const { return bytes.get(); }
  };
  ReadArea read_area_;
  // ReadScattered's numbers: the batch, and those it looks ahead at; kept for their capacity.
  std::vector<int32_t> scattered_;
  std::vector<int32_t> scattered_ahead_;
  // The named buffers the cache held at the read, in the caller's order (made the most recent).
  std::vector<TBuffer*> scattered_held_;
  // Its runs (the index of the first number after each) and the reads of a group of them.
  std::vector<size_t> scattered_run_ends_;
  std::vector<platform::ReadPiece> scattered_reads_;
  // The buffers one of its reads loaded (taken out again when a later group of it fails), and
  // the requested buffer's image, loaded last; kept for their capacity.
  std::vector<int32_t> scattered_loaded_;
  std::vector<uint8_t> requested_image_;
  // A copy HeldElsewhere gives, kept for its capacity.
  std::vector<uint8_t> elsewhere_;
  // The gap between two buffers one read of ReadScattered reads over.
  static constexpr size_t kBridgedBytes = 4096;
  // The most bytes ReadScattered puts into the read area at once: it reads a larger batch in
  // groups of runs, each loaded before the next is read.
  static constexpr size_t kReadAreaBytes = 1 << 20;
  // Where a flush assembles the images of a run of neighbours for one write; kept between flushes.
  std::vector<uint8_t> write_area_;
  static constexpr size_t kWriteAreaBytes = 256 << 10;
  // PackKept's images, in number order. A flush writes a packed buffer without neighbours in the
  // same write straight from its image, which then becomes the buffer's kept image in exchange for
  // the previous one: no copy either way.
  struct PackedImage {
    int32_t number;
    const TBuffer* buffer;
    std::vector<uint8_t> image;
  };
  std::vector<PackedImage> packed_;
  // Per item of a flush's batch, the packed image it is written from, if any (kept for capacity).
  std::vector<PackedImage*> flush_direct_;
  // Images that went out of use (packed, or kept and replaced), kept for their memory: each commit
  // packs about as many as the last did. At most kMaxPackedBytes' worth.
  std::vector<std::vector<uint8_t>> spare_images_;
  // Lets the images of packed go (into spare_images_, within its bound) and empties it.
  void RecyclePacked(std::vector<PackedImage>& packed);
  static constexpr size_t kMaxPackedBytes = 1 << 20;
  // Marks the buffers a flush of a grown cache lets keep their written images (TBuffer::image_mark_).
  uint32_t image_mark_ = 0;
  int32_t read_region_size_ = 0;
  int64_t read_region_position_ = 0;
  int32_t read_ahead_limit_ = 1;
  int32_t mru_scan_depth_ = -1;             // GetMRUScanDepth, asked at the first lookup
  std::vector<uint8_t> header_disk_image_;  // KeepHeaderImage; empty when not known
  // The dirty buffers of the pool, first to last (see "what must stay true"). Only their order
  // changes in a const collection, which sorts them as the flush wants them.
  mutable TBuffer* dirty_first_ = nullptr;
  mutable TBuffer* dirty_last_ = nullptr;
  // Their number: all of the pool means no victim without walking the recency list (inside a
  // transaction every buffer may be dirty, and the walk would pass them all).
  int64_t dirty_count_ = 0;
};

inline void TBuffer::SetDirtyFlag(uint8_t dirty) {
  if (dirty == dirty_) return;
  dirty_ = dirty;
  if (!pooled_) return;
  if (dirty != 0) {
    owner_.LinkDirty(this);
  } else {
    owner_.UnlinkDirty(this);
  }
}

}  // namespace cairn
