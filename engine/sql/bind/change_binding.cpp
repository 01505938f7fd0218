// Preparation of INSERT, UPDATE and DELETE (the assigned columns and their values, and the FROM
// tables and conditions of UPDATE and DELETE as in a SELECT, with the target as the driver), and of
// the table statements: the target's database and cursor, and the field and index definitions of
// CREATE TABLE, ALTER TABLE and CREATE INDEX.
#include <algorithm>

#include "engine/core/database/table_definition.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/locale_compare.h"
#include "engine/sql/bind/prepared_query.h"

namespace cairn {

namespace {

constexpr std::string_view kColumnCountMessage = "The number of columns must match match the number of values";
constexpr std::string_view kTextIndexName = "Sys Text";
constexpr int32_t kTextIndexSlot = 31;

// Both FieldPosition and BuildIndexDescriptor match names through this, so columns and the two
// engine names follow one comparison rule.
bool SameFieldName(std::string_view a, std::string_view b) { return CompareShortText(a, b) == 0; }

bool IsDateTimeType(uint8_t type) {
  return type == kFieldTypeDate || type == kFieldTypeTime || type == kFieldTypeTimestamp;
}

// A column token typed as the target's field, for the checks of an assigned value.
void TypeColumn(TExpToken& column, const FieldDescriptor& field) {
  column.Kind = kTokenColumn;
  column.SetName(field.Name());
  column.DataType = field.Type();
  column.SubType = field.Subtype();
  column.SetDataSize(field.FieldSize());
  column.Scale = field.PhysicalDecimals();
}

// Bit c stands for the character with byte value c, so a set holding 'A' sets bit 65. The cast to
// char is needed because c counts past the range of a signed char, while the set is asked by
// character.
TextIndexCharSet TextIndexSetOf(const CharSet& set) {
  TextIndexCharSet bits;
  for (size_t c = 0; c < bits.size(); ++c) {
    if (CharInSet(set, static_cast<char>(c))) bits.set(c);
  }
  return bits;
}

// Where an item stands among the fields, by name without regard to case; fields.size() when none.
size_t FieldPosition(const std::vector<FieldDescriptor>& fields, std::string_view name) {
  // A plain scan that returns the first match. Callers compare the result with fields.size()
  // before using it as an index; the return value is a position from 0, which is not the field's
  // Number().
  for (size_t i = 0; i < fields.size(); ++i) {
    if (SameFieldName(fields[i].Name(), name)) return i;
  }
  return fields.size();
}

// The full-text index: its fixed name and settings over the fields it was built with.
void MakeTextIndex(IndexDescriptor& index) {
  // Overwrites what BuildIndexDescriptor filled in and leaves the field list alone, so it has to
  // run after it. This matters most for uniqueness: a descriptor built from an index without a
  // name comes out unique, and SetUnique(false) takes that back.
  index.SetName(kTextIndexName);
  index.SetUnique(false);
  index.SetDescending(false);
  index.SetCaseInsensitive(false);
  index.SetCompression(TIndexCompression::icFull);
  index.SetNoKeyStatistics(true);
}

// Resolves no column; the tables of LASTAUTOINC() and IDENT_CURRENT() are opened for the query.
class NoColumns final : public ExpColumnResolver {
 public:
  explicit NoColumns(PreparedQuery& query) : query_(query) {}
  // Refusing every column is what keeps the values of an INSERT free of column references: there
  // is no source row they could be read from.
  bool ResolveColumn(TExpToken&) override { return false; }
  ExpObject* CreateSourceTable(std::string_view table_reference) override {
    return &query_.AddAutoIncTable(table_reference);
  }

 private:
  PreparedQuery& query_;
};

}  // namespace

// Checks a tree that may hold no column references, changing it in place. The verifier belongs to
// the shared context and the resolver lives on this stack frame, so the callback has to be taken
// away on both ways out; left in place, it would point at a dead object during the next
// verification.
void PreparedQuery::VerifyWithoutColumns(TExpToken& tree) {
  TExpressionVerifier& verifier = *context_->Verifier;
  NoColumns resolver(*this);
  verifier.SetVerifierCallback(&resolver);
  try {
    verifier.VerifyExpression(tree, {.allow_null = true});
  } catch (...) {
    verifier.SetVerifierCallback(nullptr);
    throw;
  }
  verifier.SetVerifierCallback(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void PreparedQuery::PrepareChange() {
  // Dispatch by statement kind. Row changes bind source tables and assignments, the three
  // definition statements fill target_.definition, and kinds without a case of their own, such as
  // a table rename, need no more than the target that OpenTarget sets up.
  switch (parsed_->Kind) {
    case kStatementInsert:
      return PrepareInsert();
    case kStatementUpdate:
      return PrepareRowChange(true);
    case kStatementDelete:
      return PrepareRowChange(false);
    case kStatementCreateTable:
      return PrepareCreateTable();
    case kStatementAlterTable:
      return PrepareAlterTable();
    case kStatementCreateIndex:
      return PrepareCreateIndex();
    case kStatementStartTransaction:
      // Starting a transaction opens nothing here. The names are checked now so that a remote
      // client's reference with a path is refused during preparation; a statement without a table
      // list has nothing to check.
      if (parsed_->TransactionTables) {
        for (const std::string& name : *parsed_->TransactionTables) CheckClientTableName(*context_, name);
      }
      return;
    case kStatementRollback:
    case kStatementCommit:
      return;
    case kStatementBackup:
    case kStatementRestore:
      // This call has to throw: if it returned, control would run on into the default case and
      // open a target.
      context_->RaiseExecutionError(std::string(parsed_->KindName()) + " statements are not supported");
    default:
      return OpenTarget();
  }
}

// The sub-query that feeds an INSERT, or null when the statement brings its own values. The
// pointer is borrowed from sub_queries_, which keeps ownership. BindUpdateColumns uses it to count
// the values and VerifyUpdateValues to skip its work.
PreparedQuery* PreparedQuery::InsertSelect() const {
  for (const auto& sub : sub_queries_) {
    if (sub->Parsed().SubQueryRole == kRoleInsertSelect) return sub.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

void PreparedQuery::OpenSourceTables() {
  for (const auto& source : parsed_->SourceTables) {
    // The table joins tables_ before it is opened, because the test for the target below counts
    // it. With three tables the size is 1, 2 and 3 at the Open calls, so the first opens live and
    // the other two read-only.
    tables_.push_back(std::make_unique<BoundTable>(*this, *source));
    tables_.back()->Position = source->FromNumber;
    // Only the target is written.
    tables_.back()->Open(tables_.size() == 1);
  }
  // The target's locale stands for the whole statement, whatever the locales of the other tables;
  // without tables it is 0.
  shape_.locale = tables_.empty() ? 0 : tables_.front()->Cursor->GetLocaleID();
}

// The order matters: the tables must be open before their record buffers can be sized and their
// fields found, and BindUpdateColumns must have matched the counts before VerifyUpdateValues pairs
// values with columns by position.
void PreparedQuery::PrepareInsert() {
  OpenSourceTables();
  for (auto& table : tables_) table->AllocateRecordBuffer();
  BindUpdateColumns(true);
  VerifyUpdateValues();
  const auto& fields = tables_.front()->Cursor->Fields();
  // Field numbers start at 1. The search stops at the first auto-increment integer field, so a
  // later one is not considered, and identity_field_ is left untouched when the table has none.
  for (int32_t n = 1; n <= fields.Count(); ++n) {
    const FieldDescriptor& field = *fields.At(n);
    if (field.Type() == kFieldTypeInteger && field.Subtype() == kSubtypeAutoInc) {
      identity_field_ = static_cast<int16_t>(n);
      break;
    }
  }
}

// Shared by UPDATE and DELETE; the flag adds the assignments, which a DELETE does not have.
// Conditions are verified against the open source tables, so those come first.
void PreparedQuery::PrepareRowChange(bool update) {
  OpenSourceTables();
  if (parsed_->WhereCondition) {
    // The condition is copied before it is verified, so that what verification writes into the
    // tree stays out of the parsed statement. The join conditions below are treated the same way.
    where_ = context_->CopyTree(*parsed_->WhereCondition);
    VerifyAgainstSources(*where_, true);
  }
  for (auto& table : tables_) table->AllocateRecordBuffer();
  for (const auto& clause : parsed_->JoinClauses) {
    auto copy = std::make_unique<TJoinExpression>(const_cast<TDataQuery&>(*parsed_), *clause->JoinedTable,
                                                  context_->CopyTree(*clause->Condition), clause->Kind);
    VerifyAgainstSources(*copy->Condition, true);
    join_clauses_.push_back(std::move(copy));
  }
  // Counts tables and not join clauses: two tables in the FROM list set the flag even when no
  // clause joins them.
  if (tables_.size() > 1) has_joins_ = true;
  if (update) {
    BindUpdateColumns(false);
    VerifyUpdateValues();
  }
}

// Turns the column list into assignments_, one entry for each target field to be written, and then
// checks the number of values against it. An INSERT may use a star, an UPDATE may not. Entries are
// rebuilt from scratch, in the order of the list.
void PreparedQuery::BindUpdateColumns(bool stars_allowed) {
  TExpressionVerifier& verifier = *context_->Verifier;
  BoundTable& target = *tables_.front();
  // Tells apart a column that no table has from one found in a table other than the first. Both
  // calls must throw, since the code after the check reads the field from the target's cursor.
  auto check_target = [&](const BoundTable* table, const TExpToken& token) {
    if (table == nullptr) verifier.ErrorExpected(token, "column name");
    if (table != &target) {
      verifier.ErrorAtToken(token, "Only columns from the table being updated can be assigned a value");
    }
  };
  assignments_.clear();
  for (const auto& item : parsed_->UpdateFields) {
    const TExpToken& token = *item->ColumnToken;
    int32_t field = 0;
    if (item->ColumnName == "*") {
      if (!stars_allowed) verifier.ErrorExpected(token, "column name");
      check_target(FindSourceTableForColumn(item->TableQualifier, "*", field, true), token);
      for (int32_t n = 1; n <= target.Cursor->Fields().Count(); ++n) {
        const FieldDescriptor& descriptor = *target.Cursor->Fields().At(n);
        // A star stands for the visible fields. For a table with fields A, B and a hidden C it
        // yields two assignments, so two values are expected.
        if (descriptor.Hidden()) continue;
        BoundAssignment assignment;
        // The assignments of one star share its token, so an error about any of them points at the
        // star in the statement text.
        assignment.ColumnToken = &token;
        assignment.ColumnText = descriptor.Name();
        assignment.Field = static_cast<int16_t>(n);
        // Borrowed from the target's cursor, as is the descriptor of a named column below, so an
        // assignment is usable while that cursor keeps its fields.
        assignment.Descriptor = &descriptor;
        assignments_.push_back(std::move(assignment));
      }
      continue;
    }
    BoundTable* table = FindSourceTableForColumn(item->TableQualifier, item->ColumnName, field, false);
    check_target(table, token);
    // RecordID and RecordHash are the engine's: no value can be assigned to them.
    if (field <= 0) verifier.ErrorExpected(token, "column name");
    BoundAssignment assignment;
    assignment.ColumnToken = &token;
    assignment.ColumnText = item->ItemText;
    assignment.Field = static_cast<int16_t>(field);
    assignment.Descriptor = target.Cursor->Fields().At(field);
    assignments_.push_back(std::move(assignment));
  }
  const PreparedQuery* select = InsertSelect();
  // For INSERT with a SELECT the number of its visible result columns takes the place of the
  // listed values, which lets both forms share the checks below.
  const size_t values =
      select != nullptr ? static_cast<size_t>(select->VisibleFieldCount()) : parsed_->UpdateValues.size();
  // Too many values: the error points at the last column, as there is none for the surplus. Three
  // values for columns A and B mark B.
  if (values > assignments_.size() && !assignments_.empty()) {
    verifier.ErrorAtToken(*assignments_.back().ColumnToken, std::string(kColumnCountMessage));
  }
  // Too few values: the index is that of the first column left without one. One value for columns
  // A, B and C gives assignments_[1], which marks B.
  if (values < assignments_.size()) {
    verifier.ErrorAtToken(*assignments_[values].ColumnToken, std::string(kColumnCountMessage));
  }
  for (const BoundAssignment& assignment : assignments_) {
    if (assignment.Descriptor->Type() == kFieldTypeBlob) shape_.has_blob = true;
  }
}

// Gives each assignment its own verified copy of its value and checks that it suits the column.
// Values are paired by position, which relies on the count check in BindUpdateColumns. With a
// SELECT as the source there are no value expressions to check.
void PreparedQuery::VerifyUpdateValues() {
  if (InsertSelect() != nullptr) return;
  TExpressionVerifier& verifier = *context_->Verifier;
  const bool insert = parsed_->Kind == kStatementInsert;
  for (size_t i = 0; i < assignments_.size(); ++i) {
    BoundAssignment& assignment = assignments_[i];
    assignment.Value = context_->CopyTree(*parsed_->UpdateValues[i]->Value);
    TExpToken& value = *assignment.Value;
    // The values of an INSERT cannot name columns, while those of an UPDATE may read from any of
    // the source tables.
    if (insert) {
      VerifyWithoutColumns(value);
    } else {
      VerifyAgainstSources(value, false);
    }
    // False for a lone constant such as 5, which has no operands or arguments; true for a column,
    // a function call or any other tree with parts, such as a + 1.
    assignment.RetypeEachRun = value.Kind != kTokenConstant || value.Left || value.Right || !value.Arguments.empty();
    TExpToken column;
    TypeColumn(column, *assignment.Descriptor);
    // A string constant assigned to a date, time or timestamp column is converted in place first,
    // so that the operand check below sees the converted constant and not a string.
    if (IsDateTimeType(column.DataType) && value.Kind == kTokenConstant && value.DataType == kFieldTypeString) {
      verifier.ConvertDateTimeConstant(column, value);
    }
    verifier.CheckCompareOperands(column, value, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Table statements

void PreparedQuery::OpenTargetDatabase() {
  TSourceTable reference(const_cast<TDataQuery&>(*parsed_));  // only to split the reference
  reference.SetTableName(parsed_->TargetTableName);
  // The handle is empty when the reference names no database of its own; directory is set either
  // way. With a database of its own, directory points into what the handle holds, so
  // target_.database has to stay as long as directory or the cursor is used.
  target_.database = OpenDatabaseOf(*context_, reference, target_.directory);
  target_.table_name = reference.TableName;
}

// Leaves target_.cursor created but not open. That lets CREATE TABLE name a table that does not
// exist yet, and lets the other statements set exclusive access before they open it themselves.
void PreparedQuery::OpenTarget() {
  OpenTargetDatabase();
  // OpenTargetDatabase has checked the old name; the new one comes from the client too and has to
  // pass the same test.
  if (parsed_->Kind == kStatementRenameTable) CheckClientTableName(*context_, parsed_->NewTableName);
  target_.cursor = OpenSqlCursor(*target_.directory, {.table_name = target_.table_name, .leave_closed = true});
  // Kept apart from the words themselves, so that an empty list given in the statement differs
  // from no list at all; TextOptions depends on it.
  target_.stop_words_given = parsed_->StopWords.Given;
  for (const std::string& word : parsed_->StopWords.Value) target_.stop_words.Add(word);
}

// Builds a descriptor from a column definition. Attributes the statement does not give keep the
// defaults of a fresh descriptor. ALTER TABLE also calls this for a changed type, and then takes
// over just the type, subtype, length and decimals.
FieldDescriptor PreparedQuery::CreateFieldDescriptor(const TCreateField& field, int16_t number) const {
  FieldDescriptor descriptor;
  descriptor.SetNumber(number);
  descriptor.SetName(field.ColumnName);
  descriptor.SetType(field.DataType);
  descriptor.SetSubtype(field.SubType);
  // The length is set just for types whose size the statement states: a string column of size 20
  // gets length 20, an integer column keeps the fresh descriptor's length.
  if (field.DataType == kFieldTypeString || field.DataType == kFieldTypeBytes || field.DataType == kFieldTypeVarBytes) {
    descriptor.SetLength(static_cast<uint16_t>(field.Size));
  }
  if (field.DataType == kFieldTypeBcd) descriptor.SetDecimals(field.Scale);
  if (field.Description.Given) descriptor.SetDescription(field.Description.Value);
  if (field.Required.Given) descriptor.SetRequired(field.Required.Value);
  if (field.CharCase.Given) descriptor.SetCharCase(field.CharCase.Value);
  if (field.DefaultText.Given) descriptor.SetDefault(field.DefaultText.Value);
  if (field.MinimumText.Given) descriptor.SetMinimum(field.MinimumText.Value);
  if (field.MaximumText.Given) descriptor.SetMaximum(field.MaximumText.Value);
  if (field.CompressionLevel.Given) {
    descriptor.SetBlobCompression(static_cast<uint8_t>(field.CompressionLevel.Value));
  }
  descriptor.SetComputed(false);
  return descriptor;
}

// Resolves the index columns against the given fields, which must already be in their final state:
// names are looked up there and their numbers copied, so a column added or renamed by the same
// statement is found under its new name.
IndexDescriptor PreparedQuery::BuildIndexDescriptor(const TCreateIndex& index,
                                                    const std::vector<FieldDescriptor>& fields) const {
  TExpressionVerifier& verifier = *context_->Verifier;
  IndexDescriptor descriptor;
  descriptor.SetName(index.IndexName);
  // An index without a name is the primary index, which is unique whether or not the statement
  // says so.
  descriptor.SetUnique(index.Unique || index.IndexName.empty());
  descriptor.SetCaseInsensitive(index.CaseInsensitive);
  descriptor.SetCompression(static_cast<TIndexCompression>(index.Compression));
  descriptor.SetNoKeyStatistics(index.NoKeyStatistics);
  bool descending = false;
  int32_t count = 0;
  for (const auto& item : index.Fields) {
    int16_t number = 0;
    // The two engine columns are not in the field list, so they are recognized by name and stored
    // under the negative numbers -1 and -2, which cannot collide with a table's own fields.
    if (SameFieldName(item->FieldName, "RecordID")) {
      number = -1;
    } else if (SameFieldName(item->FieldName, "RecordHash")) {
      number = -2;
    } else {
      const size_t at = FieldPosition(fields, item->FieldName);
      // Must not return, because the next line indexes fields with at.
      if (at == fields.size()) verifier.ErrorExpected(*item->Item, "column name");
      // The index stores the field's number and not its position. After ALTER TABLE inserts a new
      // field numbered 4 in front of fields 1 to 3, its position is 0 but the index has to hold 4.
      number = fields[at].Number();
    }
    descriptor.SetFieldNumber(count, number);
    descriptor.SetFieldDescending(count, item->Descending);
    // One descending column is enough to mark the whole index as descending; the direction of each
    // column is kept beside it.
    descending = descending || item->Descending;
    ++count;
  }
  descriptor.SetFieldCount(static_cast<uint8_t>(count));
  descriptor.SetDescending(descending);
  return descriptor;
}

TextIndexOptions PreparedQuery::TextOptions() const {
  TextIndexOptions options;
  // The option points at the list inside target_, so it must not be used after this query is gone.
  // Options the statement did not give stay at their defaults.
  if (target_.stop_words_given) options.stop_words = &target_.stop_words;
  if (parsed_->SpaceChars.Given) options.space_chars = TextIndexSetOf(parsed_->SpaceChars.Value);
  if (parsed_->IncludeChars.Given) options.include_chars = TextIndexSetOf(parsed_->IncludeChars.Value);
  return options;
}

// Builds the definition in memory and creates nothing. Fields come before indexes, since
// BuildIndexDescriptor looks the columns up among them.
void PreparedQuery::PrepareCreateTable() {
  target_.definition = TableDefinition();
  OpenTarget();
  int16_t number = 0;
  for (const auto& field : parsed_->CreateFields)
    target_.definition.Fields.push_back(CreateFieldDescriptor(*field, ++number));
  for (const auto& index : parsed_->CreateIndexes) {
    IndexDescriptor descriptor = BuildIndexDescriptor(*index, target_.definition.Fields);
    // The name decides the role, in step with the uniqueness rule in BuildIndexDescriptor: no name
    // means the primary index, any other goes to the secondary ones.
    if (index->IndexName.empty()) {
      target_.definition.Primary = descriptor;
    } else {
      target_.definition.Secondaries.push_back(descriptor);
    }
  }
  if (parsed_->TextIndex) {
    IndexDescriptor text = BuildIndexDescriptor(*parsed_->TextIndex, target_.definition.Fields);
    MakeTextIndex(text);
    target_.definition.TextIndexParams = text;
  }
  target_.definition.Header.locale_id = parsed_->LocaleID.Value;
  target_.definition.Header.user_major = static_cast<uint16_t>(parsed_->UserMajorVersion.Value);
  target_.definition.Header.user_minor = static_cast<uint16_t>(parsed_->UserMinorVersion.Value);
  target_.definition.Header.description = parsed_->Description.Value;
  // Worked out at this point because the default is taken from the definition, whose fields and
  // indexes have been filled in by now.
  target_.definition.Header.index_page_size =
      parsed_->IndexPageSize.Given ? parsed_->IndexPageSize.Value : DefaultIndexPageSize(target_.definition);
  target_.definition.Header.blob_block_size = parsed_->BlobBlockSize.Value;
  target_.definition.Header.last_auto_inc = parsed_->LastAutoIncValue.Given ? parsed_->LastAutoIncValue.Value : 0;
  target_.definition.Encrypted = parsed_->Encrypted.Value;
  target_.definition.Password = parsed_->Password;
}

void PreparedQuery::PrepareCreateIndex() {
  target_.definition = TableDefinition();
  OpenTarget();
  // The options have to be set before Open, as OpenTarget left the cursor closed. The fields are
  // then copied out, so the cursor can be closed again once the index is built.
  target_.cursor->SetOpenOptions({.exclusive = true});
  target_.cursor->Open();
  std::vector<FieldDescriptor> fields;
  for (int32_t n = 1; n <= target_.cursor->Fields().Count(); ++n) {
    fields.push_back(target_.cursor->TableFields().Get(n));
  }
  target_.definition.Secondaries.push_back(BuildIndexDescriptor(*parsed_->CreateIndexes.front(), fields));
  target_.cursor->Close();
}

// Starts from the table as it is and applies the statement's changes in memory: header first, then
// fields, then indexes, which need the final fields. target_.altered records whether the statement
// asks for any change.
void PreparedQuery::PrepareAlterTable() {
  target_.definition = TableDefinition();
  target_.altered = false;
  OpenTarget();
  // With IF EXISTS a missing table is no error: the definition stays empty and altered stays
  // false, and the cursor is not opened.
  if (parsed_->IfExists && !target_.directory->TableExists(target_.table_name)) return;
  TExpressionVerifier& verifier = *context_->Verifier;
  SqlCursor& cursor = *target_.cursor;
  cursor.SetOpenOptions({.exclusive = true});
  cursor.Open();
  const TDataQuery& q = *parsed_;
  const TableSettings settings = cursor.GetTableSettings();
  // The table's header as it is, with what the statement gives instead.
  TableHeaderInfo& header = target_.definition.Header;
  header = settings.header;
  header.encrypted = false;  // the new files' encryption is the definition's own
  if (q.LocaleID.Given) header.locale_id = q.LocaleID.Value;
  if (q.UserMajorVersion.Given) header.user_major = static_cast<uint16_t>(q.UserMajorVersion.Value);
  if (q.UserMinorVersion.Given) header.user_minor = static_cast<uint16_t>(q.UserMinorVersion.Value);
  if (q.Description.Given) header.description = q.Description.Value;
  if (q.IndexPageSize.Given) header.index_page_size = q.IndexPageSize.Value;
  if (q.BlobBlockSize.Given) header.blob_block_size = q.BlobBlockSize.Value;
  if (q.LastAutoIncValue.Given) header.last_auto_inc = q.LastAutoIncValue.Value;
  // Reads the old flag from settings, because the copy in header has just been cleared. The
  // password follows the same choice, so encryption and password come from one source: both from
  // the statement or both from the table.
  target_.definition.Encrypted = q.Encrypted.Given ? q.Encrypted.Value : settings.header.encrypted;
  target_.definition.Password = q.Encrypted.Given ? q.Password : settings.password;
  target_.altered = q.LocaleID.Given || q.UserMajorVersion.Given || q.UserMinorVersion.Given || q.Description.Given ||
                    q.IndexPageSize.Given || q.BlobBlockSize.Given || q.LastAutoIncValue.Given || q.Encrypted.Given ||
                    q.StopWords.Given || q.SpaceChars.Given || q.IncludeChars.Given;

  std::vector<FieldDescriptor>& fields = target_.definition.Fields;
  // Tracks the highest field number in use. It is not lowered when a field is dropped, so with
  // fields 1 to 3 and field 3 dropped, the next new one gets 4 and cannot be mistaken for the old
  // field in an existing index.
  int16_t highest = 0;
  for (int32_t n = 1; n <= cursor.Fields().Count(); ++n) {
    fields.push_back(cursor.TableFields().Get(n));
    highest = std::max(highest, fields.back().Number());
  }
  for (const auto& item : q.CreateFields) {
    // Looked up anew for each item, since earlier items may have moved, renamed or dropped fields.
    // After B is dropped from A, B, C, the position of C is 1 and no longer 2.
    const size_t at = FieldPosition(fields, item->ColumnName);
    const bool exists = at < fields.size();
    if (item->Add) {
      if (exists) {
        if (item->IfNotExists) continue;
        verifier.ErrorAtToken(*item->NameToken, "Duplicate " + item->ColumnName + " column not allowed");
      }
      target_.altered = true;
      FieldDescriptor added = CreateFieldDescriptor(*item, ++highest);
      // Positions count from 1. Position 2 in A, B, C gives A, new, B, C; no position, or one past
      // the end, appends.
      if (item->Position >= 1 && static_cast<size_t>(item->Position) <= fields.size()) {
        fields.insert(fields.begin() + (item->Position - 1), added);
      } else {
        fields.push_back(added);
      }
      continue;
    }
    if (!exists) {
      if (item->IfExists) continue;
      verifier.ErrorExpected(*item->NameToken, "column name");
    }
    target_.altered = true;
    if (item->Drop) {
      fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
      continue;
    }
    // Works on a copy, because moving the field erases the original from the vector. The number
    // stays the same, so existing indexes still refer to this field.
    FieldDescriptor field = fields[at];
    // A data type of 0 means that the item gives none, and the field keeps its type and length.
    if (item->DataType != 0) {
      const FieldDescriptor typed = CreateFieldDescriptor(*item, field.Number());
      field.SetType(typed.Type());
      field.SetSubtype(typed.Subtype());
      field.SetLength(typed.Length());
      field.SetDecimals(typed.Decimals());
    }
    if (!item->NewColumnName.empty()) field.SetName(item->NewColumnName);
    if (item->Description.Given) field.SetDescription(item->Description.Value);
    if (item->CharCase.Given) field.SetCharCase(item->CharCase.Value);
    if (item->Required.Given) field.SetRequired(item->Required.Value);
    if (item->MaximumText.Given) field.SetMaximum(item->MaximumText.Value);
    if (item->DefaultText.Given) field.SetDefault(item->DefaultText.Value);
    if (item->MinimumText.Given) field.SetMinimum(item->MinimumText.Value);
    if (item->CompressionLevel.Given) field.SetBlobCompression(static_cast<uint8_t>(item->CompressionLevel.Value));
    if (item->Position >= 1) {
      fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
      // Counted after the removal, so the field ends up at the stated position: moving A to 3 in
      // A, B, C, D leaves B, C, D, and inserting at 2 gives B, C, A, D. A position past the end is
      // cut to the end.
      const size_t to = std::min(static_cast<size_t>(item->Position - 1), fields.size());
      fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(to), field);
    } else {
      fields[at] = field;
    }
  }

  // A default primary index is left out of the definition, so ADD may define one for such a table.
  if (!cursor.IsDefaultPrimaryIndex()) target_.definition.Primary = cursor.GetIndexDescriptor(0);
  for (int32_t n = 1; n <= cursor.GetIndexCount(); ++n)
    target_.definition.Secondaries.push_back(cursor.GetIndexDescriptor(n));
  bool own_primary = target_.definition.Primary.has_value();
  for (const auto& key : q.CreateIndexes) {
    target_.altered = true;
    // Dropping clears own_primary as well, so a drop followed by an ADD in the same statement
    // passes the check below. Without ADD, a new key replaces the existing one.
    if (key->Drop) {
      target_.definition.Primary.reset();
      own_primary = false;
      continue;
    }
    if (key->Add && own_primary) {
      verifier.RaiseExpressionError(key->Line, key->Column,
                                    "Cannot REDEFINE an existing primary index using the ADD keyword");
    }
    target_.definition.Primary = BuildIndexDescriptor(*key, fields);
    own_primary = true;
  }
  const IndexDescriptor text = cursor.GetIndexDescriptor(kTextIndexSlot);
  // A first field number of 0 means that the table has no full-text index.
  if (text.FieldNumber(0) != 0) target_.definition.TextIndexParams = text;
  if (q.TextIndex) {
    target_.altered = true;
    IndexDescriptor rebuilt = BuildIndexDescriptor(*q.TextIndex, fields);
    MakeTextIndex(rebuilt);
    target_.definition.TextIndexParams = rebuilt;
  }
  cursor.Close();
}

}  // namespace cairn
