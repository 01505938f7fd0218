// One shared file object per path and process, and its in-memory behaviour.
//
// The engine's open-file registry keeps one TBaseFile per path: every engine
// file of that path holds a handle id of it. The object counts its open ids,
// keeps a position per id (used by the memory kind) and a list of locked byte
// ranges (used by the memory kind; disk files lock through the system).
//
// Operations never raise. They return a handle id (> 0), a byte count, 0 or a
// boolean on success and a negative engine code on failure; the system error
// number behind a failure is left pending for the next raise.
//
// Every operation holds FileSection, except the memory kind's region locks,
// which hold LockSection so that lock requests do not wait behind transfers.
// Both sections are recursive: a caller may hold FileSection around a Seek and
// the Read or Write that follows, which disk files need because all ids of a
// path share one system file position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/sync.h"

namespace cairn {

class TDataEngine;

struct LockEntry {
  int64_t Start;
  int64_t End;  // inclusive: Start + Length - 1
  int64_t Length;
};

struct HandleEntry {
  int32_t Id;
  int64_t Position;
};

class TBaseFile {
 public:
  explicit TBaseFile(TDataEngine* engine);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  virtual int64_t GetSize();
  // Empties the file and adds a handle id.
  virtual int32_t CreateFile();
  // Adds a handle id (the disk kind opens the system file on the first one).
  virtual int32_t OpenFile();
  // Removes the id; unknown ids are ignored. Result 0.
  virtual int32_t CloseFile(int32_t id);
  virtual int32_t RenameFile(std::string_view newName);
  virtual int32_t DeleteFile();
  // Bytes moved, 0 for an unknown id.
  virtual int32_t Read(int32_t id, void* buffer, int32_t count);
  // A count of 0 truncates at the id's position.
  virtual int32_t Write(int32_t id, const void* buffer, int32_t count);
  virtual bool FlushFile(int32_t id);
  // Origin 0 begin, 1 current, 2 end; the new position (0 for an unknown id).
  virtual int64_t Seek(int32_t id, int32_t origin, int64_t offset);
  // Exclusive, fails on any overlap with a held range, whoever asks.
  virtual bool LockRegion(int64_t offset, int64_t length);
  // Removes the range that starts at offset (any length).
  virtual bool UnlockRegion(int64_t offset, int64_t length);

  uint16_t GetOpenCount() const { return OpenCount; }
  size_t LockCount() const;
  // True when id is an open handle id.
  bool HasHandle(int32_t id) const;

  TDataEngine* Engine;
  mutable platform::CriticalSection LockSection;
  mutable platform::CriticalSection FileSection;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool AttributeReadOnly = false;
  bool Temporary = false;
  bool Hidden = false;
  std::string FileName;

 protected:
  // Appends {LastHandleId + 1, 0}; the caller holds FileSection.
  int32_t AddHandle();
  // Index of the id in Handles, or -1.
  int32_t FindHandle(int32_t id) const;
  // Removes the id when present; returns whether it was.
  bool RemoveHandle(int32_t id);
  // The negative engine code of the last system error, kept pending for the raise.
  static int32_t FailWithLastOSError();

  int64_t Size = 0;
  std::vector<LockEntry> Locks;
  uint16_t OpenCount = 0;
  std::vector<HandleEntry> Handles;
  int32_t LastHandleId = 0;
};

}  // namespace cairn
