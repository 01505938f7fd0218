/*
 * Turns each whole-table operation into one request on the cursor's twin, with Send as the shared
 * path. An operation gives Send one lambda that appends its own items and, when the reply holds a
 * result, a second that reads it. Operations on a closed table pass prepared as true and leave the
 * cursor's state alone; the others need an open cursor and take its state from the end of the
 * reply. The order of the writes is the message layout, so moving or dropping a write changes what
 * the server reads for everything after it.
 */
#include "engine/cursor/remote/remote_table_operations.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/database/table_definition.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/request_codes.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/remote/remote_twin_call.h"

namespace cairn {

namespace {

// The full-text parameters of a new or altered table: int32 stop-word count (-1: the default
// words, none follow), the words, the space and the include characters.
void WriteTextOptions(ItemWriter& items, const TextIndexOptions& text) {
  // A null list and an empty one differ on the wire: null writes -1, an empty list writes 0, which
  // means no stop words at all. A list of two words writes 2 and then the two texts.
  if (text.stop_words == nullptr) {
    items.WriteNumber<int32_t>(-1);
  } else {
    items.WriteNumber<int32_t>(text.stop_words->Count());
    for (const std::string& word : text.stop_words->Items()) items.WriteText(word);
  }
  items.WriteText(TextIndexCharSetText(text.space_chars));
  items.WriteText(TextIndexCharSetText(text.include_chars));
}

// The header options after the table name: locale, versions, encryption and password, description,
// page and block sizes, the last auto-increment value, then the full-text parameters.
void WriteHeader(ItemWriter& items, const TableDefinition& definition, const TextIndexOptions& text) {
  const TableHeaderInfo& header = definition.Header;
  items.WriteNumber<int32_t>(header.locale_id);
  items.WriteNumber<uint16_t>(header.user_major);
  items.WriteNumber<uint16_t>(header.user_minor);
  items.WriteBool(definition.Encrypted);
  // Written whether or not the table is encrypted, so the items that follow keep their places.
  items.WriteText(definition.Password);
  items.WriteText(header.description);
  items.WriteNumber<int32_t>(header.index_page_size);
  items.WriteNumber<int32_t>(header.blob_block_size);
  items.WriteNumber<int32_t>(header.last_auto_inc);
  WriteTextOptions(items, text);
}

// uint16 field count and descriptors; byte the highest secondary index number m, the m + 1 index
// descriptors (an empty primary: the default one) and the full-text descriptor.
void WriteStructure(const TDataCursor& cursor, ItemWriter& items, const TableDefinition& definition) {
  // Checked before any structure item is written. A table needs at least one field, and the number
  // of secondaries must stay below kFullTextIndex so that no ordinary index takes the full-text
  // index's number.
  if (definition.Fields.empty() || definition.Fields.size() > kMaxTransferFields ||
      definition.Secondaries.size() >= static_cast<size_t>(kFullTextIndex)) {
    cursor.RaiseError(CAIRN_OUTOFRANGE, std::to_string(definition.Fields.size()));
  }
  items.WriteNumber<uint16_t>(static_cast<uint16_t>(definition.Fields.size()));
  for (const FieldDescriptor& field : definition.Fields) items.Write(field.Bytes());
  // The primary is index 0, so the number of secondaries is also the highest index number: three
  // secondaries write 3, and four descriptors follow, the primary first.
  items.WriteByte(static_cast<uint8_t>(definition.Secondaries.size()));
  items.Write(definition.Primary.value_or(IndexDescriptor{}).Bytes());
  for (const IndexDescriptor& index : definition.Secondaries) items.Write(index.Bytes());
  // Always written and not counted in the byte above; a table without a full-text index sends a
  // default descriptor.
  items.Write(definition.TextIndexParams.value_or(IndexDescriptor{}).Bytes());
}

// The delimited-text options of an import or export, after the position.
void WriteTextFile(const TDataCursor& cursor, ItemWriter& items, const DelimitedTextOptions& options) {
  // The limit keeps the count within the fields a transfer may have. Unlike a table's structure,
  // an empty list is accepted here and writes a count of 0.
  if (options.fields.size() > kMaxTransferFields)
    cursor.RaiseError(CAIRN_OUTOFRANGE, std::to_string(options.fields.size()));
  items.WriteText(options.file_name);
  items.WriteByte(static_cast<uint8_t>(options.delimiter));
  items.WriteNumber<uint16_t>(static_cast<uint16_t>(options.fields.size()));
  for (const FieldDescriptor& field : options.fields) items.Write(field.Bytes());
  items.WriteText(options.date_format);
  items.WriteText(options.time_format);
  items.WriteByte(static_cast<uint8_t>(options.decimal_separator));
  items.WriteBool(options.headers);
  items.WriteBool(options.progress);
}

// The cast is unchecked, so the cursor given to these operations must be a RemoteCursor.
RemoteCursor& Remote(TDataCursor& cursor) { return static_cast<RemoteCursor&>(cursor); }

}  // namespace

// Order matters here: the open or closed check comes first, then the call is built, the items are
// gathered, the request is sent, the operation's result is read and last the cursor's state. A
// read function must therefore consume exactly its own items, or TakeState would start at the
// wrong place.
void RemoteTableOperations::Send(RemoteCursor& cursor, uint16_t code, const ItemsWriter& write, const ReplyReader& read,
                                 bool prepared) {
  if (prepared ? cursor.Active() : !cursor.Active()) {
    cursor.RaiseError(prepared ? CAIRN_TABLEOPEN : CAIRN_NOCURRREC, {}, cursor.GetTableName());
  }
  // Building the call already clears the cursor's kept block for the requests of this file, so a
  // request refused by the check above leaves that block as it was.
  RemoteCursor::TwinCall call(cursor, code);
  std::vector<uint8_t> items;
  ItemWriter writer(items);
  if (prepared) {
    writer.WriteText(cursor.RealTableName());
  } else if (code != REQUEST_EMPTYTABLE && code != REQUEST_COPYTABLE) {
    // The requests on the open table carry the client's position, as the twin may stand elsewhere.
    cursor.WritePosition(call);
  }
  // Runs outside the try: when it raises, as WriteStructure does for a definition without fields,
  // the request has not gone out and there is no state to retake.
  if (write) write(writer);
  call.WriteItems(items);
  try {
    call.Send();
    if (read) read(call);
    if (!prepared) cursor.TakeState(call);
  } catch (...) {
    // The server may have done the work even so: an error raised by a hook is rethrown only once
    // the reply is in, before read and TakeState have run. The open cursor would otherwise go on
    // with its state from before the request.
    if (!prepared) cursor.RetakeStateAfterFailure();
    throw;
  }
  // Reached only after success; the record held from before the request need not fit the state
  // just taken.
  if (!prepared) cursor.ForgetCurrent();
}

void RemoteTableOperations::CreateTable(TDataCursor& cursor, CreateTableRequest request) {
  RemoteCursor& remote = Remote(cursor);
  // Overwriting takes two requests, as the create request itself treats an existing table as an
  // error. The old table is already gone when the create request is sent.
  if (request.overwrite && cursor.Database().TableExists(cursor.RealTableName())) DeleteTable(cursor);
  Send(
      remote, REQUEST_CREATETABLE,
      [&](ItemWriter& items) {
        items.WriteByte(0);  // the create option: one way of making a table
        WriteHeader(items, request.definition, request.text);
        items.WriteBool(false);  // an existing table is an error
        WriteStructure(cursor, items, request.definition);
      },
      {}, true);
  // Send leaves the cursor closed after a prepared request, so opening is a separate step.
  if (request.open_after) cursor.Open();
}

void RemoteTableOperations::DeleteTable(TDataCursor& cursor) {
  Send(Remote(cursor), REQUEST_DELETETABLE, {}, {}, true);
}

void RemoteTableOperations::RenameTable(TDataCursor& cursor, std::string_view new_name) {
  // Send writes the current name first and the new one follows. The cursor's own table name is not
  // changed here.
  Send(
      Remote(cursor), REQUEST_RENAMETABLE, [&](ItemWriter& items) { items.WriteText(new_name); }, {}, true);
}

// Sends neither name nor position: the twin's handle, which the call writes first, is the only
// item.
void RemoteTableOperations::EmptyTable(TDataCursor& cursor) { Send(Remote(cursor), REQUEST_EMPTYTABLE, {}, {}); }

int32_t RemoteTableOperations::OptimizeTable(TDataCursor& cursor, const OptimizeOptions& options) {
  Send(
      Remote(cursor), REQUEST_OPTIMIZETABLE,
      [&](ItemWriter& items) {
        items.WriteText(options.index_name);
        // The item is the reverse of the option: no_backup false sends true. AlterTable sends its
        // no_backup as it stands.
        items.WriteBool(!options.no_backup);
        items.WriteBool(true);  // progress: the cursor's hook hears of it when one is installed
      },
      {}, true);
  // The reply carries no count: the table's own, as the server now has it.
  return TableRecordCount(cursor);
}

bool RemoteTableOperations::AlterTable(TDataCursor& cursor, AlterTableRequest request) {
  // Stays false unless the reply says otherwise; a failed request raises instead of returning
  // false.
  bool altered = false;
  Send(
      Remote(cursor), REQUEST_ALTERTABLE,
      [&](ItemWriter& items) {
        WriteHeader(items, request.definition, request.text);
        // These flags sit between the header and the structure, so the two writers cannot be
        // joined into one.
        items.WriteByte(request.no_backup ? 1 : 0);
        items.WriteBool(true);  // progress
        items.WriteBool(cursor.Hooks().HasDataLostHook());
        WriteStructure(cursor, items, request.definition);
      },
      [&](RemoteCall& reply) { altered = reply.ReadBool(); }, true);
  return altered;
}

void RemoteTableOperations::CopyTable(TDataCursor& cursor, const CopyTableRequest& request) {
  // Works on the open table, yet Send leaves out the position for this code; the state in the
  // reply is still taken.
  Send(Remote(cursor), REQUEST_COPYTABLE, [&](ItemWriter& items) {
    items.WriteText(request.target);
    items.WriteText(request.new_name);
    items.WriteByte(request.copy_indexes ? 1 : 0);
    items.WriteBool(true);  // progress
  });
}

void RemoteTableOperations::AddIndex(TDataCursor& cursor, uint16_t code, const IndexDescriptor& definition,
                                     const AddIndexOptions& options) {
  RemoteCursor& remote = Remote(cursor);
  // Dropping duplicates asks for the data-lost callbacks even when the cursor has no hook for
  // them.
  const bool data_lost = options.drop_duplicates || cursor.Hooks().HasDataLostHook();
  if (options.drop_duplicates && remote.Database().OwnerSession().ServerVersion() < kIndexDataLostVersion) {
    // An older server cannot be told to drop the records a unique key already holds.
    remote.RaiseNotCarried();
  }
  // Set on the cursor only while the request runs and reset on both ways out, so that a later
  // request does not inherit it.
  remote.drop_duplicates_ = options.drop_duplicates;
  try {
    Send(remote, code, [&](ItemWriter& items) {
      items.Write(definition.Bytes());
      items.WriteBool(true);  // progress
      // An older server gets just the descriptor and the progress flag. An installed hook alone
      // does not stop the request there; only drop_duplicates is refused above.
      if (remote.Database().OwnerSession().ServerVersion() >= kIndexDataLostVersion) items.WriteBool(data_lost);
    });
  } catch (...) {
    remote.drop_duplicates_ = false;
    throw;
  }
  remote.drop_duplicates_ = false;
  // Not reached when Send raises, so a failed request leaves the cursor with the structure it had.
  remote.ReopenForStructure();
}

void RemoteTableOperations::AddPrimaryIndex(TDataCursor& cursor, IndexDescriptor definition,
                                            const AddIndexOptions& options) {
  AddIndex(cursor, REQUEST_ADDPRIMARYINDEX, definition, options);
}

void RemoteTableOperations::AddSecondaryIndex(TDataCursor& cursor, IndexDescriptor definition,
                                              const AddIndexOptions& options) {
  AddIndex(cursor, REQUEST_ADDSECONDARYINDEX, definition, options);
}

void RemoteTableOperations::DeleteIndex(TDataCursor& cursor, std::string_view name) {
  Send(Remote(cursor), REQUEST_DELETEINDEX, [&](ItemWriter& items) { items.WriteText(name); });
  Remote(cursor).ReopenForStructure();
}

void RemoteTableOperations::DeleteAllIndexes(TDataCursor& cursor) {
  Send(Remote(cursor), REQUEST_DELETEALLINDEXES, {}, {});
  Remote(cursor).ReopenForStructure();
}

bool RemoteTableOperations::VerifyOrRepairTable(TDataCursor& cursor, const VerifyOptions& options) {
  bool valid = false;
  Send(
      Remote(cursor), REQUEST_REPAIRTABLE,
      [&](ItemWriter& items) {
        // One request serves both uses, and this first flag chooses between verifying and
        // repairing.
        items.WriteBool(options.verify_only);
        items.WriteByte(options.undelete ? 1 : 0);
        items.WriteBool(options.progress);
        items.WriteBool(options.log);
        items.WriteBool(options.force_index_rebuild);
      },
      [&](RemoteCall& reply) { valid = reply.ReadBool(); }, true);
  return valid;
}

void RemoteTableOperations::UpgradeTable(TDataCursor& cursor, const UpgradeOptions& options) {
  Send(
      Remote(cursor), REQUEST_UPGRADETABLE,
      [&](ItemWriter& items) {
        items.WriteBool(options.progress);
        items.WriteBool(options.log);
      },
      {}, true);
}

int32_t RemoteTableOperations::ImportTable(TDataCursor& cursor, DelimitedTextOptions& options) {
  // The reply carries the cursor's state, not a count: the records the table gained.
  const int32_t before = cursor.GetTotalRecordCount();
  Send(Remote(cursor), REQUEST_IMPORTTABLE, [&](ItemWriter& items) { WriteTextFile(cursor, items, options); });
  // Send has taken the new state by now, which is why the first count had to be read before it:
  // 100 records before and 130 after return 30.
  return cursor.GetTotalRecordCount() - before;
}

int32_t RemoteTableOperations::ExportTable(TDataCursor& cursor, const DelimitedTextOptions& options) {
  Send(Remote(cursor), REQUEST_EXPORTTABLE, [&](ItemWriter& items) { WriteTextFile(cursor, items, options); });
  // Every record the cursor shows is written.
  return cursor.GetRecordCount();
}

std::vector<uint8_t> RemoteTableOperations::SaveToStream(TDataCursor& cursor, const StreamOptions& options) {
  RemoteCursor& remote = Remote(cursor);
  const bool modes = remote.Database().OwnerSession().ServerVersion() >= kTableStreamModeVersion;
  // Without the mode item an older server can only be asked for records, so another mode is
  // refused before anything is sent.
  if (!modes && options.mode != TableStreamMode::kRecords) remote.RaiseNotCarried();
  std::vector<uint8_t> stream;
  Send(
      remote, REQUEST_SAVETOSTREAM,
      [&](ItemWriter& items) {
        // The mode comes first here, but after the stream's bytes in LoadFromStream.
        if (modes) items.WriteByte(static_cast<uint8_t>(options.mode));
        items.WriteBool(options.progress);
      },
      [&](RemoteCall& reply) {
        const int32_t size = reply.ReadInt32();
        const std::span<const uint8_t> bytes = reply.ViewItem();
        // The length arrives twice, as a number and as the item's own size, and both must agree.
        // The sign is tested first because a negative number cast to size_t would become a huge
        // one.
        if (size < 0 || static_cast<size_t>(size) != bytes.size()) cursor.RaiseError(CAIRN_UNCOMPRESS);
        // Copied because the view belongs to the call, which ends when Send returns.
        stream.assign(bytes.begin(), bytes.end());
      });
  return stream;
}

void RemoteTableOperations::LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> stream,
                                           const StreamOptions& options) {
  RemoteCursor& remote = Remote(cursor);
  const bool modes = remote.Database().OwnerSession().ServerVersion() >= kTableStreamModeVersion;
  if (!modes && options.mode != TableStreamMode::kRecords) remote.RaiseNotCarried();
  // The size travels as an int32, so a stream above 2147483647 bytes is refused before the cast
  // below could change its value.
  if (stream.size() > static_cast<size_t>(INT32_MAX)) cursor.RaiseError(CAIRN_OUTOFRANGE);
  Send(remote, REQUEST_LOADFROMSTREAM, [&](ItemWriter& items) {
    items.WriteNumber<int32_t>(static_cast<int32_t>(stream.size()));
    items.Write(stream);
    if (modes) items.WriteByte(static_cast<uint8_t>(options.mode));
    items.WriteBool(options.progress);
    // The cursor's record-error hook decides each failed record; without one it fails, as the
    // server's default does.
    if (modes) items.WriteBool(options.mode == TableStreamMode::kChanges);
  });
}

int32_t RemoteTableOperations::TableRecordCount(TDataCursor& cursor) {
  // The header's record count: a request by name on the closed twin.
  RemoteCursor& remote = Remote(cursor);
  int32_t count = 0;
  // Sent as a prepared request, so the cursor must be closed, as it still is when OptimizeTable
  // asks for the count.
  Send(
      remote, REQUEST_GETDATAHEADER, {},
      [&](RemoteCall& reply) {
        DataHeader header;
        reply.ReadBytes(header.Bytes());
        // A text follows the header in the reply; it is read and dropped, as only the count is
        // wanted.
        reply.ReadText();
        count = header.RecordCount();
      },
      true);
  return count;
}

}  // namespace cairn
