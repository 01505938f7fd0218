// A disk file shared by every engine file of its path in this process.
//
// All handle ids share one system file and its one position (OSHandle), which
// is opened by the first open and closed with the last id. Share modes and
// byte-range locks follow Windows rules through platform/os: an exclusive open
// or a create keeps every other open out, in this process and in others.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/files/base_file.h"
#include "engine/core/files/os_layer.h"

namespace cairn {

class TPhysicalFile : public TBaseFile {
 public:
  // fileSystem: where files are opened; tests pass a fault-injecting one.
  explicit TPhysicalFile(TDataEngine* engine, platform::FileSystem& fileSystem = platform::RealFileSystem());
  ~TPhysicalFile() override;

  int64_t GetSize() override;
  int32_t CreateFile() override;
  int32_t OpenFile() override;
  int32_t CloseFile(int32_t id) override;
  int32_t RenameFile(std::string_view newName) override;
  int32_t DeleteFile() override;
  // At the shared system position; bytes moved or -1.
  int32_t Read(int32_t id, void* buffer, int32_t count) override;
  // Count 0 ends the file at the system position (result 0).
  int32_t Write(int32_t id, const void* buffer, int32_t count) override;
  bool FlushFile(int32_t id) override;
  int64_t Seek(int32_t id, int32_t origin, int64_t offset) override;
  bool LockRegion(int64_t offset, int64_t length) override;
  bool UnlockRegion(int64_t offset, int64_t length) override;

  bool IsOSFileOpen() const { return OSHandle != nullptr; }

 private:
  // Fails with the invalid-handle error when no system file is open.
  bool HasOSFile();

  platform::FileSystem& file_system_;
  TOSFile OSHandle;
};

}  // namespace cairn
