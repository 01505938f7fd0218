// A table of a remote database. It has no files and no locks: the server holds them, and this
// object keeps the bookkeeping of the record and table locks its cursors hold, its share of
// transactions, and the headers and descriptors the server sends when a cursor opens it.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/database/data_table.h"
#include "engine/core/remote/remote_call.h"

namespace cairn {

class RemoteDatabase;

class RemoteTable final : public TDataTable {
 public:
  RemoteTable(RemoteDatabase& database, std::string_view name, std::string_view displayName, bool exclusive,
              bool temporary, bool readOnly);

  // Only marked open (or closed, giving up the lock bookkeeping).
  void Open(const TableOpen& open) override;
  void Close(const TableClose& close) override;

  // The server runs the transaction; this object only keeps the flag and the deferred unlocks.
  void StartTransaction() override;
  void Commit(const CommitOptions& options) override;
  void Rollback() override;

  // From the reply to a cursor's open: the read-only byte and the read-only-attribute byte (which
  // also makes the table read-only), the data header, the table password (from servers of version
  // 4.16 on), one descriptor per field, the index header with descriptors 0 .. the secondary
  // count and the full-text descriptor, and the BLOB header. Headers are checked as on open
  // (8961).
  void ReadRemoteHeaders(RemoteCall& reply);
  // The header values that change while a table is open: physical record count, last
  // auto-increment value, last update and record count.
  void ReadRemoteCounters(RemoteCall& reply);
  // The table's password as the server sent it; empty when it sent none.
  const std::string& GetPassword() const { return password_; }

  // The files hold no contents here: nothing to decipher.
  const BufferCipher* Cipher() const override { return nullptr; }
  bool AcceptPassword(const MD5Digest& /*check_value*/) override { return false; }

 private:
  bool AcquireRecordLock(int32_t /*record*/, RecordByte /*byte*/) override { return false; }
  bool ReleaseRecordLock(int32_t /*record*/) override { return true; }
  // The server's table holds the locks and covers them itself.
  bool CoverRecordLocks(std::span<const int32_t> /*records*/) override { return false; }
  void UncoverRecordLocks() override {}
  bool AcquireTableLock() override { return false; }
  bool ReleaseTableLock() override { return true; }

  RemoteDatabase& database_;
  std::string password_;
};

}  // namespace cairn
