// Creating the canned result table, and values in records.
#include "engine/sql/result_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/local_session.h"
#include "engine/core/formats/data_file_record.h"

namespace cairn {

namespace {

// Caps the ORDER BY columns that enter the index. With the closing -1 entry PrimaryIndex adds,
// such an index has at most 128 entries.
constexpr size_t kMaxIndexOrderFields = 127;
constexpr int32_t kResultIndexPageSize = 4096;
constexpr int32_t kLargestIndexPageSize = 16384;
constexpr int32_t kDefaultResultBlobBlockSize = 512;

// Builds the column of the result table for one bound field. A plain column takes over the layout
// of its source column; an expression or aggregate has no source to copy, so its layout comes from
// the result type, size and scale that were bound to it.
FieldDescriptor ResultFieldDescriptor(const BoundField& field, int16_t number) {
  FieldDescriptor descriptor;
  const bool plain =
      field.Source != nullptr && field.SourceField > 0 && !field.IsExpression && field.Aggregate == kAggregateNone;
  if (plain) {
    const FieldDescriptor& source = *field.Source->Cursor->FieldDescriptorAt(field.SourceField);
    descriptor.SetType(source.Type());
    // The auto-increment subtype is dropped, here and for computed fields below, because the
    // result column holds values already produced and must not number rows itself.
    descriptor.SetSubtype(source.Subtype() == kSubtypeAutoInc ? kSubtypeNone : source.Subtype());
    descriptor.SetLength(source.Length());
    descriptor.SetDecimals(source.Decimals());
    descriptor.SetDescription(source.Description());
  } else {
    descriptor.SetType(field.ResultType);
    descriptor.SetSubtype(field.ResultSubType == kSubtypeAutoInc ? kSubtypeNone : field.ResultSubType);
    switch (field.ResultType) {
      case kFieldTypeString:
        // The length leaves out one byte of ResultSize: 21 gives a length of 20. The clamp turns 0
        // or 1 into a length of 1 and holds long expressions to 512.
        descriptor.SetLength(static_cast<uint16_t>(std::clamp(field.ResultSize - 1, 1, 512)));
        break;
      case kFieldTypeBcd:
        descriptor.SetDecimals(field.ResultScale);
        // A BCD column carries its scale in the length as well as in the decimals.
        descriptor.SetLength(field.ResultScale);
        break;
      case kFieldTypeBytes:
      case kFieldTypeVarBytes:
        // Unlike strings, byte fields take no byte off: a ResultSize of 21 stays 21.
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

// The count is both the slot to fill and the number of entries so far, so callers pass the same
// variable through every call.
void AddIndexField(IndexDescriptor& index, int32_t& count, int16_t field, bool descending) {
  index.SetFieldNumber(count, field);
  index.SetFieldDescending(count, descending);
  ++count;
}

}  // namespace

// Picks the key that decides the order of the result rows. ORDER BY wins; without it a grouped
// query is ordered by its GROUP BY columns; otherwise rows follow the primary index of the first
// table, as far as its columns were selected. A query that fits none of these is keyed by the
// closing -1 entry alone.
IndexDescriptor ResultTable::PrimaryIndex() const {
  const PreparedQuery& q = query_;
  IndexDescriptor index;
  index.SetUnique(true);
  index.SetCompression(TIndexCompression::icFull);
  int32_t count = 0;
  if (!q.order_by_.empty()) {
    bool all_descending = true;
    for (size_t i = 0; i < q.order_by_.size() && i < kMaxIndexOrderFields; ++i) {
      AddIndexField(index, count, static_cast<int16_t>(q.order_by_[i].Column), q.order_by_[i].Descending);
      all_descending = all_descending && q.order_by_[i].Descending;
    }
    index.SetCaseInsensitive(q.parsed_->OrderByNoCase);
    // The index as a whole counts as descending only if each of its ORDER BY columns does. For "a
    // DESC, b" this is false, and the direction of a is held by its own field flag.
    index.SetDescending(all_descending);
  } else if (q.grouped_ && !q.all_aggregates_) {
    for (const BoundKeyItem& item : q.group_by_) AddIndexField(index, count, static_cast<int16_t>(item.Column), false);
  } else if (!q.tables_.empty() && !q.parsed_->SelectIdentity) {
    // Maps the first table's index columns to result columns. With an index on (a, b, c) and a
    // select list of c, a, the key becomes result columns 2, 1: index order is kept and the
    // unselected b is skipped.
    const BoundTable& first = *q.tables_.front();
    const IndexDescriptor source = SqlIndexDescriptor(*first.Cursor, 0);
    for (int32_t i = 0; i < source.ListedFieldCount(); ++i) {
      for (const auto& field : q.fields_) {
        // Only a visible, unmodified copy of the index column qualifies. An expression or
        // aggregate over it may order differently, and blobs are kept out of the key.
        if (field->Source == &first && field->SourceField == source.FieldNumber(i) && !field->IsExpression &&
            field->Aggregate == kAggregateNone && field->ResultType != kFieldTypeBlob && !field->Hidden) {
          AddIndexField(index, count, static_cast<int16_t>(field->Column), source.FieldDescending(i));
          // A column selected twice enters the key once, through its first copy.
          break;
        }
      }
    }
  }
  // Entry -1 stands for the record ID, as in ReadFieldIntoToken. The index is unique, so without
  // this last entry two result rows with equal sort values would collide.
  AddIndexField(index, count, -1, false);
  return index;
}

// Describes the table that Create() makes: columns, primary index, page and block sizes, and the
// version, description and encryption settings taken from the parsed statement.
TableDefinition ResultTable::Definition() const {
  const PreparedQuery& q = query_;
  TableDefinition definition;
  if (q.parsed_->SelectIdentity) {
    FieldDescriptor identity;
    identity.SetNumber(1);
    identity.SetName("Identity");
    identity.SetType(kFieldTypeInteger);
    definition.Fields.push_back(identity);
  } else {
    for (const auto& field : q.fields_) {
      FieldDescriptor descriptor = ResultFieldDescriptor(*field, static_cast<int16_t>(field->Column));
      // Hidden fields are still stored as columns, so index entries can refer to them by number.
      descriptor.SetHidden(field->Hidden);
      definition.Fields.push_back(descriptor);
    }
  }
  definition.Primary = PrimaryIndex();
  // Starts at 512 and rises to the largest blob block size among the source tables; it never goes
  // below 512.
  int32_t blob_block = kDefaultResultBlobBlockSize;
  for (const auto& table : q.tables_) blob_block = std::max(blob_block, SqlBlobBlockSize(*table->Cursor));
  // A page holds at least three keys of the widest index.
  int32_t key = 4;
  for (int32_t i = 0; i < definition.Primary->ListedFieldCount(); ++i) {
    const int16_t number = definition.Primary->FieldNumber(i);
    // Column numbers start at 1 while fields_ starts at 0, hence number - 1. The closing -1 entry
    // has no bound field and must be skipped.
    if (number > 0) key += static_cast<int32_t>(q.fields_[static_cast<size_t>(number - 1)]->ResultSize) + 2;
  }
  // The page doubles from 4096 until a third of it, less 64 bytes, takes the key plus 16. A key of
  // 1328 needs 1344, exactly (4096 - 64) / 3, and stays at 4096; a key of 1329 moves to 8192.
  // Doubling ends at 16384 whatever the key size.
  int32_t page = kResultIndexPageSize;
  while (page < kLargestIndexPageSize && (page - 64) / 3 < key + 16) page *= 2;
  definition.Header.index_page_size = page;
  definition.Header.blob_block_size = blob_block;
  definition.Header.locale_id = q.locale_;
  definition.Header.user_major = static_cast<uint16_t>(q.parsed_->UserMajorVersion.Value);
  definition.Header.user_minor = static_cast<uint16_t>(q.parsed_->UserMinorVersion.Value);
  definition.Header.description = q.parsed_->Description.Value;
  definition.Header.last_auto_inc = -1;
  definition.Encrypted = q.parsed_->Encrypted.Value;
  definition.Password = q.parsed_->Password;
  return definition;
}

// Creates the result table and leaves it open in result_cursor_. Either branch below must set the
// database, the directory and the table name first, since the cursor is opened from them.
void ResultTable::Create() {
  PreparedQuery& q = query_;
  StatementContext& context = *q.context_;
  TDataSession& session = context.Session();
  const std::string& target = q.parsed_->TargetTableName;
  CursorFlags flags{.StatementResult = true, .NoTriggers = true};
  if (target.empty()) {
    // A canned result: a temporary table of the private folder, gone when its cursor closes.
    q.result_database_ = session.OpenDatabase("", session.GetPrivateDir());
    q.result_directory_ = q.result_database_.get();
    q.result_table_name_ = TableNameOfReference(q.result_directory_->CreateTempTableName());
    flags.TemporaryFiles = true;
  } else {
    // SELECT ... INTO: a new table of that name, in the database its reference names.
    TSourceTable reference(const_cast<TDataQuery&>(*q.parsed_));
    // Setting the name fills DatabaseName and TableName, which are read only after this call.
    reference.SetTableName(target);
    q.result_database_ = OpenDatabaseOf(context, reference.DatabaseName, q.result_directory_);
    q.result_table_name_ = reference.TableName;
  }
  TDataDirectory& folder = *q.result_directory_;
  // The cursor is left closed because its table does not exist yet; CreateTable below makes and
  // opens it.
  q.result_cursor_ = OpenSqlCursor(
      folder, {.table_name = q.result_table_name_, .open = {.exclusive = true}, .flags = flags, .leave_closed = true});
  if (target.empty()) q.result_cursor_->SetDisplayName("query (" + q.result_table_name_ + ")");
  // An INTO table that exists already is refused (13060), never replaced. A password the session
  // did not know serves the creation (and the open that follows) only.
  TableDefinition definition = Definition();
  auto* local = dynamic_cast<LocalSession*>(&session);
  // This must be asked before CreateTable, while the answer still tells what the session knew
  // beforehand. A session that is not a LocalSession cannot be asked, so an encrypted table's
  // password counts as unknown there and is removed afterwards.
  const bool password_known = !definition.Encrypted || (local != nullptr && local->HasPassword(definition.Password));
  q.result_cursor_->CreateTable({.definition = definition, .overwrite = target.empty(), .open_after = true});
  if (!password_known) session.RemovePassword(definition.Password);
  if (!q.result_cursor_->Active()) q.result_cursor_->Open();
  // The descriptors come from the open cursor, not from the definition, which sets no record
  // offsets; the value functions below depend on those. Column n is entry n - 1.
  q.result_fields_.clear();
  for (int32_t n = 1; n <= q.result_cursor_->GetFieldCount(); ++n) {
    q.result_fields_.push_back(q.result_cursor_->FieldDescriptorAt(n));
  }
}

// ---------------------------------------------------------------------------------------------
// Values in records

bool FieldIsNull(std::span<const uint8_t> record, const FieldDescriptor& field) { return record[field.Offset()] == 0; }

// A field in a record is one flag byte at its offset, 0 for null, followed by FieldSize() bytes of
// data. Data is zeroed so that no earlier value stays behind the flag, except for a blob, whose
// reference bytes are left untouched.
void SetFieldNull(std::span<uint8_t> record, const FieldDescriptor& field) {
  const size_t at = field.Offset();
  record[at] = 0;
  if (field.Type() != kFieldTypeBlob)
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(at + 1), field.FieldSize(), 0);
}

// Copies the token's bytes without converting them, so the token must already hold the field's
// type.
void StoreTokenValue(std::span<uint8_t> record, const FieldDescriptor& field, const TExpToken& value) {
  if (value.IsNull) {
    SetFieldNull(record, field);
    return;
  }
  const size_t at = field.Offset();
  const size_t size = field.FieldSize();
  uint8_t* target = record.data() + at + 1;
  record[at] = 1;
  if (field.Type() == kFieldTypeString) {
    std::fill_n(target, size, 0);
    const char* text = reinterpret_cast<const char*>(value.Value());
    // At most size - 1 characters are taken, so a terminating zero always remains: a field of 21
    // bytes keeps 20 characters and cuts the rest. A token without a buffer stores an empty
    // string, not null.
    const size_t length = text == nullptr ? 0 : strnlen(text, std::min<size_t>(value.BufferSize(), size - 1));
    if (length > 0) std::memcpy(target, text, length);
    return;
  }
  std::fill_n(target, size, 0);
  if (value.Value() != nullptr) std::memcpy(target, value.Value(), std::min<size_t>(size, value.BufferSize()));
  if (field.Type() == kFieldTypeBoolean) {
    // Any nonzero flag, such as -1, is stored as 1, so that equal truth values have equal bytes
    // when AppendFieldKey compares them.
    int16_t flag = 0;
    std::memcpy(&flag, target, 2);
    flag = flag != 0 ? 1 : 0;
    std::memcpy(target, &flag, 2);
  }
}

// Marks the field non-null and writes the value in the field's own width. There is no range check:
// 70000 in a SmallInt field is stored as 4464, so callers must pass a value that fits.
void StoreInteger(std::span<uint8_t> record, const FieldDescriptor& field, int64_t value) {
  const size_t at = field.Offset();
  uint8_t* target = record.data() + at + 1;
  record[at] = 1;
  switch (field.Type()) {
    case kFieldTypeSmallInt: {
      const auto v = static_cast<int16_t>(value);
      std::memcpy(target, &v, 2);
      return;
    }
    case kFieldTypeWord: {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(target, &v, 2);
      return;
    }
    case kFieldTypeLargeInt:
      std::memcpy(target, &value, 8);
      return;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp: {
      const auto v = static_cast<double>(value);
      std::memcpy(target, &v, 8);
      return;
    }
    // The remaining types are written as four bytes, so the field must be at least that wide.
    default: {
      const auto v = static_cast<int32_t>(value);
      std::memcpy(target, &v, 4);
      return;
    }
  }
}

// Writes eight bytes whatever the field's type is. The field must hold a double, or the write runs
// into the next column.
void StoreFloat(std::span<uint8_t> record, const FieldDescriptor& field, double value) {
  const size_t at = field.Offset();
  record[at] = 1;
  std::memcpy(record.data() + at + 1, &value, 8);
}

bool IsKeyIntegerType(uint8_t type) {
  return type == kFieldTypeSmallInt || type == kFieldTypeInteger || type == kFieldTypeWord ||
         type == kFieldTypeLargeInt;
}

// Reads the token in the width its DataType gives. IsNull is not looked at, so callers must test
// it first. Doubles lose their fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
int64_t IntegerValueOf(const TExpToken& token) {
  switch (token.DataType) {
    case kFieldTypeSmallInt:
    case kFieldTypeBoolean:
      return token.ReadValue<int16_t>();
    case kFieldTypeWord:
      return token.ReadValue<uint16_t>();
    case kFieldTypeLargeInt:
      return token.ReadValue<int64_t>();
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      return static_cast<int64_t>(token.ReadValue<double>());
    default:
      return token.ReadValue<int32_t>();
  }
}

// Appends a null flag, the size and the bytes, so joined keys stay unambiguous: "ab", "c" and "a",
// "bc" differ by their sizes, and null differs from an empty string by its flag. The size is in
// the machine's byte order, so keys serve for equality, not for sorting.
void AppendFieldKey(std::string& key, std::span<const uint8_t> record, const FieldDescriptor& field) {
  const std::string_view bytes = FieldBytes(record, field);
  key += FieldIsNull(record, field) ? '\0' : '\1';
  const auto size = static_cast<uint32_t>(bytes.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof(size));
  key.append(bytes);
}

// The view points into the record and is valid only as long as those bytes are. Null and an empty
// string both give an empty view; FieldIsNull tells them apart.
std::string_view FieldBytes(std::span<const uint8_t> record, const FieldDescriptor& field) {
  const size_t at = field.Offset();
  const char* value = reinterpret_cast<const char*>(record.data() + at + 1);
  if (record[at] == 0) return {};
  if (field.Type() == kFieldTypeString) return std::string_view(value, strnlen(value, field.FieldSize()));
  // This is the stored reference, not the blob's contents; ReadBlobValue fetches those.
  if (field.Type() == kFieldTypeBlob) return std::string_view(value, kBlobReferenceSize);
  return std::string_view(value, field.FieldSize());
}

// Opens the blob for its size, copies it whole and frees it again. A size of zero or less gives an
// empty value.
std::vector<uint8_t> ReadBlobValue(SqlCursor& cursor, std::span<uint8_t> record, int16_t number) {
  std::vector<uint8_t> value;
  const int32_t size =
      cursor.OpenBlob(number, record, {.mode = BlobOpenMode::kRead, .numbering = FieldNumbering::kTable});
  value.resize(static_cast<size_t>(std::max(size, 0)));
  if (size > 0) cursor.GetBlob(number, record, 0, value, FieldNumbering::kTable);
  cursor.FreeBlob(number, record, FieldNumbering::kTable);
  return value;
}

void WriteBlobValue(SqlCursor& cursor, std::span<uint8_t> record, int16_t number, std::span<const uint8_t> value) {
  cursor.OpenBlob(number, record,
                  {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable, .free_on_release = true});
  // Truncating first keeps the tail of a longer old value from surviving a shorter new one; an
  // empty value leaves the blob at length zero. Unlike ReadBlobValue, this returns without freeing
  // the blob.
  cursor.TruncateBlob(number, record, 0, FieldNumbering::kTable);
  if (!value.empty()) cursor.PutBlob(number, record, 0, value, FieldNumbering::kTable);
}

// Loads one field into a token, the reverse of StoreTokenValue. It sets IsNull, and DataSize for
// strings and blobs only; DataType is not assigned here.
void ReadFieldIntoToken(SqlCursor& cursor, std::span<uint8_t> record, int16_t number, const FieldDescriptor* field,
                        TExpToken& token) {
  // Numbers -1 and -2 are the record ID and the record hash, which lie in the record itself
  // outside its columns. They are never null, and the field pointer is not used for them.
  if (number == -1 || number == -2) {
    const size_t size = number == -1 ? 4 : record_layout::kRecordHashSize;
    const size_t offset = number == -1 ? record_layout::kRecordID : record_layout::kRecordHash;
    if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
    std::memcpy(token.Value(), record.data() + offset, size);
    token.IsNull = false;
    return;
  }
  if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
  const size_t at = field->Offset();
  const bool null = record[at] == 0;
  token.IsNull = null;
  switch (field->Type()) {
    case kFieldTypeString: {
      const char* text = reinterpret_cast<const char*>(record.data() + at + 1);
      const size_t length = null ? 0 : strnlen(text, field->FieldSize());
      std::memcpy(token.Value(), text, length);
      token.Value()[length] = 0;
      // DataSize counts the terminator: "abc" gives 4, and a null string becomes an empty one with
      // size 1.
      token.DataSize = static_cast<int32_t>(length + 1);
      return;
    }
    case kFieldTypeBlob: {
      if (null) {
        token.Value()[0] = 0;
        token.DataSize = field->Subtype() == kSubtypeMemo ? 1 : 0;
        return;
      }
      const std::vector<uint8_t> value = ReadBlobValue(cursor, record, number);
      const bool memo = field->Subtype() == kSubtypeMemo;
      // A memo gets a terminating zero that the blob does not store: ten bytes of text make a size
      // of 11, while ten bytes of another blob stay 10.
      const int32_t size = static_cast<int32_t>(value.size()) + (memo ? 1 : 0);
      if (token.BufferSize() < size) token.SetBufferSize(size);
      if (!value.empty()) std::memcpy(token.Value(), value.data(), value.size());
      if (memo) token.Value()[value.size()] = 0;
      token.DataSize = size;
      return;
    }
    default:
      // The bytes are copied even for a null, so readers must go by IsNull and not by the value.
      std::memcpy(token.Value(), record.data() + at + 1, field->FieldSize());
      return;
  }
}

}  // namespace cairn
