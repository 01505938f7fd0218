/*
 * Keeps the client's side of a table: whether it is open, whether it is in a transaction, and when
 * held locks are let go, all without a request. The two Read methods fill the data, index and blob
 * file objects from a server reply, whose items have to be read in exactly the order used here.
 */
#include "engine/core/remote/remote_table.h"

#include <array>
#include <vector>

#include "engine/core/remote/remote_database.h"
#include "engine/core/remote/request_versions.h"

namespace cairn {

RemoteTable::RemoteTable(RemoteDatabase& database, std::string_view name, std::string_view displayName, bool exclusive,
                         bool temporary, bool readOnly)
    : TDataTable(database, name, displayName, exclusive, temporary, readOnly), database_(database) {}

void RemoteTable::Open(const TableOpen&) { open_ = true; }

void RemoteTable::Close(const TableClose&) {
  if (!open_) return;
  ReleaseLocks(HeldLocks::kAll);
  header_written_ = false;
  open_ = false;
}

void RemoteTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  in_transaction_ = true;
}

void RemoteTable::Commit(const CommitOptions& options) {
  if (read_only_ || !in_transaction_) return;
  // A commit that does not end the transaction keeps the table in it, yet the deferred locks are
  // released either way.
  in_transaction_ = !options.end_transaction;
  ReleaseLocks(HeldLocks::kDeferred);
}

void RemoteTable::Rollback() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  ReleaseLocks(HeldLocks::kDeferred);
}

void RemoteTable::ReadRemoteHeaders(RemoteCall& reply) {
  read_only_ = reply.ReadBool();
  attribute_read_only_ = reply.ReadBool();
  if (attribute_read_only_) read_only_ = true;

  TableHeader::Image header{};
  reply.ReadBytes(header);
  data_file_->LoadHeader(header);
  password_ = Database().GetServerVersion() >= kTablePasswordVersion ? reply.ReadText() : std::string();
  // The field count comes from the header loaded above, so the header has to be loaded first.
  std::vector<FieldDescriptor> fields(static_cast<size_t>(data_file_->GetFieldCount()));
  for (FieldDescriptor& field : fields) reply.ReadBytes(field.Bytes());
  data_file_->LoadFieldDescriptors(std::move(fields));

  reply.ReadBytes(header);
  index_file_->LoadHeader(header);
  std::array<uint8_t, index_descriptor::kSize> descriptor{};
  // The bound is inclusive: with an index count of 2, descriptors 0, 1 and 2 are read, and the
  // full-text one follows separately.
  for (int32_t i = 0; i <= index_file_->GetIndexCount(); ++i) {
    reply.ReadBytes(descriptor);
    index_file_->LoadDescriptor(i, descriptor);
  }
  reply.ReadBytes(descriptor);
  index_file_->LoadDescriptor(kFullTextIndex, descriptor);

  reply.ReadBytes(header);
  blob_file_->LoadHeader(header);
}

void RemoteTable::ReadRemoteCounters(RemoteCall& reply) {
  const int32_t physical = reply.ReadInt32();
  const int32_t lastAutoInc = reply.ReadInt32();
  const double lastUpdate = reply.ReadDouble();
  const int32_t records = reply.ReadInt32();
  data_file_->LoadCounters(physical, lastAutoInc, lastUpdate, records);
}

}  // namespace cairn
