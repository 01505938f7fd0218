// The per-file buffer cache: lookups, victim choice, read-ahead and coalesced writes.
#include "engine/core/cache/buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// TBuffer

namespace {
// Where a buffer without data points: copies of no bytes still name a place.
uint8_t no_bytes[8] = {};
}  // namespace

TBuffer::TBuffer(TBufferedFile& owner) : bytes_(no_bytes), owner_(owner) { SetSize(owner.GetMemoryBufferSize()); }

TBuffer::TBuffer(TBufferedFile& owner, std::span<uint8_t> storage)
    : TBuffer(owner, storage, owner.GetMemoryBufferSize()) {}

TBuffer::TBuffer(TBufferedFile& owner, std::span<uint8_t> storage, int32_t size) : bytes_(no_bytes), owner_(owner) {
  if (!storage.empty() && storage.size() <= static_cast<size_t>(INT32_MAX)) {
    bytes_ = storage.data();
    allocated_ = static_cast<int32_t>(storage.size());
  }
  SetSize(size);
}

void TBuffer::Resize(int32_t size) {
  if (size < 0) size = 0;
  if (size == size_) return;
  // Only what lies within the old extent can hold bytes of an earlier, larger size: Extend
  // zero-fills the rest.
  const int32_t old_extent = extent_;
  Extend(size);
  if (size > size_ && old_extent > size_)
    std::memset(bytes_ + size_, 0, static_cast<size_t>(std::min(size, old_extent) - size_));
  size_ = size;
}

void TBuffer::Extend(int32_t extent) {
  if (extent <= extent_) return;
  if (extent > allocated_) Allocate(extent);
  std::memset(bytes_ + extent_, 0, static_cast<size_t>(extent - extent_));
  extent_ = extent;
}

void TBuffer::Allocate(int32_t extent) {
  // Doubling the bytes in use, as a page that grows entry by entry needs, from the memory buffer
  // size at least: a new page that fills takes one allocation, not one per doubling from its
  // first entry. A record is sized once.
  const int32_t allocated =
      std::max({extent, extent_ > INT32_MAX / 2 ? INT32_MAX : extent_ * 2, owner_.GetMemoryBufferSize()});
  auto heap = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(allocated));
  std::memcpy(heap.get(), bytes_, static_cast<size_t>(extent_));
  heap_ = std::move(heap);
  bytes_ = heap_.get();
  allocated_ = allocated;
}

void TBuffer::GrowUnfilled(int32_t size) {
  if (size <= size_) return;
  // The extent ends at the size: no byte past it is usable without having been zero-filled, as
  // Resize expects.
  if (size > extent_) {
    if (size > allocated_) Allocate(size);
    extent_ = size;
  }
  size_ = size;
}

uint8_t* TBuffer::Reserve(int32_t capacity) {
  if (capacity > 0) Extend(capacity);
  return bytes_;
}

void TBuffer::TakeFilled(int32_t size) {
  if (size < 0 || size > extent_) size = 0;
  size_ = size;
}

void TBuffer::Assign(const TBuffer& other) {
  SetDirtyFlag(other.dirty_);
  number_ = other.number_;
  std::memcpy(bytes_, other.bytes_, static_cast<size_t>(std::min(size_, other.size_)));
}

void TBuffer::SetData(const uint8_t* source) {
  std::memcpy(bytes_, source, static_cast<size_t>(size_));
  SetDirtyFlag(1);
}

void TBuffer::GetData(uint8_t* destination) const { std::memcpy(destination, bytes_, static_cast<size_t>(size_)); }

void TBuffer::Clear(uint8_t /*kind*/) {
  if (extent_ > 0) std::memset(bytes_, 0, static_cast<size_t>(extent_));
  SetDirtyFlag(0);
}

void TBuffer::LoadImage(std::span<uint8_t> disk_image) {
  SetSize(owner_.GetMemoryBufferSize());
  const size_t count = std::min<size_t>(static_cast<size_t>(size_), disk_image.size());
  std::memcpy(bytes_, disk_image.data(), count);
  SetDirtyFlag(0);
}

void TBuffer::SaveImage(std::span<uint8_t> disk_image) {
  size_t count = std::min<size_t>(static_cast<size_t>(size_), disk_image.size());
  std::memcpy(disk_image.data(), bytes_, count);
  if (count < disk_image.size()) std::memset(disk_image.data() + count, 0, disk_image.size() - count);
  SetDirtyFlag(0);
}

bool TBuffer::SameAs(const TBuffer& other) const {
  uint16_t size = static_cast<uint16_t>(size_);
  if (other.size_ < size || extent_ < size) return false;
  return std::memcmp(bytes_, other.bytes_, size) == 0;
}

bool TBuffer::SameData(const uint8_t* bytes) const {
  uint16_t size = static_cast<uint16_t>(size_);
  return std::memcmp(bytes_, bytes, size) == 0;
}

// ---------------------------------------------------------------------------------------------
// BufferSlots

struct BufferSlots::Block {
  size_t object_size;  // rounded to the alignment, so what follows it is aligned
  size_t data_size;
  size_t slot_size;    // head and object, and the data where it follows the object
  size_t data_align;   // of the data, and of the block
  size_t data_stride;  // from one slot's data to the next
  size_t data_offset;  // where the data of the first slot starts, from the block
  size_t slots;
  size_t carved = 0;  // slots handed out at least once; the others were never touched
  size_t live = 0;
  void* free = nullptr;  // slots given back, linked through their first word
  Block* next_open = nullptr;
  Block* prior_open = nullptr;
  bool is_open = false;
  Block* next = nullptr;
  Block* prior = nullptr;

  static constexpr size_t kAlign = 16;
  static size_t HeaderSize() { return (sizeof(Block) + kAlign - 1) / kAlign * kAlign; }
  uint8_t* Slot(size_t n) { return reinterpret_cast<uint8_t*>(this) + HeaderSize() + n * slot_size; }
  size_t SlotNumber(const uint8_t* slot) const {
    return static_cast<size_t>(slot - (reinterpret_cast<const uint8_t*>(this) + HeaderSize())) / slot_size;
  }
  uint8_t* Data(size_t n) { return reinterpret_cast<uint8_t*>(this) + data_offset + n * data_stride; }
};

BufferSlots::~BufferSlots() {
  while (all_) Free(all_);
}

BufferSlots::Block* BufferSlots::BlockOf(void* object) {
  Block* block = nullptr;
  std::memcpy(&block, static_cast<uint8_t*>(object) - kHead, sizeof block);
  return block;
}

void BufferSlots::Open(Block* block) {
  if (block->is_open) return;
  block->is_open = true;
  block->prior_open = nullptr;
  block->next_open = open_;
  if (open_) open_->prior_open = block;
  open_ = block;
}

void BufferSlots::Close(Block* block) {
  if (!block->is_open) return;
  block->is_open = false;
  if (block->prior_open) {
    block->prior_open->next_open = block->next_open;
  } else {
    open_ = block->next_open;
  }
  if (block->next_open) block->next_open->prior_open = block->prior_open;
  block->next_open = nullptr;
  block->prior_open = nullptr;
}

void BufferSlots::Free(Block* block) {
  Close(block);
  if (block->prior) {
    block->prior->next = block->next;
  } else {
    all_ = block->next;
  }
  if (block->next) block->next->prior = block->prior;
  const size_t align = block->data_align;
  block->~Block();
  ::operator delete (static_cast<void*>(block), std::align_val_t{align});
}

void* BufferSlots::Take(size_t object_size, size_t data_size, uint8_t** data) {
  const size_t object = (object_size + Block::kAlign - 1) / Block::kAlign * Block::kAlign;
  const size_t bytes = (data_size + Block::kAlign - 1) / Block::kAlign * Block::kAlign;
  Block* block = open_;
  // The first open block of these sizes (blocks of other sizes only drain).
  while (block && (block->object_size != object || block->data_size != bytes)) block = block->next_open;
  if (!block) {
    // Data of a page or more lies apart from the objects, each slot's on pages of its own, so that
    // the part of it a buffer never fills (an index page's room to unpack into) is never touched
    // and takes no memory; smaller data follows its object in the slot.
    const bool apart = bytes >= kDataPage;
    const size_t data_align = apart ? kDataPage : Block::kAlign;
    const size_t slot_size = kHead + object + (apart ? 0 : bytes);
    const size_t data_stride = apart ? (bytes + kDataPage - 1) / kDataPage * kDataPage : slot_size;
    const size_t slots = next_block_slots_;
    const size_t data_offset = apart ? (Block::HeaderSize() + slots * slot_size + kDataPage - 1) / kDataPage * kDataPage
                                     : Block::HeaderSize() + kHead + object;
    const size_t block_size = apart ? data_offset + slots * data_stride : Block::HeaderSize() + slots * slot_size;
    // Each block holds twice the last, up to 64 KiB of slots (at least 16): blocks stay below the
    // size the heap maps from the system for each, so a block given back is reused by the next
    // without the system zeroing fresh pages again. Sixteen slots of data apart are larger than
    // that: such a block is mapped, and the pages its buffers never fill are never made.
    next_block_slots_ =
        std::min<size_t>(2 * slots, std::max<size_t>(16, (64 << 10) / (slot_size + (apart ? data_stride : 0))));
    void* memory = ::operator new (block_size, std::align_val_t{data_align});
    block = new (memory) Block{object, bytes, slot_size, data_align, data_stride, data_offset, slots};
    block->next = all_;
    if (all_) all_->prior = block;
    all_ = block;
    Open(block);
  }
  uint8_t* slot = nullptr;
  if (block->free) {
    slot = static_cast<uint8_t*>(block->free) - kHead;
    std::memcpy(&block->free, block->free, sizeof block->free);
  } else {
    slot = block->Slot(block->carved++);
  }
  if (++block->live == block->slots) Close(block);
  std::memcpy(slot, &block, sizeof block);
  *data = bytes > 0 ? block->Data(block->SlotNumber(slot)) : nullptr;
  return slot + kHead;
}

void BufferSlots::Give(void* object) {
  Block* block = BlockOf(object);
  std::memcpy(object, &block->free, sizeof block->free);
  block->free = object;
  if (--block->live == 0 && (block->next || block->prior)) {
    // Empty, and not the only block: back to the heap.
    Free(block);
    return;
  }
  Open(block);
}

// ---------------------------------------------------------------------------------------------
// SpilledImages

ImageArena::~ImageArena() = default;

uint8_t* ImageArena::Take(size_t bytes) {
  if (bytes > kPieceBytes) {
    // In front: the last block stays the one pieces are cut from.
    Block own{.memory = std::make_unique<platform::LargeBlock>(bytes), .cut = 0, .live = 1};
    own.cut = own.memory->Size();
    uint8_t* const piece = own.memory->Data();
    blocks_.insert(blocks_.begin(), std::move(own));
    return piece;
  }
  if (blocks_.empty() || blocks_.back().cut + kPieceBytes > blocks_.back().memory->Size()) {
    blocks_.push_back({.memory = std::make_unique<platform::LargeBlock>(platform::LargeBlock::kGranule)});
  }
  Block& block = blocks_.back();
  uint8_t* const piece = block.memory->Data() + block.cut;
  block.cut += kPieceBytes;
  ++block.live;
  return piece;
}

void ImageArena::Give(uint8_t* piece) {
  for (size_t b = blocks_.size(); b-- > 0;) {
    Block& block = blocks_[b];
    uint8_t* const start = block.memory->Data();
    if (piece < start || piece >= start + block.memory->Size()) continue;
    // Cut to the end, or left behind by a newer block: nothing more comes from it.
    if (--block.live == 0 && (block.cut + kPieceBytes > block.memory->Size() || b + 1 < blocks_.size())) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    }
    return;
  }
}

void SpilledImages::Reset(size_t image_size) {
  if (image_size != image_size_) {
    for (Chunk& chunk : chunks_) {
      if (chunk.images) arena_.Give(chunk.images);
    }
    for (Chunk& spare : spares_) arena_.Give(spare.images);
    spares_.clear();
  } else {
    for (Chunk& chunk : chunks_) {
      if (chunk.images) Retire(chunk);
    }
  }
  chunks_.clear();
  first_chunk_ = 0;
  held_ = 0;
  dirty_ = 0;
  highest_ = 0;
  image_size_ = image_size;
  const size_t fit = image_size > 0 ? std::max<size_t>(kChunkBytes / image_size, 1) : 1;
  per_chunk_ = std::bit_floor(fit);
  chunk_shift_ = std::countr_zero(per_chunk_);
}

void SpilledImages::KeepSpares(size_t bytes) {
  spare_bytes_ = bytes;
  for (const size_t fit = bytes / ChunkMemory(); spares_.size() > fit; spares_.pop_back())
    arena_.Give(spares_.back().images);
}

void SpilledImages::Retire(Chunk& chunk) {
  chunk.held = 0;
  if ((spares_.size() + 1) * ChunkMemory() <= spare_bytes_) {
    spares_.push_back(std::move(chunk));
  } else {
    arena_.Give(chunk.images);
    chunk.states.reset();
  }
  chunk.images = nullptr;
}

const SpilledImages::Chunk* SpilledImages::ChunkOf(int32_t number) const {
  if (held_ == 0 || number <= 0 || number > highest_) return nullptr;
  const int64_t at = ChunkIndex(number) - first_chunk_;
  if (at < 0 || at >= static_cast<int64_t>(chunks_.size())) return nullptr;
  const Chunk& chunk = chunks_[static_cast<size_t>(at)];
  return chunk.held > 0 ? &chunk : nullptr;
}

SpilledImages::Chunk* SpilledImages::ChunkOf(int32_t number, bool make) {
  const int64_t index = ChunkIndex(number);
  if (chunks_.empty()) first_chunk_ = index;
  if (index < first_chunk_) {
    if (!make) return nullptr;
    std::vector<Chunk> grown(static_cast<size_t>(first_chunk_ - index));
    grown.reserve(grown.size() + chunks_.size());
    for (Chunk& chunk : chunks_) grown.push_back(std::move(chunk));
    chunks_ = std::move(grown);
    first_chunk_ = index;
  }
  const auto at = static_cast<size_t>(index - first_chunk_);
  if (at >= chunks_.size()) {
    if (!make) return nullptr;
    chunks_.resize(at + 1);
  }
  Chunk& chunk = chunks_[at];
  if (!chunk.images) {
    if (!make) return nullptr;
    if (spares_.empty()) {
      chunk.images = arena_.Take(per_chunk_ * image_size_);
      chunk.states = std::make_unique<uint8_t[]>(per_chunk_);
    } else {
      chunk = std::move(spares_.back());
      spares_.pop_back();
      std::memset(chunk.states.get(), kAbsent, per_chunk_);
    }
  }
  return &chunk;
}

SpilledImages::State SpilledImages::StateOf(int32_t number) const {
  const Chunk* chunk = ChunkOf(number);
  return chunk != nullptr ? static_cast<State>(chunk->states[Place(number)]) : kAbsent;
}

const uint8_t* SpilledImages::Image(int32_t number) const {
  const Chunk* chunk = ChunkOf(number);
  if (chunk == nullptr || chunk->states[Place(number)] == kAbsent) return nullptr;
  return chunk->images + Place(number) * image_size_;
}

uint8_t* SpilledImages::Image(int32_t number) {
  return const_cast<uint8_t*>(static_cast<const SpilledImages&>(*this).Image(number));
}

uint8_t* SpilledImages::Put(int32_t number) {
  Chunk& chunk = *ChunkOf(number, true);
  uint8_t& state = chunk.states[Place(number)];
  if (state == kAbsent) {
    ++chunk.held;
    ++held_;
  }
  if (state != kDirty) ++dirty_;
  state = kDirty;
  highest_ = std::max(highest_, number);
  return chunk.images + Place(number) * image_size_;
}

uint8_t* SpilledImages::MarkDirty(int32_t number) {
  Chunk* chunk = held_ > 0 && number > 0 && number <= highest_ ? ChunkOf(number, false) : nullptr;
  if (chunk == nullptr) return nullptr;
  uint8_t& state = chunk->states[Place(number)];
  if (state == kAbsent) return nullptr;
  if (state != kDirty) ++dirty_;
  state = kDirty;
  return chunk->images + Place(number) * image_size_;
}

void SpilledImages::SetState(int32_t number, State state) {
  Chunk* chunk = held_ > 0 ? ChunkOf(number, false) : nullptr;
  if (chunk == nullptr || state == kAbsent) return;
  uint8_t& held = chunk->states[Place(number)];
  if (held == kAbsent) return;
  if (held == kDirty) --dirty_;
  if (state == kDirty) ++dirty_;
  held = state;
}

void SpilledImages::Erase(int32_t number) {
  Chunk* chunk = held_ > 0 && number > 0 && number <= highest_ ? ChunkOf(number, false) : nullptr;
  if (chunk == nullptr) return;
  uint8_t& state = chunk->states[Place(number)];
  if (state == kAbsent) return;
  if (state == kDirty) --dirty_;
  state = kAbsent;
  --held_;
  // An empty chunk leaves at once (a commit's images leave with the trim), its memory kept as a
  // spare or given back.
  if (--chunk->held == 0) Retire(*chunk);
  if (held_ == 0) {
    chunks_.clear();
    highest_ = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// BufferIndex

TBuffer* BufferIndex::Find(int32_t number) const {
  if (size_ == 0) return nullptr;
  for (TBuffer* buffer = heads_[Home(number)]; buffer; buffer = buffer->hash_next_) {
    if (buffer->number_ == number) return buffer;
  }
  return nullptr;
}

void BufferIndex::Prefetch(int32_t number) const {
  if (size_ == 0) return;
  const TBuffer* buffer = heads_[Home(number)];
  if (buffer == nullptr) return;
  const char* object = reinterpret_cast<const char*>(buffer);
  for (size_t line = 0; line < sizeof(TBuffer); line += 64) __builtin_prefetch(object + line);
}

void BufferIndex::PrefetchBucket(int32_t number) const {
  if (size_ == 0) return;
  __builtin_prefetch(&heads_[Home(number)]);
}

inline void BufferIndex::Chain(TBuffer* buffer) {
  TBuffer** head = &heads_[Home(buffer->number_)];
  buffer->hash_next_ = *head;
  if (*head) (*head)->hash_link_ = &buffer->hash_next_;
  buffer->hash_link_ = head;
  *head = buffer;
}

inline void BufferIndex::Enter(TBuffer* buffer) {
  // At most one buffer per two buckets keeps the chains at about one buffer.
  if (size_ >= grow_at_) [[unlikely]]
    Rehash(std::max<size_t>(heads_.size() * 2, 16));
  Chain(buffer);
  ++size_;
  highest_ = std::max(highest_, buffer->number_);
}

void BufferIndex::Insert(TBuffer* buffer) { Enter(buffer); }

bool BufferIndex::Erase(TBuffer* buffer) {
  // The buffer knows where it is chained, so a buffer renumbered while cached leaves the index
  // just the same, and the eviction path does not wait on a bucket search.
  TBuffer** link = buffer->hash_link_;
  if (!link || size_ == 0) return false;
  TBuffer* next = buffer->hash_next_;
  *link = next;
  if (next) next->hash_link_ = link;
  buffer->hash_next_ = nullptr;
  buffer->hash_link_ = nullptr;
  --size_;
  return true;
}

void BufferIndex::Clear() {
  for (TBuffer*& head : heads_) {
    for (TBuffer* buffer = head; buffer;) {
      TBuffer* next = buffer->hash_next_;
      buffer->hash_next_ = nullptr;
      buffer->hash_link_ = nullptr;
      buffer = next;
    }
    head = nullptr;
  }
  size_ = 0;
  highest_ = 0;
}

void BufferIndex::Rehash(size_t buckets) {
  std::vector<TBuffer*> old_heads = std::move(heads_);
  heads_.assign(buckets, nullptr);
  grow_at_ = buckets / 2;
  mask_ = buckets - 1;
  bits_ = 0;
  for (size_t s = buckets; s > 1; s >>= 1) ++bits_;
  for (TBuffer* head : old_heads) {
    for (TBuffer* buffer = head; buffer;) {
      TBuffer* next = buffer->hash_next_;
      Chain(buffer);
      buffer = next;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TBufferedFile: opening and closing

TBufferedFile::TBufferedFile(BufferedTable& table) : table_(table) {}

TBufferedFile::~TBufferedFile() {
  LeaveSharedCache();
  DestroyPool();
}

TBuffer* TBufferedFile::MakePoolBuffer() {
  const size_t data_size = SlotDataSize();
  uint8_t* data = nullptr;
  void* object = slots_.Take(BufferObjectSize(), data_size, &data);
  try {
    return MakeBufferAt(object, std::span<uint8_t>(data, data ? data_size : 0));
  } catch (...) {
    slots_.Give(object);
    throw;
  }
}

void TBufferedFile::DestroyPoolBuffer(TBuffer* buffer) {
  buffer->~TBuffer();
  slots_.Give(buffer);
}

void TBufferedFile::DestroyPool() {
  for (TBuffer* buffer : pool_) DestroyPoolBuffer(buffer);
  pool_.clear();
}

void TBufferedFile::Open(std::unique_ptr<BlockFile> file) {
  if (!file_) {
    file_ = std::move(file);
    ForgetHeaderImage();
  }
}

void TBufferedFile::Close() {
  ClearBuffers();
  LeaveSharedCache();
  ForgetHeaderImage();
  file_.reset();
}

void TBufferedFile::CreateFile(std::unique_ptr<BlockFile> file) {
  ClearBuffers();
  LeaveSharedCache();
  ForgetHeaderImage();
  file_ = std::move(file);
}

BlockFile& TBufferedFile::File() const {
  if (!file_) table_.RaiseError(CAIRN_READERR);
  return *file_;
}

void TBufferedFile::AfterOpen() {
  ClearBuffers();
  JoinSharedCache();
  read_ahead_limit_ = std::max(GetReadAheadLimit(), 1);
}

void TBufferedFile::JoinSharedCache() {
  LeaveSharedCache();
  CacheBudget& shared = table_.SharedCache();
  // A buffer counts its data and its object, as the configured counts are worked out from the bytes.
  unit_ = static_cast<int64_t>(std::max(GetMemoryBufferSize(), 1)) + static_cast<int64_t>(sizeof(TBuffer));
  share_ = static_cast<int64_t>(std::max(GetMaxBufferCount(), 1)) * unit_;
  shared.total_ += share_;
  shared.used_ += static_cast<int64_t>(pool_.size()) * unit_;
  shared.members_.push_back(this);
  shared_ = &shared;
  clock_ = &shared.clock_;
  capacity_ = 0;
}

void TBufferedFile::LeaveSharedCache() {
  spilled_.KeepSpares(0);
  if (!shared_) return;
  shared_->total_ -= share_;
  shared_->used_ -= static_cast<int64_t>(pool_.size()) * unit_;
  std::erase(shared_->members_, this);
  shared_ = nullptr;
  clock_ = &own_clock_;
  // Alone (closed, or being made anew until it opens) it keeps what it holds.
  capacity_ = std::max(capacity_, static_cast<int32_t>(pool_.size()));
}

bool TBufferedFile::HasRoom() const {
  if (static_cast<int32_t>(pool_.size()) < capacity_) return true;
  return shared_ && shared_->used_ + unit_ <= shared_->total_;
}

int32_t TBufferedFile::CacheCapacity() const {
  const auto held = static_cast<int64_t>(pool_.size());
  if (!shared_) return capacity_;
  const int64_t room = std::max<int64_t>(shared_->total_ - shared_->used_, 0) / unit_;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(capacity_, held + room), INT32_MAX));
}

size_t TBufferedFile::KeepableCount() const {
  if (!shared_) return static_cast<size_t>(std::max(GetMaxBufferCount(), 1));
  const int64_t others = shared_->used_ - static_cast<int64_t>(pool_.size()) * unit_;
  return static_cast<size_t>(std::max<int64_t>((shared_->total_ - others) / unit_, 1));
}

TBuffer* TBufferedFile::OlderElsewhere(const TBuffer* mine) const {
  if (!shared_ || shared_->members_.size() < 2) return nullptr;
  TBuffer* oldest = nullptr;
  uint64_t stamp = mine ? mine->used_at_ : UINT64_MAX;
  for (const TBufferedFile* member : shared_->members_) {
    if (member == this || member->read_region_size_ > 0) continue;
    // Only the least recent end is looked at: the other file's own search walks its list.
    TBuffer* candidate = member->least_recent_;
    if (candidate && candidate->dirty_ == 0 && candidate->pin_count_ == 0 && candidate->used_at_ < stamp) {
      oldest = candidate;
      stamp = candidate->used_at_;
    }
  }
  return oldest;
}

void TBufferedFile::TruncateToHeader() {
  File().Truncate(GetHeaderSize());
  if (table_.ForceBufferFlush()) File().Sync();
  table_.SetHeaderWritten();
}

void TBufferedFile::EmptyFile() {
  ClearBuffers();
  TruncateToHeader();
  ResetToEmpty();
}

void TBufferedFile::ResetToEmpty() { ClearBuffers(); }

void TBufferedFile::KeepHeaderImage(std::span<const uint8_t> image) {
  if (table_.KeepsDiskImages()) {
    header_disk_image_.assign(image.begin(), image.end());
  } else {
    header_disk_image_.clear();
  }
}

void TBufferedFile::ReadExact(int64_t offset, uint8_t* destination, size_t count) {
  if (File().ReadAt(offset, destination, count) != count) table_.RaiseError(CAIRN_READERR);
}

void TBufferedFile::WriteExact(int64_t offset, const uint8_t* source, size_t count) {
  File().WriteAt(offset, source, count);
  table_.SetHeaderWritten();
}

int64_t TBufferedFile::GetLogicalSize() const {
  return GetHeaderSize() + static_cast<int64_t>(GetBufferCount()) * GetDiskBufferSize();
}

// ---------------------------------------------------------------------------------------------
// The recency list

// front_ mirrors the first kFrontSize buffers of the recency list, so that the lookup compares the
// most recent numbers without walking the links one after another.

void TBufferedFile::PushFront(TBuffer* buffer) {
  static_assert(kFrontSize == 4);
  front_[3] = front_[2];
  front_[2] = front_[1];
  front_[1] = front_[0];
  front_[0] = buffer;
}

void TBufferedFile::RefreshFront() {
  TBuffer* buffer = most_recent_;
  for (TBuffer*& slot : front_) {
    slot = buffer;
    if (buffer) buffer = buffer->next_;
  }
}

bool TBufferedFile::InFront(const TBuffer* buffer) const {
  return front_[0] == buffer || front_[1] == buffer || front_[2] == buffer || front_[3] == buffer;
}

void TBufferedFile::LinkMostRecent(TBuffer* buffer) {
  buffer->used_at_ = ++*clock_;
  buffer->prior_ = nullptr;
  buffer->next_ = most_recent_;
  if (most_recent_) most_recent_->prior_ = buffer;
  most_recent_ = buffer;
  if (!least_recent_) least_recent_ = buffer;
  PushFront(buffer);
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  if (buffer->old_) LeaveOld(buffer);
  if (buffer->prior_) {
    buffer->prior_->next_ = buffer->next_;
  } else if (most_recent_ == buffer) {
    most_recent_ = buffer->next_;
  }
  if (buffer->next_) {
    buffer->next_->prior_ = buffer->prior_;
  } else if (least_recent_ == buffer) {
    least_recent_ = buffer->prior_;
  }
  buffer->next_ = nullptr;
  buffer->prior_ = nullptr;
  if (InFront(buffer)) RefreshFront();
}

void TBufferedFile::LeaveOld(TBuffer* buffer) {
  buffer->old_ = false;
  --old_count_;
  // The part's buffers are the last of the list: the one after it is old too, or there is none.
  if (old_head_ == buffer) old_head_ = buffer->next_;
}

void TBufferedFile::FillOld() {
  for (const size_t target = OldTarget(); old_count_ < target;) {
    TBuffer* const next = old_head_ ? old_head_->prior_ : least_recent_;
    if (!next) return;
    next->old_ = true;
    old_head_ = next;
    ++old_count_;
  }
}

void TBufferedFile::LinkOld(TBuffer* buffer) {
  if (!old_head_ && !least_recent_) {
    LinkMostRecent(buffer);
  } else if (!old_head_) {
    // No old part yet: the buffer starts it at the least recent end.
    buffer->used_at_ = least_recent_->used_at_;
    buffer->prior_ = least_recent_;
    buffer->next_ = nullptr;
    least_recent_->next_ = buffer;
    least_recent_ = buffer;
  } else {
    buffer->used_at_ = old_head_->used_at_;
    TBuffer* const before = old_head_->prior_;
    buffer->prior_ = before;
    buffer->next_ = old_head_;
    old_head_->prior_ = buffer;
    if (before) {
      before->next_ = buffer;
    } else {
      most_recent_ = buffer;
    }
  }
  buffer->old_ = true;
  old_head_ = buffer;
  ++old_count_;
  old_part_ = true;
  // Fewer buffers before it than front_ mirrors: it is among the first ones.
  if (pool_.size() - old_count_ < static_cast<size_t>(kFrontSize)) RefreshFront();
  FillOld();
}

void TBufferedFile::PromoteOld(TBuffer* buffer) {
  LeaveOld(buffer);
  after_last_hit_ = buffer->next_;
  Unlink(buffer);
  LinkMostRecent(buffer);
  FillOld();
}

[[gnu::always_inline]] inline void TBufferedFile::MoveToFront(TBuffer* buffer) {
  if (buffer->old_) [[unlikely]] {
    PromoteOld(buffer);
    return;
  }
  buffer->used_at_ = ++*clock_;
  if (buffer == most_recent_) return;
  after_last_hit_ = buffer->next_;
  // Not the most recent, so it has a prior; unlink it and put it at the front.
  buffer->prior_->next_ = buffer->next_;
  if (buffer->next_) {
    buffer->next_->prior_ = buffer->prior_;
  } else {
    least_recent_ = buffer->prior_;
  }
  buffer->prior_ = nullptr;
  buffer->next_ = most_recent_;
  most_recent_->prior_ = buffer;
  most_recent_ = buffer;
  // The buffers before it move down one place; those after it keep theirs.
  TBuffer* const first = front_[0];
  TBuffer* const second = front_[1];
  TBuffer* const third = front_[2];
  front_[0] = buffer;
  front_[1] = first;
  if (second != buffer) {
    front_[2] = second;
    if (third != buffer) front_[3] = third;
  }
}

TBuffer* TBufferedFile::FindCachedBuffer(int32_t number) const { return index_.Find(number); }

void TBufferedFile::PrefetchHit(int32_t number) const {
  const TBuffer* buffer = index_.Find(number);
  if (buffer == nullptr) return;
  __builtin_prefetch(buffer->bytes_);
  __builtin_prefetch(buffer->bytes_ + 64);
  // MoveToFront writes the next_ of the buffer before it and the prior_ of the one after it.
  if (buffer->prior_ != nullptr) __builtin_prefetch(&buffer->prior_->next_, 1);
  if (buffer->next_ != nullptr) __builtin_prefetch(&buffer->next_->prior_, 1);
}

void TBufferedFile::DropBuffer(TBuffer* buffer, bool announce) {
  if (announce && buffer->dirty_ == 0) BufferLeaving(*buffer);
  if (after_last_hit_ == buffer) after_last_hit_ = nullptr;
  Unlink(buffer);
  index_.Erase(buffer);
  if (buffer->dirty_ != 0) UnlinkDirty(buffer);
  buffer->pooled_ = false;
  if (shared_) shared_->used_ -= unit_;
  const size_t slot = buffer->slot_;
  if (slot + 1 != pool_.size()) {
    pool_[slot] = pool_.back();
    pool_[slot]->slot_ = static_cast<uint32_t>(slot);
  }
  pool_.pop_back();
  DestroyPoolBuffer(buffer);
}

TBuffer* TBufferedFile::FindVictim() {
  if (dirty_count_ == static_cast<int64_t>(pool_.size())) return nullptr;  // every buffer is dirty: no victim
  // Each buffer is looked at once at most: those moved to the front are not met again.
  size_t left = pool_.size();
  for (TBuffer* candidate = least_recent_; candidate && left > 0; --left) {
    TBuffer* const prior = candidate->prior_;
    if (candidate->pin_count_ == 0) {
      if (candidate->dirty_ == 0) return candidate;
      // Not reusable before a flush: out of the way of the searches that follow.
      if (candidate != most_recent_) {
        Unlink(candidate);
        LinkMostRecent(candidate);
      }
    }
    candidate = prior;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The dirty list

void TBufferedFile::LinkDirty(TBuffer* buffer) {
  buffer->dirty_next_ = nullptr;
  buffer->dirty_prior_ = dirty_last_;
  if (dirty_last_) {
    dirty_last_->dirty_next_ = buffer;
  } else {
    dirty_first_ = buffer;
  }
  dirty_last_ = buffer;
  ++dirty_count_;
}

void TBufferedFile::UnlinkDirty(TBuffer* buffer) {
  if (buffer->dirty_prior_) {
    buffer->dirty_prior_->dirty_next_ = buffer->dirty_next_;
  } else {
    dirty_first_ = buffer->dirty_next_;
  }
  if (buffer->dirty_next_) {
    buffer->dirty_next_->dirty_prior_ = buffer->dirty_prior_;
  } else {
    dirty_last_ = buffer->dirty_prior_;
  }
  buffer->dirty_next_ = nullptr;
  buffer->dirty_prior_ = nullptr;
  --dirty_count_;
}

// ---------------------------------------------------------------------------------------------
// Getting buffers

TBuffer* TBufferedFile::TakeFreeBuffer() {
  if (HasRoom()) return NewPoolBuffer();
  // Where eviction may not write (a transaction) and more than three quarters of the buffers are
  // dirty, the cache grows without a search: each lap of searches passes every dirty buffer for the
  // few clean ones, so a transaction that dirties what it reads would pay the square of its size.
  const bool mostlyDirty = dirty_count_ * 4 > static_cast<int64_t>(pool_.size()) * 3 && !table_.EvictionMayWrite();
  TBuffer* victim = mostlyDirty ? nullptr : FindVictim();
  // A buffer another file of the table used longer ago gives its bytes instead.
  while (TBuffer* older = OlderElsewhere(victim)) {
    older->owner_.DropBuffer(older);
    if (HasRoom()) return NewPoolBuffer();
  }
  if (!victim && table_.EvictionMayWrite() && FlushDirtyBuffers(true)) victim = FindVictim();
  if (!victim && SpillDirty()) {
    if (HasRoom()) return NewPoolBuffer();
    victim = FindVictim();
  }
  if (!victim) {
    // Nothing can be reused (inside a transaction every buffer may be dirty): grow by half at
    // least, so a long transaction searches a logarithmic number of times instead of once per
    // new buffer. Capacity is a limit; buffers are still made one at a time.
    const auto held = static_cast<int32_t>(pool_.size());
    capacity_ = std::max(capacity_, held) + std::max({GetGrowthStep(), 1, held / 2});
    return NewPoolBuffer();
  }
  BufferLeaving(*victim);
  Unlink(victim);
  if (!index_.Erase(victim)) RaiseBuffersCorrupt();
  return victim;
}

TBuffer* TBufferedFile::NewPoolBuffer() {
  if (pool_.size() == pool_.capacity()) pool_.reserve(std::max<size_t>(16, 2 * pool_.capacity()));
  TBuffer* result = MakePoolBuffer();
  pool_.push_back(result);
  result->slot_ = static_cast<uint32_t>(pool_.size() - 1);
  result->pooled_ = true;
  if (shared_) shared_->used_ += unit_;
  if (result->dirty_ != 0) LinkDirty(result);
  return result;
}

[[gnu::always_inline]] inline TBuffer* TBufferedFile::ObtainFreeBuffer(int32_t number, uint8_t kind, bool for_load) {
  // Mostly the cache is full and its least recent buffer is clean and unpinned: that buffer is
  // the victim the walk in TakeFreeBuffer would find first.
  TBuffer* result = least_recent_;
  if (result && result->dirty_ == 0 && result->pin_count_ == 0 && !HasRoom() && !OlderElsewhere(result)) {
    BufferLeaving(*result);
    if (result->old_) LeaveOld(result);
    least_recent_ = result->prior_;
    if (least_recent_) {
      least_recent_->next_ = nullptr;
      // A read ahead takes victim after victim from this end, each one last touched a whole cache
      // ago and so out of the processor's caches: the next one's data, and the one after it, are
      // fetched while this one is loaded.
      __builtin_prefetch(least_recent_->bytes_, 1);
      if (TBuffer* after = least_recent_->prior_) {
        const char* object = reinterpret_cast<const char*>(after);
        for (size_t line = 0; line < sizeof(TBuffer); line += 64) __builtin_prefetch(object + line, 1);
      }
    } else {
      most_recent_ = nullptr;
    }
    result->prior_ = nullptr;
    // The least recent buffer is among the first ones only in a cache of so few buffers.
    if (pool_.size() <= static_cast<size_t>(kFrontSize)) RefreshFront();
    if (!index_.Erase(result)) RaiseBuffersCorrupt();
  } else {
    result = TakeFreeBuffer();
  }
  result->pin_count_ = 0;
  result->disk_image_.clear();
  if (for_load && result->load_rewrites_all_) {
    result->SetDirtyFlag(0);
  } else {
    result->Clear(kind);
  }
  result->number_ = number;
  index_.Enter(result);
  if (for_load && read_enters_old_) {
    LinkOld(result);
  } else {
    LinkMostRecent(result);
  }
  return result;
}

[[gnu::always_inline]] inline TBuffer* TBufferedFile::LookUp(int32_t number) {
  // The scan depth is a constant of the file kind: asked once.
  if (mru_scan_depth_ < 0) mru_scan_depth_ = std::max(GetMRUScanDepth(), 0);
  const int32_t depth = mru_scan_depth_;
  if (depth >= kFrontSize) {
    // Unrolled: the four loads are independent of each other.
    if (front_[0] && front_[0]->number_ == number) return front_[0];
    if (front_[1] && front_[1]->number_ == number) return front_[1];
    if (front_[2] && front_[2]->number_ == number) return front_[2];
    if (front_[3] && front_[3]->number_ == number) return front_[3];
    if (depth > kFrontSize && front_[kFrontSize - 1]) {
      TBuffer* candidate = front_[kFrontSize - 1]->next_;
      for (int32_t left = depth - kFrontSize; candidate && left > 0; candidate = candidate->next_, --left) {
        if (candidate->number_ == number) return candidate;
      }
    }
  } else {
    for (int32_t i = 0; i < depth && front_[i]; ++i) {
      if (front_[i]->number_ == number) return front_[i];
    }
  }
  if (after_last_hit_ && after_last_hit_->number_ == number) return after_last_hit_;
  return index_.Find(number);
}

TBuffer* TBufferedFile::TakeCached(int32_t number) {
  TBuffer* cached = LookUp(number);
  // A new buffer at the end goes the long way even when an old copy of its number lingers.
  if (!cached || number == GetBufferCount() + 1) return nullptr;
  MoveToFront(cached);
  cached->Pin();
  return cached;
}

TBuffer* TBufferedFile::TouchCached(int32_t number) {
  TBuffer* cached = number > 0 ? LookUp(number) : nullptr;
  if (cached) MoveToFront(cached);
  return cached;
}

int32_t TBufferedFile::StartGrowth() {
  const int32_t number = GetBufferCount() + 1;
  CheckCanGrow();
  // A copy of this number can linger from before the file was emptied; it no longer exists. None
  // can where no number this high was ever cached (an append past the end, mostly).
  if (TBuffer* stale = number <= index_.HighestNumber() ? FindCachedBuffer(number) : nullptr) {
    if (stale->PinCount() > 0) RaiseBuffersCorrupt();
    DropBuffer(stale);
  }
  if (!spilled_.Empty()) spilled_.Erase(number);
  return number;
}

Pinned<TBuffer> TBufferedFile::GetBufferSlow(int32_t number, const ReadAhead& read_ahead, uint8_t clear_kind) {
  if (number <= 0) RaiseBuffersCorrupt();
  const int32_t buffer_count = GetBufferCount();
  if (number == buffer_count + 1) {
    StartGrowth();
    TBuffer* fresh = ObtainFreeBuffer(number, clear_kind);
    fresh->Pin();
    Pinned<TBuffer> pinned(fresh);
    IncBufferCount();
    return pinned;
  }

  if (!spilled_.Empty() && spilled_.StateOf(number) != SpilledImages::kAbsent) [[unlikely]]
    return Unspill(number, clear_kind);

  bool disk_image_too = false;
  if (HeldElsewhere(number, elsewhere_, disk_image_too)) {
    // Copied out before a buffer is taken: taking one may drop where the copy came from.
    TBuffer* taken = ObtainFreeBuffer(number, clear_kind);
    std::memcpy(taken->Data(), elsewhere_.data(), std::min(elsewhere_.size(), static_cast<size_t>(taken->Size())));
    if (disk_image_too && KeepsImages()) taken->disk_image_.assign(elsewhere_.begin(), elsewhere_.end());
    taken->Pin();
    return Pinned<TBuffer>(taken);
  }

  if (!table_.StrictChangeDetection() && table_.ReadLockTableCheck()) return {};

  int32_t count = 1;
  const ReadDirection direction = read_ahead.direction;
  if (direction != ReadDirection::kNone) {
    count = std::min(read_ahead.count, read_ahead_limit_);
    // A backward read cannot start before buffer 1, a forward one not past the last buffer.
    const int32_t available = direction == ReadDirection::kBackward ? number : buffer_count - number + 1;
    count = std::max(1, std::min(count, available));
  }
  Finally enters_old{[this] { read_enters_old_ = false; }};
  read_enters_old_ = read_ahead.enters_old;
  TBuffer* loaded = read_ahead.following.empty() ? ReadBuffers(number, count, direction, clear_kind)
                                                 : ReadScattered(number, read_ahead, clear_kind);
  if (!loaded || loaded->BufferNumber() != number) RaiseBuffersCorrupt();
  loaded->Pin();
  return Pinned<TBuffer>(loaded);
}

[[gnu::always_inline]] inline TBuffer* TBufferedFile::LoadFromReadArea(int32_t number, std::span<uint8_t> slice,
                                                                       uint8_t clear_kind, int32_t highest_cached,
                                                                       bool keep_image) {
  if (!spilled_.Empty()) [[unlikely]] {
    // A change held apart stays; the file's older image is not taken over it. A written one is
    // what the read brought: the buffer takes its place.
    const SpilledImages::State state = spilled_.StateOf(number);
    if (state == SpilledImages::kDirty) return nullptr;
    if (state == SpilledImages::kClean) spilled_.Erase(number);
  }
  // A number above every number the index held before this read cannot be cached (this read
  // enters each number once): a forward scan skips the lookup for all it reads ahead.
  TBuffer* target = number > highest_cached ? nullptr : index_.Find(number);
  if (target) {
    if (target->dirty_ != 0 || target->pin_count_ != 0) return target;  // left as it is
  } else {
    target = ObtainFreeBuffer(number, clear_kind, true);
  }
  // Taken before LoadImage, which may decipher the slice in place.
  if (keep_image) target->disk_image_.assign(slice.begin(), slice.end());
  // Damage found while loading must not leave a half-filled buffer in the cache.
  try {
    target->LoadImage(slice);
  } catch (...) {
    DropBuffer(target, false);
    throw;
  }
  return target;
}

// While a read's buffers are distributed, a flush from eviction must not write a dirty buffer the
// read covers: it would turn clean, and the older image just read would then replace its change.
struct TBufferedFile::ReadRegion {
  TBufferedFile& file;
  ReadRegion(TBufferedFile& owner, int64_t position, int64_t size) : file(owner) {
    file.read_region_position_ = position;
    file.read_region_size_ = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  }
  ~ReadRegion() {
    file.read_region_size_ = 0;
    file.read_region_position_ = 0;
  }
  ReadRegion(const ReadRegion&) = delete;
  ReadRegion& operator=(const ReadRegion&) = delete;
};

int64_t TBufferedFile::BufferPosition(int32_t number) const {
  return GetHeaderSize() + static_cast<int64_t>(number - 1) * GetDiskBufferSize();
}

size_t TBufferedFile::ReadIntoArea(int64_t position, size_t offset, size_t size) {
  const size_t got = File().ReadAt(position, read_area_.data() + offset, size);
  CheckReadLength(got, size);
  return got;
}

void TBufferedFile::CheckReadLength(size_t got, size_t size) const {
  if (got < size && !AcceptsShortBuffers() &&
      !((table_.OpenedExclusive() || table_.InTransaction()) && table_.HeaderWritten())) {
    table_.RaiseError(CAIRN_READERR);
  }
}

TBuffer* TBufferedFile::ReadBuffers(int32_t number, int32_t count, ReadDirection direction, uint8_t clear_kind) {
  const bool backward = direction == ReadDirection::kBackward;
  return ReadRun(backward ? number - count + 1 : number, count, number, clear_kind);
}

TBuffer* TBufferedFile::ReadRun(int32_t first, int32_t count, int32_t requested, uint8_t clear_kind) {
  const int64_t disk_size = GetDiskBufferSize();
  if (disk_size <= 0) RaiseBuffersCorrupt();
  const auto size = static_cast<size_t>(disk_size);
  if (static_cast<size_t>(count) * size > kReadAreaBytes && count > 1) {
    return ReadRunInChunks(first, count, requested, clear_kind);
  }
  const int64_t position = BufferPosition(first);
  const size_t read_size = static_cast<size_t>(count) * size;
  read_area_.Reserve(read_size);
  ReadRegion region(*this, position, static_cast<int64_t>(read_size));
  const size_t got = ReadIntoArea(position, 0, read_size);
  // Read in full; where short buffers are taken, those begun too, and the requested one however
  // little of it was there.
  const bool short_buffers = AcceptsShortBuffers();
  int32_t last = first + static_cast<int32_t>((short_buffers ? got + size - 1 : got) / size) - 1;
  if (short_buffers) last = std::max(last, requested);

  // Distributed in the order that ends with the requested buffer: those above it from the highest
  // down, those below it from the lowest up (a forward read has none below, a backward one none
  // above).
  const int32_t highest_cached = index_.HighestNumber();
  const bool keep_images = KeepsImages();
  const auto load = [&](int32_t n) {
    const size_t at = static_cast<size_t>(n - first) * size;
    std::span<uint8_t> slice(read_area_.data() + at, std::min(size, got > at ? got - at : 0));
    return LoadFromReadArea(n, slice, clear_kind, highest_cached, keep_images);
  };
  for (int32_t n = last; n > requested; --n) load(n);
  for (int32_t n = first; n < requested && n <= last; ++n) load(n);
  return requested <= last ? load(requested) : nullptr;
}

TBuffer* TBufferedFile::ReadRunInChunks(int32_t first, int32_t count, int32_t requested, uint8_t clear_kind) {
  // A run read at once would land in as many bytes of memory touched for the first time (half the
  // cache, for a scan), each page of it a fault, to be copied once more into the buffers. So it
  // goes through the read area a chunk at a time, each chunk read whole and checked before any of
  // its buffers is loaded. The chunks go from the end away from the requested buffer towards it,
  // each loaded in the order a run is (from that end towards the requested buffer), so the buffers
  // enter the cache in the order of one read and the requested one last. Only what the cache lacks
  // is loaded: a failed read takes out again what the chunks before it loaded, and the cache is as
  // it was.
  const auto size = static_cast<size_t>(GetDiskBufferSize());
  const auto per_chunk = static_cast<int32_t>(std::max<size_t>(kReadAreaBytes / size, 1));
  const int32_t end = first + count - 1;
  const bool forward = requested != end;
  const bool short_buffers = AcceptsShortBuffers();
  const int32_t highest_cached = index_.HighestNumber();
  const bool keep_images = KeepsImages();
  ReadRegion region(*this, BufferPosition(first), static_cast<int64_t>(count) * static_cast<int64_t>(size));
  read_area_.Reserve(static_cast<size_t>(per_chunk) * size);
  std::vector<int32_t>& loaded = scattered_loaded_;
  loaded.clear();
  TBuffer* found = nullptr;
  try {
    for (int32_t chunk = (count - 1) / per_chunk; chunk >= 0; --chunk) {
      const int32_t low = forward ? first + chunk * per_chunk : std::max(first, end - (chunk + 1) * per_chunk + 1);
      const int32_t high = forward ? std::min(end, low + per_chunk - 1) : end - chunk * per_chunk;
      const size_t bytes = static_cast<size_t>(high - low + 1) * size;
      const size_t got = ReadIntoArea(BufferPosition(low), 0, bytes);
      int32_t last = low + static_cast<int32_t>((short_buffers ? got + size - 1 : got) / size) - 1;
      if (short_buffers && chunk == 0) last = std::max(last, std::min(requested, high));
      const auto load = [&](int32_t n) {
        if (n != requested && n <= highest_cached && FindCachedBuffer(n) != nullptr) return;
        const size_t at = static_cast<size_t>(n - low) * size;
        TBuffer* buffer =
            LoadFromReadArea(n, std::span<uint8_t>(read_area_.data() + at, std::min(size, got > at ? got - at : 0)),
                             clear_kind, highest_cached, keep_images);
        if (n == requested) {
          found = buffer;
        } else if (buffer != nullptr) {
          loaded.push_back(n);
        }
      };
      if (forward) {
        for (int32_t n = std::min(last, high); n >= low; --n) load(n);
      } else {
        for (int32_t n = low; n <= std::min(last, high); ++n) load(n);
      }
    }
  } catch (...) {
    DropLoaded(loaded);
    throw;
  }
  return found;
}

void TBufferedFile::DropLoaded(std::span<const int32_t> loaded) {
  for (const int32_t n : loaded) {
    TBuffer* buffer = index_.Find(n);
    if (buffer != nullptr && buffer->dirty_ == 0 && buffer->pin_count_ == 0) DropBuffer(buffer);
  }
}

void TBufferedFile::TouchInTurn(std::span<TBuffer* const> buffers) {
  for (auto buffer = buffers.rbegin(); buffer != buffers.rend(); ++buffer) MoveToFront(*buffer);
}

TBuffer* TBufferedFile::ReadScattered(int32_t number, const ReadAhead& read_ahead, uint8_t clear_kind) {
  const int64_t disk_size = GetDiskBufferSize();
  if (disk_size <= 0) RaiseBuffersCorrupt();
  // The batch: the requested buffer and the first of the named ones the cache lacks, as many as the
  // limit allows; the named ones after it the cache lacks are looked ahead at. Both, with the
  // named ones the cache holds, as many as it can keep.
  const int32_t buffer_count = GetBufferCount();
  std::vector<int32_t>& wanted = scattered_;
  std::vector<int32_t>& ahead = scattered_ahead_;
  std::vector<TBuffer*>& held = scattered_held_;
  wanted.assign(1, number);
  ahead.clear();
  held.clear();
  const auto batch = static_cast<size_t>(read_ahead_limit_);
  const size_t room = LookAheadRoom();
  const std::span<const int32_t> following = read_ahead.following;
  for (size_t i = 0; i < following.size() && wanted.size() + ahead.size() + held.size() < room; ++i) {
    const int32_t n = following[i];
    if (n < 1 || n > buffer_count || n == number) continue;
    if (TBuffer* cached = FindCachedBuffer(n)) {
      held.push_back(cached);
    } else if (wanted.size() < batch && i < read_ahead.read) {
      wanted.push_back(n);
    } else {
      ahead.push_back(n);
    }
  }
  // What the caller reaches next stays: what the read brings in takes the place of what it passed.
  TouchInTurn(held);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted.size() == 1) return ReadRun(number, 1, number, clear_kind);
  std::sort(ahead.begin(), ahead.end());
  ahead.erase(std::unique(ahead.begin(), ahead.end()), ahead.end());

  // One read per run of neighbours, the runs read as one batch (one system call where the file
  // allows it); a short gap between two wanted buffers is read over (its bytes cost less than
  // another read), and of what lies in it only the buffers looked ahead at are loaded (the others
  // are neither loaded nor refreshed). A batch whose runs fit the read area is read at once and
  // goes straight into the cache. A larger one goes through the area in groups of at most
  // kReadAreaBytes, each group read whole and checked before any of its buffers enters the cache:
  // a batch as large as half the cache would otherwise land in as many bytes of memory touched for
  // the first time, each page of it a fault, to be copied once more into the buffers. A failed
  // read then takes out again what the groups before it loaded, so that it leaves the cache as it
  // was, and the requested buffer's image is kept aside to be loaded last.
  const auto size = static_cast<size_t>(disk_size);
  const bool short_buffers = AcceptsShortBuffers();
  const int32_t bridge = static_cast<int32_t>(kBridgedBytes / size);
  const int64_t low = BufferPosition(wanted.front());
  ReadRegion region(*this, low, BufferPosition(wanted.back()) + disk_size - low);
  // Each run is named by the index of the first wanted buffer after it; no run is longer than
  // the area's bound unless it is one buffer.
  std::vector<size_t>& run_ends = scattered_run_ends_;
  run_ends.clear();
  size_t runs_bytes = 0;
  for (size_t i = 0; i < wanted.size();) {
    size_t end = i + 1;
    while (end < wanted.size() && wanted[end] - wanted[end - 1] - 1 <= bridge &&
           static_cast<size_t>(wanted[end] - wanted[i] + 1) * size <= kReadAreaBytes) {
      ++end;
    }
    run_ends.push_back(end);
    runs_bytes += static_cast<size_t>(wanted[end - 1] - wanted[i] + 1) * size;
    i = end;
  }
  const bool grouped = runs_bytes > kReadAreaBytes;
  const auto run_first = [&](size_t run) { return run == 0 ? size_t{0} : run_ends[run - 1]; };
  const auto run_size = [&](size_t run) {
    return static_cast<size_t>(wanted[run_ends[run] - 1] - wanted[run_first(run)] + 1) * size;
  };
  const int32_t highest_cached = index_.HighestNumber();
  const bool keep_images = KeepsImages();
  std::vector<platform::ReadPiece>& pieces = scattered_reads_;
  std::vector<int32_t>& loaded = scattered_loaded_;
  loaded.clear();
  size_t next_ahead = 0;  // the first buffer looked ahead at past the runs loaded so far
  std::span<uint8_t> requested_slice;
  bool requested_read = false;
  try {
    for (size_t group = 0; group < run_ends.size();) {
      size_t group_end = group;
      size_t group_bytes = 0;
      do {
        group_bytes += run_size(group_end++);
      } while (group_end < run_ends.size() && (!grouped || group_bytes + run_size(group_end) <= kReadAreaBytes));
      read_area_.Reserve(group_bytes);
      pieces.clear();
      size_t area = 0;
      for (size_t run = group; run < group_end; ++run) {
        pieces.push_back({.offset = BufferPosition(wanted[run_first(run)]),
                          .destination = read_area_.data() + area,
                          .count = static_cast<int64_t>(run_size(run))});
        area += run_size(run);
      }
      File().ReadPiecesAt(pieces);
      for (const platform::ReadPiece& piece : pieces) {
        CheckReadLength(static_cast<size_t>(std::max<int64_t>(piece.got, 0)), static_cast<size_t>(piece.count));
      }
      area = 0;
      for (size_t run = group; run < group_end; ++run) {
        const platform::ReadPiece& piece = pieces[run - group];
        const auto got = static_cast<size_t>(std::max<int64_t>(piece.got, 0));
        const int32_t run_low = wanted[run_first(run)];
        const int32_t run_high = wanted[run_ends[run] - 1];
        // (The area's bytes past a short read are not the file's: a short buffer's slice ends there.)
        const auto slice_of = [&](int32_t n) {
          const size_t at = static_cast<size_t>(n - run_low) * size;
          return std::span<uint8_t>(read_area_.data() + area + at, std::min(size, got > at ? got - at : 0));
        };
        const auto load = [&](int32_t n) {
          const size_t at = static_cast<size_t>(n - run_low) * size;
          if (!(at + size <= got || (short_buffers && at < got))) return;
          if (LoadFromReadArea(n, slice_of(n), clear_kind, highest_cached, keep_images) != nullptr && grouped) {
            loaded.push_back(n);
          }
        };
        while (next_ahead < ahead.size() && ahead[next_ahead] <= run_low) ++next_ahead;
        for (size_t j = run_first(run); j < run_ends[run]; ++j) {
          const int32_t n = wanted[j];
          // The buffers looked ahead at that lie before this one, inside the run.
          for (; next_ahead < ahead.size() && ahead[next_ahead] < n; ++next_ahead) load(ahead[next_ahead]);
          if (next_ahead < ahead.size() && ahead[next_ahead] == n) ++next_ahead;
          if (n != number) {
            load(n);
          } else if (const size_t at = static_cast<size_t>(n - run_low) * size; at + size <= got || short_buffers) {
            requested_slice = slice_of(n);
            requested_read = true;
            if (grouped) requested_image_.assign(requested_slice.begin(), requested_slice.end());
          }
        }
        while (next_ahead < ahead.size() && ahead[next_ahead] <= run_high) ++next_ahead;
        area += static_cast<size_t>(piece.count);
      }
      group = group_end;
    }
  } catch (...) {
    // Every number loaded was not cached before the read (see wanted and ahead above).
    DropLoaded(loaded);
    throw;
  }
  if (!requested_read) return nullptr;
  // Last, so that nothing loaded after it can take its place.
  return LoadFromReadArea(number, grouped ? std::span<uint8_t>(requested_image_) : requested_slice, clear_kind,
                          highest_cached, keep_images);
}

// ---------------------------------------------------------------------------------------------
// Writing and trimming

std::vector<TBuffer*> TBufferedFile::CollectDirty(bool from_eviction) const {
  // The list is in number order unless buffers became dirty out of order since the last
  // collection: then it is sorted and linked again in that order, so the next collection of the
  // same flush finds it sorted. A sorted list is collected in the same walk that finds it sorted.
  const int64_t disk_size = GetDiskBufferSize();
  const int64_t header_size = GetHeaderSize();
  std::vector<TBuffer*> collected;
  collected.reserve(static_cast<size_t>(dirty_count_));
  const auto collect = [&](TBuffer* buffer) {
    if (buffer->PinCount() > 0) {
      if (!from_eviction) RaiseBuffersCorrupt();
      return;
    }
    const int64_t position = header_size + static_cast<int64_t>(buffer->BufferNumber() - 1) * disk_size;
    if (read_region_size_ > 0 && position >= read_region_position_ &&
        position < read_region_position_ + read_region_size_) {
      return;
    }
    collected.push_back(buffer);
  };
  bool sorted = true;
  for (TBuffer* buffer = dirty_first_; buffer; buffer = buffer->dirty_next_) {
    if (buffer->dirty_next_ && buffer->dirty_next_->number_ < buffer->number_) {
      sorted = false;
      break;
    }
    collect(buffer);
  }
  if (sorted) return collected;
  collected.clear();
  // Sorted by number kept beside each pointer: the sort then never reaches into the buffers.
  std::vector<std::pair<int32_t, TBuffer*>> order;
  order.reserve(static_cast<size_t>(dirty_count_));
  for (TBuffer* buffer = dirty_first_; buffer; buffer = buffer->dirty_next_)
    order.emplace_back(buffer->number_, buffer);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  TBuffer* prior = nullptr;
  for (const auto& entry : order) {
    entry.second->dirty_prior_ = prior;
    if (prior) {
      prior->dirty_next_ = entry.second;
    } else {
      dirty_first_ = entry.second;
    }
    prior = entry.second;
  }
  if (prior) prior->dirty_next_ = nullptr;
  dirty_last_ = prior;
  for (const auto& entry : order) collect(entry.second);
  return collected;
}

template <class Visit>
void TBufferedFile::ForEachFlushItem(bool from_eviction, Visit visit) const {
  const std::vector<TBuffer*> buffers = CollectDirty(from_eviction);
  size_t next = 0;
  if (spilled_.DirtyCount() > 0) {
    // Merged with the buffers by number (a number is one or the other); a read in progress keeps
    // its images as it keeps its buffers.
    const int64_t disk_size = GetDiskBufferSize();
    const int64_t header_size = GetHeaderSize();
    spilled_.ForEach(SpilledImages::kDirty, [&](int32_t number, const uint8_t* /*image*/) {
      const int64_t position = header_size + static_cast<int64_t>(number - 1) * disk_size;
      if (read_region_size_ > 0 && position >= read_region_position_ &&
          position < read_region_position_ + read_region_size_) {
        return;
      }
      for (; next < buffers.size() && buffers[next]->number_ < number; ++next)
        visit(buffers[next]->number_, buffers[next]);
      visit(number, nullptr);
    });
  }
  for (; next < buffers.size(); ++next) visit(buffers[next]->number_, buffers[next]);
}

FlushPlan TBufferedFile::CollectFlush() const {
  const int64_t disk_size = GetDiskBufferSize();
  const int64_t header_size = GetHeaderSize();
  FlushPlan plan;
  plan.dirty.buffers.reserve(static_cast<size_t>(dirty_count_) + spilled_.DirtyCount());
  int32_t last = 0;
  ForEachFlushItem(false, [&](int32_t number, const TBuffer* buffer) {
    plan.dirty.buffers.push_back(number);
    if (buffer != nullptr && !buffer->disk_image_.empty()) {
      plan.kept.resize(plan.dirty.buffers.size() - 1, nullptr);
      plan.kept.push_back(&buffer->disk_image_);
    }
    if (!plan.ranges.empty() && number == last + 1) {
      plan.ranges.back().length += disk_size;
    } else {
      plan.ranges.push_back({header_size + static_cast<int64_t>(number - 1) * disk_size, disk_size});
    }
    last = number;
  });
  return plan;
}

const std::vector<uint8_t>* TBufferedFile::DiskImageOf(int32_t number) const {
  const TBuffer* buffer = index_.Find(number);
  return buffer != nullptr && !buffer->disk_image_.empty() ? &buffer->disk_image_ : nullptr;
}

std::vector<const uint8_t*> TBufferedFile::PackKept(const FlushPlan& plan) {
  RecyclePacked(packed_);
  std::vector<const uint8_t*> images;
  const auto disk_size = static_cast<size_t>(std::max(GetDiskBufferSize(), 0));
  const auto count = static_cast<size_t>(
      std::count_if(plan.kept.begin(), plan.kept.end(), [](const auto* kept) { return kept != nullptr; }));
  if (count == 0 || disk_size == 0 || count * disk_size > kMaxPackedBytes) return images;
  packed_.reserve(count);
  // The kept images were last touched when they were read or written, and the journal compares
  // each one whole: their memory is asked for all at once, to arrive while the new ones are packed.
  constexpr size_t kCacheLine = 64;
  for (const auto* kept : plan.kept) {
    if (kept == nullptr) continue;
    for (size_t at = 0; at < kept->size(); at += kCacheLine) __builtin_prefetch(kept->data() + at);
  }
  images.assign(plan.kept.size(), nullptr);
  size_t item = 0;
  ForEachFlushItem(false, [&](int32_t number, TBuffer* buffer) {
    const size_t k = item++;
    if (buffer == nullptr || k >= plan.kept.size() || plan.kept[k] == nullptr || packed_.size() == count) return;
    std::vector<uint8_t> image;
    if (!spare_images_.empty()) {
      image = std::move(spare_images_.back());
      spare_images_.pop_back();
    }
    image.resize(disk_size);
    buffer->SaveImage(image);
    buffer->SetDirty(true);  // packed, not written
    images[k] = image.data();
    packed_.push_back({number, buffer, std::move(image)});
  });
  return images;
}

void TBufferedFile::RecyclePacked(std::vector<PackedImage>& packed) {
  const size_t disk_size = static_cast<size_t>(std::max(GetDiskBufferSize(), 1));
  for (PackedImage& entry : packed) {
    if ((spare_images_.size() + 1) * disk_size > kMaxPackedBytes) break;
    if (entry.image.capacity() >= disk_size) spare_images_.push_back(std::move(entry.image));
  }
  packed.clear();
}

void TBufferedFile::ForgetDiskImages() {
  RecyclePacked(packed_);
  for (const auto& buffer : pool_) buffer->disk_image_.clear();
  header_disk_image_.clear();
  CacheDropped();
}

DirtyState TBufferedFile::SaveDirtyState() const {
  DirtyState state;
  state.buffers.reserve(static_cast<size_t>(dirty_count_));
  for (const TBuffer* buffer = dirty_first_; buffer; buffer = buffer->dirty_next_) {
    state.buffers.push_back(buffer->BufferNumber());
  }
  if (spilled_.DirtyCount() > 0) {
    // In number order with the buffers, as a flush takes them.
    spilled_.ForEach(SpilledImages::kDirty,
                     [&](int32_t number, const uint8_t* /*image*/) { state.buffers.push_back(number); });
    std::sort(state.buffers.begin(), state.buffers.end());
  }
  return state;
}

void TBufferedFile::RestoreDirtyState(const DirtyState& state) {
  RecyclePacked(packed_);
  for (int32_t number : state.buffers) {
    if (TBuffer* buffer = index_.Find(number)) {
      buffer->SetDirty(true);
    } else if (!spilled_.Empty()) {
      spilled_.SetState(number, SpilledImages::kDirty);
    }
  }
}

void TBufferedFile::ForgetChange(int32_t number) {
  if (TBuffer* made = index_.Find(number)) made->SetDirty(false);
  if (!spilled_.Empty()) spilled_.Erase(number);
}

TBuffer& TBufferedFile::Scratch() {
  if (!scratch_) scratch_ = NewBuffer();
  scratch_->SetSize(GetMemoryBufferSize());
  return *scratch_;
}

bool TBufferedFile::ReadyApart() {
  const int32_t memory_size = GetMemoryBufferSize();
  if (memory_size <= 0) return false;
  const auto image_size = static_cast<size_t>(memory_size);
  if (spilled_.Empty()) {
    if (spilled_.ImageSize() != image_size) spilled_.Reset(image_size);
    // Spare memory for images stays within the table's cache bytes.
    spilled_.KeepSpares(shared_ ? static_cast<size_t>(std::max<int64_t>(shared_->total_, 0)) : 0);
  }
  return spilled_.ImageSize() == image_size;
}

bool TBufferedFile::SpillDirty() {
  // Not while a read distributes its buffers: what it has distributed stays as it was.
  if (!SpillsDirtyImages() || read_region_size_ > 0 || dirty_count_ == 0 || !ReadyApart()) return false;
  const int32_t memory_size = GetMemoryBufferSize();
  const auto image_size = static_cast<size_t>(memory_size);
  // The least recent half: room for as many new buffers before the next search.
  const size_t wanted = std::max<size_t>(pool_.size() / 2, 1);
  size_t spilled = 0;
  size_t left = pool_.size();
  for (TBuffer* candidate = least_recent_; candidate && spilled < wanted && left > 0; --left) {
    TBuffer* const prior = candidate->prior_;
    if (candidate->dirty_ != 0 && candidate->pin_count_ == 0 && candidate->disk_image_.empty() &&
        candidate->size_ == memory_size) {
      std::memcpy(spilled_.Put(candidate->number_), candidate->bytes_, image_size);
      DropBuffer(candidate, false);
      ++spilled;
    }
    candidate = prior;
  }
  // Few that could go: the cache grows as well, so that the next search comes no sooner than
  // growing alone would bring it.
  return spilled * 2 >= wanted;
}

Pinned<TBuffer> TBufferedFile::Unspill(int32_t number, uint8_t clear_kind) {
  // The buffer first (taking one may let others go apart, or write them): the image is copied
  // and given up only once nothing can fail.
  TBuffer* taken = ObtainFreeBuffer(number, clear_kind);
  const SpilledImages::State state = spilled_.StateOf(number);
  if (const uint8_t* image = spilled_.Image(number)) {
    std::memcpy(taken->Data(), image, std::min(spilled_.ImageSize(), static_cast<size_t>(std::max(taken->Size(), 0))));
  }
  spilled_.Erase(number);
  if (state == SpilledImages::kDirty) taken->SetDirty(true);
  taken->Pin();
  return Pinned<TBuffer>(taken);
}

bool TBufferedFile::AppendApart() {
  if (!SpillsDirtyImages() || read_region_size_ > 0 || table_.EvictionMayWrite()) return false;
  // Already holding images apart, a new buffer would go the same way at the next search; with no
  // room and mostly dirty buffers, taking one would start it.
  const bool spilling = spilled_.DirtyCount() > 0;
  if (!spilling && (HasRoom() || dirty_count_ * 4 <= static_cast<int64_t>(pool_.size()) * 3)) return false;
  if (!ReadyApart()) return false;
  const int32_t number = StartGrowth();
  std::memset(spilled_.Put(number), 0, spilled_.ImageSize());
  IncBufferCount();
  return true;
}

void TBufferedFile::StoreImage(int32_t number, std::span<const uint8_t> image) {
  if (uint8_t* apart = spilled_.Empty() ? nullptr : spilled_.MarkDirty(number)) {
    std::memcpy(apart, image.data(), std::min(image.size(), spilled_.ImageSize()));
    return;
  }
  Pinned<TBuffer> buffer = GetBuffer(number);
  if (!buffer) RaiseBuffersCorrupt();
  std::memcpy(buffer->Data(), image.data(), std::min(image.size(), static_cast<size_t>(std::max(buffer->Size(), 0))));
  buffer->SetDirty(true);
}

void TBufferedFile::DropWrittenSpilled() {
  if (spilled_.HeldCount() == spilled_.DirtyCount()) return;
  std::vector<int32_t> written;
  written.reserve(spilled_.HeldCount() - spilled_.DirtyCount());
  TBuffer& leaving = Scratch();
  const size_t size = std::min(spilled_.ImageSize(), static_cast<size_t>(std::max(leaving.Size(), 0)));
  spilled_.ForEach(SpilledImages::kClean, [&](int32_t number, const uint8_t* image) {
    // Handed over as a clean buffer leaving: copies of the file a kind keeps take its image.
    std::memcpy(leaving.Data(), image, size);
    leaving.SetBufferNumber(number);
    BufferLeaving(leaving);
    written.push_back(number);
  });
  for (const int32_t number : written) spilled_.Erase(number);
}

bool TBufferedFile::FlushDirtyBuffers(bool from_eviction) {
  return FlushDirtyBuffers(from_eviction,
                           [this](std::span<const platform::WritePiece> pieces) { File().WritePiecesAt(pieces); });
}

size_t TBufferedFile::FlushBatchItems() const {
  return std::max<size_t>(kWriteAreaBytes / static_cast<size_t>(GetDiskBufferSize()), 1);
}

std::pair<bool, bool> TBufferedFile::FlushDirtyBuffersOf(TBufferedFile& first, TBufferedFile& second) {
  // Second's flush runs inside first's write, while first's batch is in the write: it must take no
  // buffer (an image held apart takes the scratch buffer), which could be one of first's.
  if (&first == &second ||
      static_cast<size_t>(first.dirty_count_) + first.spilled_.DirtyCount() > first.FlushBatchItems() ||
      second.spilled_.DirtyCount() > 0) {
    const bool first_wrote = first.FlushDirtyBuffers(false);
    return {first_wrote, second.FlushDirtyBuffers(false)};
  }
  bool second_flushed = false;
  bool second_wrote = false;
  const bool first_wrote = first.FlushDirtyBuffers(false, [&](std::span<const platform::WritePiece> mine) {
    bool joined = false;
    second_wrote = second.FlushDirtyBuffers(false, [&](std::span<const platform::WritePiece> theirs) {
      if (joined) {
        second.File().WritePiecesAt(theirs);
        return;
      }
      joined = true;
      first.File().WritePiecesWith(mine, second.File(), theirs);
    });
    second_flushed = true;
    if (!joined) first.File().WritePiecesAt(mine);
  });
  if (!second_flushed) second_wrote = second.FlushDirtyBuffers(false);
  return {first_wrote, second_wrote};
}

bool TBufferedFile::FlushDirtyBuffers(bool from_eviction,
                                      const std::function<void(std::span<const platform::WritePiece>)>& write) {
  // The images packed for this flush, taken along: whatever it writes, they are gone after it.
  std::vector<PackedImage> packed;
  packed.swap(packed_);
  Finally recycle{[this, &packed] { RecyclePacked(packed); }};
  if (from_eviction) RecyclePacked(packed);
  if (dirty_count_ == 0 && spilled_.DirtyCount() == 0) return false;
  const int64_t disk_size = GetDiskBufferSize();
  const bool keep_images = table_.KeepsDiskImages();
  // A cache grown past its limit (a transaction keeps every buffer it changed) is trimmed back to
  // its most recent buffers once this flush has made them clean: only those keep what was written.
  const size_t limit = KeepableCount();
  const bool keep_all = !keep_images || pool_.size() <= limit || table_.KeepsGrownCache();
  if (!keep_all) {
    ++image_mark_;
    size_t left = limit;
    for (TBuffer* buffer = most_recent_; buffer && left > 0; buffer = buffer->next_, --left) {
      buffer->image_mark_ = image_mark_;
    }
  }
  // The runs of neighbours go to the file a write area's worth at a time, as one batch of writes
  // (a long run in pieces of the area's size): each batch is on disk, or its buffers stay dirty.
  const size_t per_write = FlushBatchItems();
  const size_t most = static_cast<size_t>(dirty_count_) + spilled_.DirtyCount();
  const size_t area_size = std::min(most, per_write) * static_cast<size_t>(disk_size);
  if (write_area_.size() < area_size) write_area_.resize(area_size);

  // The items are written a batch at a time as they come, each batch's images assembled in the
  // write area: a flush of many appends keeps no list of them all. A packed image with no neighbour
  // in the batch is written from where it was packed instead.
  std::vector<FlushItem>& batch = flush_run_;
  batch.clear();
  TBuffer* scratch = nullptr;
  size_t next_packed = 0;  // packed runs along the items, both by number
  // The packed image of the item, or nothing.
  const auto packed_of = [&](const FlushItem& item) -> PackedImage* {
    if (item.buffer == nullptr) return nullptr;
    while (next_packed < packed.size() && packed[next_packed].number < item.number) ++next_packed;
    if (next_packed == packed.size() || packed[next_packed].number != item.number ||
        packed[next_packed].buffer != item.buffer) {
      return nullptr;
    }
    return &packed[next_packed];
  };
  std::vector<platform::WritePiece>& pieces = flush_pieces_;
  std::vector<PackedImage*>& direct = flush_direct_;  // per item of the batch: written from its image
  const auto write_batch = [&] {
    try {
      // Every kind's SaveImage writes each byte of its image; an image held apart is written
      // through a buffer of the kind, as the buffer it was would have written it.
      pieces.clear();
      direct.assign(batch.size(), nullptr);
      for (size_t i = 0; i < batch.size(); ++i) {
        const FlushItem& item = batch[i];
        const bool after_neighbour = i > 0 && item.number == batch[i - 1].number + 1;
        const bool before_neighbour = i + 1 < batch.size() && batch[i + 1].number == item.number + 1;
        const std::span<uint8_t> slice(write_area_.data() + i * disk_size, static_cast<size_t>(disk_size));
        if (item.buffer != nullptr) {
          if (PackedImage* image = packed_of(item)) {
            item.buffer->SetDirty(false);
            if (!after_neighbour && !before_neighbour) {
              direct[i] = image;
              pieces.push_back({BufferPosition(item.number), image->image.data(), disk_size});
              continue;
            }
            std::memcpy(slice.data(), image->image.data(), slice.size());
          } else {
            item.buffer->SaveImage(slice);
          }
        } else {
          if (scratch == nullptr) scratch = &Scratch();
          std::memcpy(scratch->Data(), spilled_.Image(item.number),
                      std::min(spilled_.ImageSize(), static_cast<size_t>(std::max(scratch->Size(), 0))));
          scratch->SetBufferNumber(item.number);
          scratch->SaveImage(slice);
        }
        if (after_neighbour) {
          pieces.back().count += disk_size;
        } else {
          pieces.push_back({BufferPosition(item.number), slice.data(), disk_size});
        }
      }
      write(pieces);
      table_.SetHeaderWritten();
      for (const FlushItem& item : batch) {
        if (item.buffer == nullptr) spilled_.SetState(item.number, SpilledImages::kClean);
      }
      if (keep_images) {
        for (size_t i = 0; i < batch.size(); ++i) {
          if (batch[i].buffer == nullptr) continue;
          TBuffer& buffer = *batch[i].buffer;
          if (keep_all || buffer.image_mark_ == image_mark_) {
            if (direct[i] != nullptr) {
              // The previous image goes back with the packed ones, to be packed into next time.
              buffer.disk_image_.swap(direct[i]->image);
            } else {
              const uint8_t* image = write_area_.data() + i * disk_size;
              buffer.disk_image_.assign(image, image + disk_size);
            }
          } else {
            // What it kept is no longer what the file holds.
            buffer.disk_image_ = {};
          }
        }
      }
    } catch (...) {
      // Nothing of this batch is known to be on disk: keep every buffer of it dirty (images held
      // apart are marked written only after the write).
      for (const FlushItem& item : batch) {
        if (item.buffer != nullptr) item.buffer->SetDirty(true);
      }
      throw;
    }
    batch.clear();
  };
  bool wrote = false;
  ForEachFlushItem(from_eviction, [&](int32_t number, TBuffer* buffer) {
    if (batch.size() == per_write) write_batch();
    batch.push_back({number, buffer});
    wrote = true;
  });
  if (!batch.empty()) write_batch();
  return wrote;
}

void TBufferedFile::ClearBuffers() {
  RecyclePacked(packed_);
  if (shared_) shared_->used_ -= static_cast<int64_t>(pool_.size()) * unit_;
  index_.Clear();
  DestroyPool();
  dirty_first_ = nullptr;
  dirty_last_ = nullptr;
  dirty_count_ = 0;
  after_last_hit_ = nullptr;
  most_recent_ = nullptr;
  least_recent_ = nullptr;
  old_head_ = nullptr;
  old_count_ = 0;
  old_part_ = false;
  front_.fill(nullptr);
  spilled_.Reset(spilled_.ImageSize());
  CacheDropped();
}

void TBufferedFile::TrimBuffers() {
  DropWrittenSpilled();
  const int32_t maximum = std::max(GetMaxBufferCount(), 1);
  const auto over = [&] {
    return shared_ ? shared_->used_ > shared_->total_ : static_cast<int32_t>(pool_.size()) > maximum;
  };
  while (over()) {
    TBuffer* victim = FindVictim();
    if (TBuffer* older = OlderElsewhere(victim)) {
      older->owner_.DropBuffer(older);
      continue;
    }
    if (!victim && table_.EvictionMayWrite() && FlushDirtyBuffers(true)) victim = FindVictim();
    if (!victim) break;
    DropBuffer(victim);
  }
  capacity_ = shared_ ? 0 : std::max(static_cast<int32_t>(pool_.size()), maximum);
}

}  // namespace cairn
