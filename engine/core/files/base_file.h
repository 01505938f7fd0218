// One shared file object per path and process.
//
// The engine's open-file registry keeps one TBaseFile per path and shares it (std::shared_ptr)
// with every engine file of that path through a counted open handle (engine layer). The object
// has no position and no per-user state: every transfer names its offset (ReadAt, WriteAt), the
// end of the file moves only by an explicit Truncate, so users of one path never disturb each
// other between two calls.
//
// What guards what:
//  - the flags, FileName and the open count change only in the life operations (CreateFile,
//    OpenFile, CloseFile, RenameFile, DeleteFile), which the registry calls under its section;
//    while the open count is above 0 the registry changes none of them;
//  - transfers need no lock of this object: the disk kind uses positioned system calls on a
//    system file that stays open while anyone holds the path open; the memory kind guards its
//    bytes with a mutex of its own (memory_file.h).
//
// Operations never raise (the error convention of the files layer, os_layer.h): a byte count, a
// size, 0 or true on success, a negative engine code or false on failure, the system error
// number kept pending for the next raise.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/os/byte_range_lock.h"
#include "platform/os/file.h"
#include "platform/os/read_batch.h"

namespace cairn {

class TBaseFile {
 public:
  explicit TBaseFile(std::string fileName) : FileName(std::move(fileName)) {}
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // ---- Life (the registry's calls). Results 0 or a negative engine code.
  // Makes or empties the file and counts one open.
  virtual int32_t CreateFile() = 0;
  // Counts one open; the disk kind opens the system file on the first.
  virtual int32_t OpenFile() = 0;
  // Counts one close; the disk kind closes the system file with the last. A close without an
  // open is ignored.
  virtual int32_t CloseFile() = 0;
  virtual int32_t RenameFile(std::string_view newName) = 0;
  virtual int32_t DeleteFile() = 0;

  // ---- Transfers.
  // Bytes read at offset (fewer at the end of the file), or a negative engine code.
  virtual int32_t ReadAt(int64_t offset, void* buffer, int32_t count) = 0;
  // Reads every piece as ReadAt would (its got: the bytes read, fewer at the end of the file): 0 or
  // a negative engine code. The base reads them one after another, each of at most INT32_MAX bytes
  // as ReadAt's count (the cache's block file splits larger ones); the disk kind in one batch.
  virtual int32_t ReadPiecesAt(std::span<platform::ReadPiece> pieces);
  // count, or a negative engine code; the file grows when the write passes its end.
  virtual int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) = 0;
  // Writes every piece as WriteAt would: 0 or a negative engine code (which pieces are on the file
  // is then unknown). Pieces must not overlap in the file. The base writes them one after another,
  // each of at most INT32_MAX bytes as WriteAt's count; the disk kind in one batch.
  virtual int32_t WritePiecesAt(std::span<const platform::WritePiece> pieces);
  // Writes pieces here and otherPieces to other, each as WritePiecesAt would: 0 or a negative
  // engine code (what either file holds of its pieces is then unknown). The base writes this
  // file's batch, then the other's; two disk files go to the system as one batch.
  virtual int32_t WritePiecesWith(std::span<const platform::WritePiece> pieces, TBaseFile& other,
                                  std::span<const platform::WritePiece> otherPieces);
  // Cuts the file (or extends it with zeros) to size bytes: 0 or a negative engine code.
  virtual int32_t Truncate(int64_t size) = 0;
  // The length of the file, or a negative engine code.
  virtual int64_t Size() = 0;
  // Puts what was written on the disk: 0 or a negative engine code.
  virtual int32_t Sync() = 0;
  // Exclusive and non-blocking; fails on any overlap with a held range, whoever asks.
  virtual bool LockRegion(int64_t offset, int64_t length) = 0;
  virtual bool UnlockRegion(int64_t offset, int64_t length) = 0;
  // Ranges locked here, each as UnlockRegion releases it; false at the first that fails. One by
  // one unless the kind releases them together.
  virtual bool UnlockRegions(std::span<const platform::ByteRange> ranges);
  // [offset, offset + length) mapped shared (platform::File::MapShared); null where the kind cannot
  // (the base, a file in memory) or the system refuses.
  virtual std::unique_ptr<platform::SharedView> MapShared(int64_t /*offset*/, int64_t /*length*/) { return nullptr; }

  int32_t GetOpenCount() const { return OpenCount; }

  bool Exclusive = false;
  bool ReadOnly = false;
  bool AttributeReadOnly = false;
  bool Temporary = false;
  bool Hidden = false;
  bool OwnerOnly = false;  // made with mode 0600
  std::string FileName;

 protected:
  // The negative engine code of the last system error, kept pending for the raise.
  static int32_t FailWithLastOSError();
  void CountOpen() { ++OpenCount; }
  // False when nothing was open.
  bool CountClose() {
    if (OpenCount == 0) return false;
    --OpenCount;
    return true;
  }

 private:
  int32_t OpenCount = 0;
};

}  // namespace cairn
