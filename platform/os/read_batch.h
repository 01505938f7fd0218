// Reads, or writes, many pieces of one open file with as few system calls as the system allows.
//
// A walk through an index reaches records all over a file, and a commit writes pages all over it;
// one system call each, the calls cost more than the bytes. Where the kernel offers a submission
// ring (io_uring), the pieces of a batch go to it together and one call waits for all of them; a
// read the page cache holds is done within that call. Where it does not (an older kernel, a
// sandbox that refuses the ring), every piece is one pread or pwrite, as before.
//
// What must stay true:
//  - Each piece ends as a pread loop would end it: every byte read, or fewer only at the end of the
//    file. A piece the ring returns short is finished with pread.
//  - Each piece written is written whole, as a pwrite loop would write it, or the batch fails: a
//    piece the ring writes short or refuses is written again with pwrite, which reports a real
//    error. The pieces of a batch land in any order, so they must not overlap in the file; nothing
//    returns before every write the ring took has ended (the caller's memory stays in use until
//    then).
//  - A ring belongs to one thread (rings are made per thread, on first use) and to one process: a
//    child made by fork never submits to its parent's ring, it makes its own.
//  - The ring is only ever a way to read: nothing changes when it is missing, and a refusal to make
//    one is remembered for the process, so no batch pays for asking again.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// One read of a batch: count bytes at offset into destination; got is set to the bytes read.
struct ReadPiece {
  int64_t offset = 0;
  uint8_t* destination = nullptr;
  int64_t count = 0;
  int64_t got = 0;
};

// Reads count bytes at offset into destination, a pread at a time: every byte, or fewer only at the
// end of the file. Returns the bytes read, or -1 with errno set when a read fails.
int64_t ReadFully(int descriptor, int64_t offset, uint8_t* destination, int64_t count);

// Reads every piece from the descriptor; false with errno set when a read fails (the pieces' got
// are then undefined). Pieces may lie anywhere and in any order, but must not overlap in memory.
bool ReadPieces(int descriptor, std::span<ReadPiece> pieces);

// One write of a batch: count bytes from source at offset.
struct WritePiece {
  int64_t offset = 0;
  const uint8_t* source = nullptr;
  int64_t count = 0;
};

// Writes every piece to the descriptor, each whole; false with errno set when a write fails (which
// pieces are on the file is then unknown). Pieces must not overlap in the file.
bool WritePieces(int descriptor, std::span<const WritePiece> pieces);

// The writes of one file in a batch that spans several.
struct FileWrites {
  int descriptor = -1;
  std::span<const WritePiece> pieces;
};

// Writes the pieces of every file as WritePieces would, as one batch: a commit's files wait for
// the system once instead of once each. False with errno set when a write fails (which pieces of
// which file are on it is then unknown). The pieces of one file must not overlap in it.
bool WritePieces(std::span<const FileWrites> files);

}  // namespace platform
