#include "platform/os/read_batch.h"

#include <linux/io_uring.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Below this many pieces a batch costs more through the ring than one pread each.
constexpr size_t kRingFrom = 3;
constexpr unsigned kRingEntries = 128;
// Failed waits for reads in flight before the process gives up (about ten seconds with the pauses).
constexpr int kMaxFailedWaits = 1000;

std::atomic<bool> ring_refused{false};
// Moves at every fork, in the child: a ring made under another value belongs to the parent.
std::atomic<uint32_t> fork_generation{0};

void CountFork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Writes every byte, a pwrite at a time.
bool PwriteFully(int descriptor, int64_t offset, const uint8_t* source, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t put = pwrite(descriptor, source + done, static_cast<size_t>(count - done), offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += put;
  }
  return true;
}

bool PreadPiece(int descriptor, ReadPiece& piece) {
  const int64_t got =
      ReadFully(descriptor, piece.offset + piece.got, piece.destination + piece.got, piece.count - piece.got);
  if (got < 0) return false;
  piece.got += got;
  return true;
}

// Aims a cleared entry at count bytes of the file at offset, to or from memory at address.
void Aim(io_uring_sqe& entry, uint8_t opcode, int descriptor, const void* address, int64_t count, int64_t offset) {
  entry.opcode = opcode;
  entry.fd = descriptor;
  entry.addr = reinterpret_cast<uintptr_t>(address);
  entry.len = static_cast<uint32_t>(std::min<int64_t>(count, INT32_MAX));
  entry.off = static_cast<uint64_t>(offset);
}

// A submission ring and its completion ring, mapped from the kernel.
class Ring {
 public:
  Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  ~Ring() { Close(); }

  bool Usable() {
    const uint32_t generation = fork_generation.load(std::memory_order_relaxed);
    if (fd_ >= 0 && generation != generation_) Abandon();
    if (fd_ >= 0) return true;
    if (ring_refused.load(std::memory_order_relaxed)) return false;
    static std::once_flag hooked;
    std::call_once(hooked, [] { pthread_atfork(nullptr, nullptr, CountFork); });
    if (!Open()) {
      ring_refused.store(true, std::memory_order_relaxed);
      return false;
    }
    generation_ = generation;
    return true;
  }

  // Reads the pieces through the ring, at most its size at a time; short ones are finished by pread.
  bool Read(int descriptor, std::span<ReadPiece> pieces) {
    for (size_t start = 0; start < pieces.size();) {
      const size_t count = std::min<size_t>(pieces.size() - start, sq_entries_);
      if (!ReadGroup(descriptor, pieces.subspan(start, count))) return false;
      start += count;
    }
    return true;
  }

  // Writes the pieces of every file through the ring, at most its size at a time; what it writes
  // short or refuses is written again by pwrite.
  bool Write(std::span<const FileWrites> files) {
    // Every piece of the batch by its file, in order: the ring takes them in groups of its size,
    // which may begin in one file and end in another.
    std::vector<Aimed>& aimed = aimed_;
    aimed.clear();
    for (const FileWrites& file : files) {
      for (const WritePiece& piece : file.pieces) aimed.push_back({file.descriptor, &piece});
    }
    std::vector<int64_t>& written = written_;
    for (size_t start = 0; start < aimed.size();) {
      const size_t count = std::min<size_t>(aimed.size() - start, sq_entries_);
      const std::span<const Aimed> group = std::span<const Aimed>(aimed).subspan(start, count);
      written.assign(count, 0);
      Submit(
          count,
          [&](size_t i, io_uring_sqe& entry) {
            const WritePiece& piece = *group[i].piece;
            Aim(entry, IORING_OP_WRITE, group[i].descriptor, piece.source, piece.count, piece.offset);
          },
          [&](size_t i, int32_t result) {
            if (result > 0) written[i] = result;
          });
      for (size_t i = 0; i < count; ++i) {
        const WritePiece& piece = *group[i].piece;
        if (written[i] < piece.count && !PwriteFully(group[i].descriptor, piece.offset + written[i],
                                                     piece.source + written[i], piece.count - written[i])) {
          return false;
        }
      }
      start += count;
    }
    return true;
  }

 private:
  bool Open() {
    io_uring_params params{};
    const long fd = syscall(__NR_io_uring_setup, kRingEntries, &params);
    if (fd < 0) return false;
    fd_ = static_cast<int>(fd);
    // A kernel without the plain read operation (before it came, with this feature) would refuse
    // every read the ring is given.
    if ((params.features & IORING_FEAT_RW_CUR_POS) == 0) {
      Close();
      return false;
    }
    sq_entries_ = params.sq_entries;
    sq_bytes_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    cq_bytes_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    sqe_bytes_ = params.sq_entries * sizeof(io_uring_sqe);
    sq_ = Map(sq_bytes_, IORING_OFF_SQ_RING);
    cq_ = Map(cq_bytes_, IORING_OFF_CQ_RING);
    sqes_ = static_cast<io_uring_sqe*>(Map(sqe_bytes_, IORING_OFF_SQES));
    if (sq_ == nullptr || cq_ == nullptr || sqes_ == nullptr) {
      Close();
      return false;
    }
    auto* sq = static_cast<uint8_t*>(sq_);
    auto* cq = static_cast<uint8_t*>(cq_);
    sq_tail_ = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    sq_mask_ = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    sq_array_ = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
    cq_head_ = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
    cq_tail_ = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
    cq_mask_ = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
    return true;
  }

  void* Map(size_t bytes, off_t what) const {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, what);
    return at == MAP_FAILED ? nullptr : at;
  }

  void Close() {
    if (sqes_ != nullptr) munmap(sqes_, sqe_bytes_);
    if (cq_ != nullptr) munmap(cq_, cq_bytes_);
    if (sq_ != nullptr) munmap(sq_, sq_bytes_);
    if (fd_ >= 0) close(fd_);
    sqes_ = nullptr;
    cq_ = sq_ = nullptr;
    fd_ = -1;
  }

  // A forked child's copy of the parent's ring: its mappings and descriptor are this process's
  // own copies, so closing them leaves the parent's ring alone.
  void Abandon() { Close(); }

  bool ReadGroup(int descriptor, std::span<ReadPiece> pieces) {
    for (ReadPiece& piece : pieces) piece.got = 0;
    Submit(
        pieces.size(),
        [&](size_t i, io_uring_sqe& entry) {
          Aim(entry, IORING_OP_READ, descriptor, pieces[i].destination, pieces[i].count, pieces[i].offset);
        },
        // A failed piece is read again by pread below, which reports a real error as it would have.
        [&](size_t i, int32_t result) {
          if (result >= 0) pieces[i].got = result;
        });
    // A piece the ring read short (or was interrupted in) is finished the ordinary way: it ends
    // at the end of the file.
    for (ReadPiece& piece : pieces) {
      if (piece.got < piece.count && !PreadPiece(descriptor, piece)) return false;
    }
    return true;
  }

  // Submits count entries (fill makes the i-th, on a cleared entry) and waits for every one the
  // ring took; done(i, result) gets each one's result. Where the ring fails it is given up (for the
  // process): entries it never ran get no result, and the caller does them the ordinary way.
  template <class Fill, class Done>
  void Submit(size_t count, Fill fill, Done done) {
    if (fd_ < 0) return;  // given up by an earlier group of the same batch
    // Only this thread submits to the ring, so the tail is ours to write.
    unsigned tail = *sq_tail_;
    for (size_t i = 0; i < count; ++i) {
      const unsigned slot = tail & sq_mask_;
      io_uring_sqe& entry = sqes_[slot];
      std::memset(&entry, 0, sizeof entry);
      fill(i, entry);
      entry.user_data = i;
      sq_array_[slot] = slot;
      ++tail;
    }
    __atomic_store_n(sq_tail_, tail, __ATOMIC_RELEASE);
    const auto wanted = static_cast<unsigned>(count);
    unsigned submitted = 0;
    unsigned completed = 0;
    // Once the ring fails, nothing more is submitted; what it already took may still complete into
    // the pieces, so it is waited for before the ring is closed and the rest read the ordinary way.
    bool given_up = false;
    int failed_waits = 0;
    while (completed < wanted && !(given_up && submitted == completed)) {
      const unsigned to_submit = given_up ? 0 : wanted - submitted;
      const long entered = syscall(__NR_io_uring_enter, fd_, to_submit, submitted + to_submit - completed,
                                   IORING_ENTER_GETEVENTS, nullptr, 0);
      if (entered < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EBUSY) {
          sched_yield();
          continue;
        }
        given_up = true;
        // Reads in flight would land in memory the caller reuses, and writes in flight would take
        // bytes from it: rather end than read or write wrong.
        if (submitted != completed) {
          if (++failed_waits > kMaxFailedWaits) std::abort();
          // A passing shortage (memory) gets time to clear: a wait longer each try, at most 10 ms.
          std::this_thread::sleep_for(std::chrono::microseconds(std::min(100 * failed_waits, 10'000)));
        }
        continue;
      }
      submitted += static_cast<unsigned>(entered);
      unsigned head = *cq_head_;
      const unsigned cq_tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
      for (; head != cq_tail; ++head) {
        const io_uring_cqe& ended = cqes_[head & cq_mask_];
        done(static_cast<size_t>(ended.user_data), ended.res);
        // A refused operation (a kernel or sandbox without it) gives the ring up.
        if (ended.res == -EINVAL || ended.res == -EOPNOTSUPP) given_up = true;
        ++completed;
      }
      __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
    }
    if (given_up) {
      Close();
      ring_refused.store(true, std::memory_order_relaxed);
    }
  }

  int fd_ = -1;
  uint32_t generation_ = 0;
  unsigned sq_entries_ = 0;
  void* sq_ = nullptr;
  void* cq_ = nullptr;
  io_uring_sqe* sqes_ = nullptr;
  size_t sq_bytes_ = 0;
  size_t cq_bytes_ = 0;
  size_t sqe_bytes_ = 0;
  unsigned* sq_tail_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* sq_array_ = nullptr;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  // A piece of a write batch with the file it goes to.
  struct Aimed {
    int descriptor;
    const WritePiece* piece;
  };
  // A write batch's pieces, and what each entry of a group of them wrote, kept for their capacity.
  std::vector<Aimed> aimed_;
  std::vector<int64_t> written_;
};

Ring& ThreadRing() {
  thread_local Ring ring;
  return ring;
}

}  // namespace

int64_t ReadFully(int descriptor, int64_t offset, uint8_t* destination, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t got = pread(descriptor, destination + done, static_cast<size_t>(count - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return done;
}

bool WritePieces(int descriptor, std::span<const WritePiece> pieces) {
  const FileWrites file{.descriptor = descriptor, .pieces = pieces};
  return WritePieces(std::span<const FileWrites>(&file, 1));
}

bool WritePieces(std::span<const FileWrites> files) {
  // The files go to the ring together only where each would go to it alone: a file with a few
  // pieces is written by pwrite as it would be on its own, so joining files brings the ring, and
  // the kernel workers it starts for each thread, to no batch that did without it.
  const bool each_to_ring = std::all_of(files.begin(), files.end(), [](const FileWrites& file) {
    return file.pieces.empty() || file.pieces.size() >= kRingFrom;
  });
  if (files.size() > 1 && !each_to_ring) {
    for (const FileWrites& file : files) {
      if (!WritePieces(std::span<const FileWrites>(&file, 1))) return false;
    }
    return true;
  }
  size_t pieces = 0;
  for (const FileWrites& file : files) pieces += file.pieces.size();
  if (pieces >= kRingFrom) {
    Ring& ring = ThreadRing();
    if (ring.Usable()) return ring.Write(files);
  }
  for (const FileWrites& file : files) {
    for (const WritePiece& piece : file.pieces) {
      if (!PwriteFully(file.descriptor, piece.offset, piece.source, piece.count)) return false;
    }
  }
  return true;
}

bool ReadPieces(int descriptor, std::span<ReadPiece> pieces) {
  if (pieces.size() >= kRingFrom) {
    Ring& ring = ThreadRing();
    if (ring.Usable()) return ring.Read(descriptor, pieces);
  }
  for (ReadPiece& piece : pieces) {
    piece.got = 0;
    if (!PreadPiece(descriptor, piece)) return false;
  }
  return true;
}

}  // namespace platform
