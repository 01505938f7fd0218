// Creating the canned result table.
#include "engine/sql/run/result_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/data_session.h"
#include "engine/core/formats/data_file_record.h"

namespace cairn {

namespace {

constexpr size_t kMaxIndexOrderFields = 127;
constexpr int32_t kResultIndexPageSize = 4096;
constexpr int32_t kLargestIndexPageSize = 16384;
constexpr int32_t kDefaultResultBlobBlockSize = 512;

FieldDescriptor ResultFieldDescriptor(const BoundField& field, int16_t number) {
  FieldDescriptor descriptor;
  const bool plain =
      field.Source != nullptr && field.SourceField > 0 && !field.IsExpression && field.Aggregate == kAggregateNone;
  if (plain) {
    const FieldDescriptor& source = *field.Source->Cursor->Fields().At(field.SourceField);
    descriptor.SetType(source.Type());
    descriptor.SetSubtype(source.Subtype() == kSubtypeAutoInc ? kSubtypeNone : source.Subtype());
    descriptor.SetLength(source.Length());
    descriptor.SetDecimals(source.Decimals());
    descriptor.SetDescription(source.Description());
  } else {
    descriptor.SetType(field.ResultType);
    descriptor.SetSubtype(field.ResultSubType == kSubtypeAutoInc ? kSubtypeNone : field.ResultSubType);
    switch (field.ResultType) {
      case kFieldTypeString:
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

}  // namespace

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
    index.SetDescending(all_descending);
  } else if (q.grouped_ && !q.all_aggregates_) {
    for (const BoundKeyItem& item : q.group_by_) AddIndexField(index, count, static_cast<int16_t>(item.Column), false);
  } else if (!q.tables_.empty() && !q.parsed_->SelectIdentity) {
    const BoundTable& first = *q.tables_.front();
    const IndexDescriptor source = SqlIndexDescriptor(*first.Cursor, 0);
    for (int32_t i = 0; i < source.ListedFieldCount(); ++i) {
      for (const auto& field : q.fields_) {
        if (field->Source == &first && field->SourceField == source.FieldNumber(i) && !field->IsExpression &&
            field->Aggregate == kAggregateNone && field->ResultType != kFieldTypeBlob && !field->Hidden) {
          AddIndexField(index, count, static_cast<int16_t>(field->Column), source.FieldDescending(i));
          break;
        }
      }
    }
  }
  AddIndexField(index, count, -1, false);
  return index;
}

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
      descriptor.SetHidden(field->Hidden);
      definition.Fields.push_back(descriptor);
    }
  }
  definition.Primary = PrimaryIndex();
  int32_t blob_block = kDefaultResultBlobBlockSize;
  for (const auto& table : q.tables_) blob_block = std::max(blob_block, SqlBlobBlockSize(*table->Cursor));
  // A page holds at least three keys of the widest index.
  int32_t key = 4;
  for (int32_t i = 0; i < definition.Primary->ListedFieldCount(); ++i) {
    const int16_t number = definition.Primary->FieldNumber(i);
    if (number > 0) key += static_cast<int32_t>(q.fields_[static_cast<size_t>(number - 1)]->ResultSize) + 2;
  }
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
    reference.SetTableName(target);
    q.result_database_ = OpenDatabaseOf(context, reference.DatabaseName, q.result_directory_);
    q.result_table_name_ = reference.TableName;
  }
  TDataDirectory& folder = *q.result_directory_;
  q.result_cursor_ = OpenSqlCursor(
      folder, {.table_name = q.result_table_name_, .open = {.exclusive = true}, .flags = flags, .leave_closed = true});
  if (target.empty()) q.result_cursor_->SetDisplayName("query (" + q.result_table_name_ + ")");
  // An INTO table that exists already is refused (13060), never replaced. A password the session
  // did not know serves the creation (and the open that follows) only.
  TableDefinition definition = Definition();
  const bool password_known = !definition.Encrypted || session.HasPassword(definition.Password);
  q.result_cursor_->CreateTable({.definition = definition, .overwrite = target.empty(), .open_after = true});
  if (!password_known) session.RemovePassword(definition.Password);
  if (!q.result_cursor_->Active()) q.result_cursor_->Open();
  q.result_fields_.clear();
  for (int32_t n = 1; n <= q.result_cursor_->Fields().Count(); ++n) {
    q.result_fields_.push_back(q.result_cursor_->Fields().At(n));
  }
}

}  // namespace cairn
