// A disk file shared by every engine file of its path in this process.
//
// One system file serves every open of the path: it is opened by the first open and closed
// with the last, and all transfers on it are positioned (pread/pwrite), so they need no lock
// here. Share modes and byte-range locks follow Windows rules through platform/os: an exclusive
// open or a create keeps every other open out, in this process and in others. An open that wants
// to write opens read-only only where the system refuses this user writing the file (permissions,
// a read-only medium); one that meets another holder is refused, whatever that holder does next.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/files/base_file.h"
#include "engine/core/files/os_layer.h"
#include "platform/os/read_batch.h"

namespace cairn {

class TPhysicalFile : public TBaseFile {
 public:
  // fileSystem: where files are opened; tests pass a fault-injecting one.
  explicit TPhysicalFile(std::string fileName, platform::FileSystem& fileSystem = platform::RealFileSystem());
  ~TPhysicalFile() override;

  int32_t CreateFile() override;
  int32_t OpenFile() override;
  int32_t CloseFile() override;
  int32_t RenameFile(std::string_view newName) override;
  int32_t DeleteFile() override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t ReadPiecesAt(std::span<platform::ReadPiece> pieces) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  int32_t WritePiecesAt(std::span<const platform::WritePiece> pieces) override;
  int32_t WritePiecesWith(std::span<const platform::WritePiece> pieces, TBaseFile& other,
                          std::span<const platform::WritePiece> otherPieces) override;
  int32_t Truncate(int64_t size) override;
  int64_t Size() override;
  int32_t Sync() override;
  bool LockRegion(int64_t offset, int64_t length) override;
  bool UnlockRegion(int64_t offset, int64_t length) override;
  bool UnlockRegions(std::span<const platform::ByteRange> ranges) override;
  std::unique_ptr<platform::SharedView> MapShared(int64_t offset, int64_t length) override;

  bool IsOSFileOpen() const { return OSHandle != nullptr; }

 private:
  // Fails with the invalid-handle error when no system file is open.
  bool HasOSFile();

  platform::FileSystem& file_system_;
  OSFile OSHandle;
};

}  // namespace cairn
