// Creating the canned result table.
#include "engine/sql/run/result_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/data_session.h"
#include "engine/core/formats/data_file_record.h"

namespace cairn {

namespace {

// Derives a result table from a bound query: column descriptors, a primary index that gives the
// reading order, and a page size fitted to that index. The table is then created and opened
// through its own cursor, as a temporary table when the query names no target and as a new named
// table otherwise. ResultTableBatch puts the filling of it under a transaction where none is
// running, from Start to Finish, and rolls back if Finish was not reached. CannedResult::Close
// lets go of the cursor before the database it came from.
constexpr size_t kMaxIndexOrderFields = 127;
constexpr int32_t kResultIndexPageSize = 4096;
constexpr int32_t kLargestIndexPageSize = 16384;
constexpr int32_t kDefaultResultBlobBlockSize = 512;

FieldDescriptor ResultFieldDescriptor(const BoundField& field, int16_t number) {
  FieldDescriptor descriptor;
  // Only a bare reference to a source field copies that field's descriptor. Expressions and
  // aggregates have no such field and are described from the bound result type instead.
  const bool plain =
      field.Source != nullptr && field.SourceField > 0 && !field.IsExpression && field.Aggregate == kAggregateNone;
  if (plain) {
    const FieldDescriptor& source = *field.Source->Cursor->Fields().At(field.SourceField);
    descriptor.SetType(source.Type());
    // Auto-increment is dropped and other subtypes are kept, so the result column is an ordinary
    // one of the same type.
    descriptor.SetSubtype(source.Subtype() == kSubtypeAutoInc ? kSubtypeNone : source.Subtype());
    descriptor.SetLength(source.Length());
    descriptor.SetDecimals(source.Decimals());
    descriptor.SetDescription(source.Description());
  } else {
    descriptor.SetType(field.ResultType);
    descriptor.SetSubtype(field.ResultSubType == kSubtypeAutoInc ? kSubtypeNone : field.ResultSubType);
    switch (field.ResultType) {
      case kFieldTypeString:
        // The length is one less than ResultSize, held within 1 to 512: 21 gives 20, 0 gives 1 and
        // 600 gives 512.
        descriptor.SetLength(static_cast<uint16_t>(std::clamp(field.ResultSize - 1, 1, 512)));
        break;
      case kFieldTypeBcd:
        descriptor.SetDecimals(field.ResultScale);
        descriptor.SetLength(field.ResultScale);
        break;
      case kFieldTypeBytes:
      case kFieldTypeVarBytes:
        descriptor.SetLength(static_cast<uint16_t>(std::clamp(field.ResultSize, 1, 512)));
        break;
      default:
        break;
    }
  }
  descriptor.SetNumber(number);
  descriptor.SetName(field.Name);
  return descriptor;
}

void AddIndexField(IndexDescriptor& index, int32_t& count, int16_t field, bool descending) {
  index.SetFieldNumber(count, field);
  index.SetFieldDescending(count, descending);
  ++count;
}

// The order comes from ORDER BY if there is one, else from the grouping columns, else from the
// first table's own key. The fields are numbers of result columns, not of source fields.
IndexDescriptor PrimaryIndex(const PreparedQuery& q) {
  IndexDescriptor index;
  index.SetUnique(true);
  index.SetCompression(TIndexCompression::icFull);
  int32_t count = 0;
  if (!q.OrderBy().empty()) {
    bool all_descending = true;
    // Order columns past the 127th take no part in the index; with the closing entry it has 128
    // fields at most.
    for (size_t i = 0; i < q.OrderBy().size() && i < kMaxIndexOrderFields; ++i) {
      AddIndexField(index, count, static_cast<int16_t>(q.OrderBy()[i].Column), q.OrderBy()[i].Descending);
      all_descending = all_descending && q.OrderBy()[i].Descending;
    }
    index.SetCaseInsensitive(q.Parsed().OrderByNoCase);
    // The index as a whole is marked descending only when every listed column is; a mixed order
    // rests on the flags of the single fields.
    index.SetDescending(all_descending);
  } else if (q.Shape().grouped && !q.Shape().all_aggregates) {
    for (const BoundKeyItem& item : q.GroupBy()) AddIndexField(index, count, static_cast<int16_t>(item.Column), false);
  } else if (!q.Tables().empty() && !q.Parsed().SelectIdentity) {
    // Key fields that are not selected as plain visible columns are left out and the rest close
    // up. With a key of (A, B, C) and a select list of C, A, the index gets columns 2 and 1.
    const BoundTable& first = *q.Tables().front();
    const IndexDescriptor source = SqlIndexDescriptor(*first.Cursor, 0);
    for (int32_t i = 0; i < source.ListedFieldCount(); ++i) {
      for (const auto& field : q.Fields()) {
        if (field->Source == &first && field->SourceField == source.FieldNumber(i) && !field->IsExpression &&
            field->Aggregate == kAggregateNone && field->ResultType != kFieldTypeBlob && !field->Hidden) {
          AddIndexField(index, count, static_cast<int16_t>(field->Column), source.FieldDescending(i));
          break;
        }
      }
    }
  }
  // Added in every case, so a result with no order, grouping or source key still has an index
  // field.
  AddIndexField(index, count, -1, false);
  return index;
}

TableDefinition Definition(const PreparedQuery& q) {
  TableDefinition definition;
  if (q.Parsed().SelectIdentity) {
    FieldDescriptor identity;
    identity.SetNumber(1);
    identity.SetName("Identity");
    identity.SetType(kFieldTypeInteger);
    definition.Fields.push_back(identity);
  } else {
    for (const auto& field : q.Fields()) {
      FieldDescriptor descriptor = ResultFieldDescriptor(*field, static_cast<int16_t>(field->Column));
      descriptor.SetHidden(field->Hidden);
      definition.Fields.push_back(descriptor);
    }
  }
  definition.Primary = PrimaryIndex(q);
  int32_t blob_block = kDefaultResultBlobBlockSize;
  for (const auto& table : q.Tables()) blob_block = std::max(blob_block, SqlBlobBlockSize(*table->Cursor));
  // A page holds at least three keys of the widest index.
  int32_t key = 4;
  for (int32_t i = 0; i < definition.Primary->ListedFieldCount(); ++i) {
    const int16_t number = definition.Primary->FieldNumber(i);
    // Column numbers start at 1 and Fields() at 0. The closing -1 entry names no column and must
    // be skipped before the subtraction.
    if (number > 0) key += static_cast<int32_t>(q.Fields()[static_cast<size_t>(number - 1)]->ResultSize) + 2;
  }
  // The page doubles until a third of it, less 64 bytes, takes the key plus 16. Three columns of
  // ResultSize 513 make a key of 4 + 3 * 515 = 1549; 4096 allows 1344 and 8192 allows 2709, so
  // 8192 is taken. Growth ends at 16384.
  int32_t page = kResultIndexPageSize;
  while (page < kLargestIndexPageSize && (page - 64) / 3 < key + 16) page *= 2;
  definition.Header.index_page_size = page;
  definition.Header.blob_block_size = blob_block;
  definition.Header.locale_id = q.Shape().locale;
  definition.Header.user_major = static_cast<uint16_t>(q.Parsed().UserMajorVersion.Value);
  definition.Header.user_minor = static_cast<uint16_t>(q.Parsed().UserMinorVersion.Value);
  definition.Header.description = q.Parsed().Description.Value;
  definition.Header.last_auto_inc = -1;
  definition.Encrypted = q.Parsed().Encrypted.Value;
  definition.Password = q.Parsed().Password;
  return definition;
}

}  // namespace

CannedResult CreateResultTable(const PreparedQuery& q) {
  CannedResult result;
  StatementContext& context = q.Context();
  TDataSession& session = context.Session();
  const std::string& target = q.Parsed().TargetTableName;
  CursorFlags flags{.StatementResult = true, .NoTriggers = true};
  if (target.empty()) {
    // A canned result: a temporary table of the private folder, gone when its cursor closes.
    result.database = session.OpenDatabase("", session.GetPrivateDir());
    result.directory = result.database.get();
    result.table_name = TableNameOfReference(result.directory->CreateTempTableName());
    flags.TemporaryFiles = true;
  } else {
    // SELECT ... INTO: a new table of that name, in the database binding found its reference names.
    result.directory = q.Target().directory;
    result.table_name = q.Target().table_name;
  }
  // Left closed because the table does not exist yet; CreateTable below makes it and opens it.
  result.cursor = OpenSqlCursor(
      *result.directory,
      {.table_name = result.table_name, .open = {.exclusive = true}, .flags = flags, .leave_closed = true});
  if (target.empty()) result.cursor->SetDisplayName("query (" + result.table_name + ")");
  // An INTO table that exists already is refused (13060), never replaced. A password the session
  // did not know serves the creation (and the open that follows) only.
  TableDefinition definition = Definition(q);
  // Asked before the creation, which may itself make the password known to the session; afterwards
  // the answer could not tell whose password it was.
  const bool password_known = !definition.Encrypted || session.HasPassword(definition.Password);
  result.cursor->CreateTable({.definition = definition, .overwrite = target.empty(), .open_after = true});
  if (!password_known) session.RemovePassword(definition.Password);
  if (!result.cursor->Active()) result.cursor->Open();
  for (int32_t n = 1; n <= result.cursor->Fields().Count(); ++n) result.fields.push_back(result.cursor->Fields().At(n));
  return result;
}

// Active means Start opened a transaction that Finish has not taken over. A failing rollback is
// swallowed, since an exception must not leave a destructor.
ResultTableBatch::~ResultTableBatch() {
  if (!active_) return;
  try {
    result_.directory->Rollback();
  } catch (...) {
  }
}

void ResultTableBatch::Start() {
  if (started_) return;
  started_ = true;
  TDataDirectory& database = *result_.directory;
  SqlCursor& cursor = *result_.cursor;
  // A transaction already running belongs to the caller: active_ stays false, so neither Finish
  // nor the destructor ends it.
  if (database.InTransaction()) return;
  database.StartTransaction({result_.table_name});
  // The new transaction did not reach this cursor, so it is ended while still empty and the rows
  // go in without one.
  if (!cursor.InTransaction()) {
    database.Commit();
    return;
  }
  active_ = true;
  const int64_t buffer = cursor.Database().Engine().Settings().Values().MaxTableDataBufferSize;
  // About two table buffers' worth of rows: a buffer of 1,000,000 bytes and records of 200 give
  // 10,000. Both maximums guard the ends, against a division by zero and a count of zero.
  rows_per_commit_ = std::max<int64_t>(1, 2 * buffer / std::max<int32_t>(1, cursor.GetRecordSize()));
}

void ResultTableBatch::Commit(bool end) { result_.directory->Commit({.end_transaction = end}); }

void ResultTableBatch::Finish() {
  if (!active_) return;
  // Cleared before the commit, so the destructor does not roll back after a commit that threw.
  active_ = false;
  Commit(true);
}

void CannedResult::Close(bool discard_temporary) noexcept {
  try {
    if (cursor) {
      cursor->Close({.discard_temporary = discard_temporary});
      cursor.Reset();
    }
  } catch (...) {
  }
  database.Reset();
  directory = nullptr;
  fields.clear();
}

}  // namespace cairn
