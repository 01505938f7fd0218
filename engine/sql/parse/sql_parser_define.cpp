// CREATE TABLE, ALTER TABLE, CREATE INDEX, DROP TABLE, RENAME TABLE and DROP INDEX: column and
// index definitions, keys and table options.
#include "engine/core/values/engine_utils.h"
#include "engine/sql/parse/sql_parser.h"

namespace cairn {

namespace {

// No optional construct is enabled, so column names in definitions are read without
// kAllowQualifiedNames.
constexpr ParseOptions kDefinitionOptions = 0;

// Words that end the column list of CREATE TABLE where a column definition would start.
constexpr std::string_view kColumnListEnd[] = {
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER",
};
// These words must also stand in kColumnListEnd. Otherwise ParseCreateTable would read a key's
// first word as a column name before testing this list.
constexpr std::string_view kKeyStart[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// After REDEFINE <name> [type]: words that start the options, not a new column name.
constexpr std::string_view kRedefineOptionWords[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",      "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",    "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP",
};

// Pairs a word with its stored number. The lookups compare each entry with the current token and
// consume it only after the search.
struct NamedNumber {
  std::string_view word;
  uint8_t number;
};
constexpr NamedNumber kCharCases[] = {
    {"UPPER", kCharCaseUpper}, {"LOWER", kCharCaseLower}, {"NOCHANGE", kCharCaseNoChange}};
constexpr std::string_view kKeywordValues[] = {
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE",
};
// The numbers of the index compression setting.
constexpr NamedNumber kKeyCompressions[] = {{"FULL", 3}, {"DUPBYTE", 1}, {"TRAILBYTE", 2}, {"NONE", 0}};

}  // namespace

// ---- Columns --------------------------------------------------------------------------------

void SqlParser::ParseColumnDefinition(TCreateField& field, bool type_required) {
  // DefinitionText runs from this mark through the type. Column options are parsed later and are
  // not part of it.
  parser_.MarkExpressionStart();
  field.NameToken = ReadColumnPrimary(kDefinitionOptions);
  field.ColumnName = field.NameToken->Name;
  // A missing type is accepted when type_required is false, as for REDEFINE and DROP in ALTER
  // TABLE.
  ReadDataType(field, !type_required);
  field.DefinitionText = parser_.GetSubExpressionText();
}

// The type, length and scale of a column, sized as the type checker sizes a typed value.
bool SqlParser::ReadDataType(TCreateField& field, bool optional) {
  parser_.MarkTokenStart();
  auto type = parser_.CreateToken();
  // When an optional type is absent, the function returns before touching the field, so a type
  // read earlier stays in place.
  if (!parser_.ParseDataType(*type, kDefinitionOptions, optional)) return false;
  // Must run before the switch, which takes the string and byte lengths from DataSize.
  verifier_.SetDataTypeSize(*type);
  field.DataType = type->DataType;
  field.SubType = type->SubType;
  // REDEFINE can read a type twice into one field, so the size and scale of the first must not
  // survive into the second.
  field.Size = 0;
  field.Scale = 0;
  switch (type->DataType) {
    case kFieldTypeString:
      // A DataSize of 21, for example, gives a Size of 20.
      field.Size = type->DataSize - 1;  // the declared length, without the terminator
      break;
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      field.Size = type->DataSize;
      break;
    case kFieldTypeBcd:
      field.Size = type->Scale;
      field.Scale = type->Scale;
      break;
    default:
      break;
  }
  return true;
}

// Each option is optional but the order is fixed. A word that comes too late is not consumed here
// and is left to the caller.
void SqlParser::ParseColumnOptions(TDataQuery& query, TCreateField& field) {
  if (AcceptWord("DESCRIPTION")) {
    field.Description.Set(ShortText(parser_.TokenString()));
    Next();
  }
  if (AcceptWord("NOT")) {
    ExpectWord("NULL");
    // Required has three outcomes: NOT NULL gives true, NULLABLE gives false, and with neither the
    // value is never set, so the absence of a choice stays visible.
    field.Required.Set(true);
  } else if (AcceptWord("NULLABLE")) {
    field.Required.Set(false);
  }
  // IsWord only looks at the token, so the index records the position of PRIMARY or UNIQUE before
  // the word is consumed.
  if (IsWord("PRIMARY") || IsWord("UNIQUE")) {
    auto index = std::make_unique<TCreateIndex>(query);
    index->Line = parser_.TokenLine();
    index->Column = parser_.TokenColumn();
    if (AcceptWord("PRIMARY")) {
      ExpectWord("KEY");
    } else {
      Next();
      index->Unique = true;
      // A column-level UNIQUE index takes the column's name: "Code ... UNIQUE" makes a one-field
      // index named Code. The PRIMARY KEY branch sets no name.
      index->IndexName = field.ColumnName;
    }
    auto key_field = std::make_unique<TCreateIndexField>(query);
    key_field->FieldName = field.ColumnName;
    key_field->ItemText = field.NameToken->Text;
    // The column keeps its own NameToken, so the index field needs a separate copy of the tree.
    key_field->Item = CopyExpression(*field.NameToken);
    index->Fields.push_back(std::move(key_field));
    query.CreateIndexes.push_back(std::move(index));
  }
  if (AcceptWord("DEFAULT")) field.DefaultText.Set(ReadDefaultValue("default expression"));
  if (AcceptWord("MIN") || AcceptWord("MINIMUM")) field.MinimumText.Set(ReadDefaultValue("minimum expression"));
  if (AcceptWord("MAX") || AcceptWord("MAXIMUM")) field.MaximumText.Set(ReadDefaultValue("maximum expression"));
  if (AcceptWord("CHARCASE")) {
    const NamedNumber* found = nullptr;
    for (const auto& entry : kCharCases) {
      if (IsWord(entry.word)) found = &entry;
    }
    // The pointer is dereferenced on the next line, so this call has to leave by an exception when
    // no word matched.
    if (found == nullptr) ErrorExpected("UPPER, LOWER, or NOCHANGE");
    field.CharCase.Set(found->number);
    Next();
  }
  if (AcceptWord("COMPRESS")) field.CompressionLevel.Set(ReadInteger("Integer"));
}

// A DEFAULT, MIN or MAX value: a keyword value or a constant, optionally signed; its text.
std::string SqlParser::ReadDefaultValue(std::string_view expected) {
  // The sign is a token of its own and is joined to the value afterwards, so "- 5" is stored as
  // "-5".
  std::string sign;
  if (IsChar('-') || IsChar('+')) {
    sign = parser_.TokenText();
    Next();
  }
  const bool keyword = IsAnyWord(kKeywordValues);
  const bool constant =
      parser_.TokenIsString() || parser_.TokenTypeIs(kTokenTypeInteger) || parser_.TokenTypeIs(kTokenTypeFloat);
  if (!keyword && !constant) ErrorExpected(expected);
  std::string text = ShortText(sign + parser_.TokenString());
  Next();
  return text;
}

// ---- Keys and indexes -----------------------------------------------------------------------

void SqlParser::ReadIndexField(TCreateIndex& index) {
  auto field = std::make_unique<TCreateIndexField>(*index.Query);
  parser_.MarkExpressionStart();
  field->Item = ReadColumnPrimary(kDefinitionOptions);
  field->FieldName = field->Item->Name;
  field->ItemText = parser_.GetSubExpressionText();
  // Only a descending word changes the field. ASC and ASCENDING are consumed without effect
  // because ascending is what remains when Descending is not set.
  if (AcceptWord("DESC") || AcceptWord("DESCENDING")) {
    field->Descending = true;
  } else if (!AcceptWord("ASC")) {
    AcceptWord("ASCENDING");
  }
  index.Fields.push_back(std::move(field));
}

// With allow_empty, "()" returns at once and leaves Fields empty, as TEXT INDEX permits. Keys and
// ordinary indexes pass false and need at least one field.
void SqlParser::ParseIndexFieldList(TCreateIndex& index, bool allow_empty) {
  ExpectChar('(');
  if (allow_empty && AcceptChar(')')) return;
  do {
    ReadIndexField(index);
  } while (AcceptChar(','));
  ExpectChar(')');
}

// Handles the tail shared by table keys and CREATE INDEX. "COMPRESS DUPBYTE" stores 1; without
// COMPRESS the index keeps the Compression it already had.
void SqlParser::ParseKeyOptions(TCreateIndex& index) {
  if (AcceptWord("COMPRESS")) {
    const NamedNumber* found = nullptr;
    for (const auto& entry : kKeyCompressions) {
      if (IsWord(entry.word)) found = &entry;
    }
    if (found == nullptr) ErrorExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
    index.Compression = found->number;
    Next();
  }
  if (AcceptWord("NOKEYSTATS")) index.NoKeyStatistics = true;
}

// [CONSTRAINT <name>] [UNIQUE] [NOCASE] PRIMARY KEY (<fields>) [COMPRESS ...] [NOKEYSTATS]
TCreateIndex& SqlParser::ParseTableKey(TDataQuery& query) {
  auto index = std::make_unique<TCreateIndex>(query);
  // Taken before any word is consumed, so the position is that of the definition's first word.
  index->Line = parser_.TokenLine();
  index->Column = parser_.TokenColumn();
  if (AcceptWord("CONSTRAINT")) Next();  // the constraint's name is not kept
  if (AcceptWord("UNIQUE")) index->Unique = true;
  if (AcceptWord("NOCASE")) index->CaseInsensitive = true;
  ExpectWord("PRIMARY");
  ExpectWord("KEY");
  ParseIndexFieldList(*index, false);
  ParseKeyOptions(*index);
  query.CreateIndexes.push_back(std::move(index));
  // The local pointer is empty after the move, so the result is taken from the list, which owns
  // the index. ParseAlterTable uses it to set Add and Redefine.
  return *query.CreateIndexes.back();
}

// ---- Table options --------------------------------------------------------------------------

void SqlParser::ParseTableOptions(TDataQuery& query, bool alter) {
  // The options follow one fixed order. TEXT is only tested here because ParseTextIndex consumes
  // the word itself.
  if (IsWord("TEXT")) ParseTextIndex(query);
  if (AcceptWord("DESCRIPTION")) {
    query.Description.Set(ShortText(parser_.TokenString()));
    Next();
  }
  if (AcceptWord("INDEX")) {
    ExpectWord("PAGE");
    ExpectWord("SIZE");
    query.IndexPageSize.Set(ReadInteger("Integer"));
  }
  if (AcceptWord("BLOB")) {
    ExpectWord("BLOCK");
    ExpectWord("SIZE");
    query.BlobBlockSize.Set(ReadInteger("Integer"));
  }
  if (IsWord("LOCALE")) ReadLocale(query);
  if (IsWord("ENCRYPTED")) ReadEncryption(query);
  for (int pass = 0; pass < 2; ++pass) {  // major and minor, in either order
    if (!AcceptWord("USER")) break;
    // Points at whichever version the word selects, so both share the code below. "USER MINOR
    // VERSION 2 USER MAJOR VERSION 1" takes two passes and sets both values.
    GivenValue<int32_t>* version = nullptr;
    if (IsWord("MAJOR")) version = &query.UserMajorVersion;
    if (IsWord("MINOR")) version = &query.UserMinorVersion;
    if (version == nullptr) ErrorExpected("MAJOR or MINOR");
    Next();
    ExpectWord("VERSION");
    version->Set(ReadInteger("Integer"));
  }
  if (AcceptWord("LAST")) {
    ExpectWord("AUTOINC");
    query.LastAutoIncValue.Set(ReadInteger("Integer"));
  }
  // The alter test comes first so that CREATE TABLE does not consume NOBACKUP; the word then fails
  // the check for the closing parenthesis.
  if (alter && AcceptWord("NOBACKUP")) query.NoBackup = true;
}

// TEXT INDEX (<fields>) [STOP WORDS <text>] [SPACE CHARS <text>] [INCLUDE CHARS <text>]
void SqlParser::ParseTextIndex(TDataQuery& query) {
  // Skips TEXT unchecked; the caller must have tested for it.
  Next();
  ExpectWord("INDEX");
  auto index = std::make_unique<TCreateIndex>(query);
  index->Line = parser_.TokenLine();
  index->Column = parser_.TokenColumn();
  ParseIndexFieldList(*index, true);
  // The text index has its own slot and does not join CreateIndexes.
  query.TextIndex = std::move(index);
  if (AcceptWord("STOP")) {
    ExpectWord("WORDS");
    // Parsed as an additive expression rather than one token, then evaluated here, so the query
    // holds the finished words and not a tree.
    auto text = parser_.ParseAdditiveExpression(kDefinitionOptions);
    std::vector<std::string> words;
    // The text is cut at blanks: 'the and of' gives three stop words.
    SplitText(EvaluateText(*text), " ", words);
    query.StopWords.Set(std::move(words));
  }
  if (AcceptWord("SPACE")) {
    ExpectWord("CHARS");
    auto text = parser_.ParseAdditiveExpression(kDefinitionOptions);
    query.SpaceChars.Set(TextToCharSet(EvaluateText(*text)));
  }
  if (AcceptWord("INCLUDE")) {
    ExpectWord("CHARS");
    auto text = parser_.ParseAdditiveExpression(kDefinitionOptions);
    query.IncludeChars.Set(TextToCharSet(EvaluateText(*text)));
  }
}

// ---- Statements -----------------------------------------------------------------------------

void SqlParser::ParseCreateTable(TDataQuery& query) {
  ReadIfNotExists(query.IfNotExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  ExpectChar('(');
  // "(id INTEGER, PRIMARY KEY (id))" ends the loop at PRIMARY: the comma is consumed below, and
  // this test then sees a word that cannot start a column.
  while (!IsChar(')') && !IsAnyWord(kColumnListEnd)) {
    auto field = std::make_unique<TCreateField>(query);
    ParseColumnDefinition(*field, true);
    // A comma right after the type means there are no options to look for.
    if (!IsChar(',')) ParseColumnOptions(query, *field);
    query.CreateFields.push_back(std::move(field));
    if (!AcceptChar(',')) break;
  }
  if (IsAnyWord(kKeyStart)) ParseTableKey(query);
  // The table options stand inside the parentheses of CREATE TABLE, so they are read before the
  // closing one.
  ParseTableOptions(query, false);
  ExpectChar(')');
  ParseEndOfStatement();
}

void SqlParser::ParseAlterTable(TDataQuery& query) {
  ReadIfExists(query.IfExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  // Each pass handles one change, and a comma leads to the next. With no change at all the
  // statement goes straight to the table options.
  while (IsWord("ADD") || IsWord("REDEFINE") || IsWord("DROP")) {
    // The three flags must be read before Next moves past the word they test.
    const bool add = IsWord("ADD");
    const bool redefine = IsWord("REDEFINE");
    const bool drop = IsWord("DROP");
    Next();
    if (!drop && IsAnyWord(kKeyStart)) {
      TCreateIndex& key = ParseTableKey(query);
      key.Add = add;
      key.Redefine = redefine;
    } else if (drop && (IsWord("CONSTRAINT") || IsWord("PRIMARY"))) {
      auto key = std::make_unique<TCreateIndex>(query);
      key->Line = parser_.TokenLine();
      key->Column = parser_.TokenColumn();
      // Dropping a key records no fields; the entry carries only the Drop flag and its position.
      key->Drop = true;
      if (AcceptWord("CONSTRAINT")) Next();
      ExpectWord("PRIMARY");
      ExpectWord("KEY");
      query.CreateIndexes.push_back(std::move(key));
    } else {
      AcceptWord("COLUMN");
      auto field = std::make_unique<TCreateField>(query);
      field->Add = add;
      field->Redefine = redefine;
      field->Drop = drop;
      if (add) {
        ReadIfNotExists(field->IfNotExists);
        ParseColumnDefinition(*field, true);
      } else {
        ReadIfExists(field->IfExists);
        // REDEFINE and DROP may name the column alone, so the type is optional here.
        ParseColumnDefinition(*field, false);
      }
      // Without this test the end of the text, or the comma before the next change, would be read
      // as a new column name.
      const bool ends_here = parser_.TokenTypeIs(kTokenTypeEnd) || IsChar(';') || IsChar(',');
      // Tells a new name from an option. In "REDEFINE a INTEGER b" the b becomes NewColumnName,
      // while in "REDEFINE a DEFAULT 5" the word DEFAULT is listed and goes to ParseColumnOptions.
      // Table option words are listed too, since they may follow the last change.
      if (redefine && !ends_here && !IsAnyWord(kRedefineOptionWords)) {
        field->NewNameToken = ReadColumnPrimary(kDefinitionOptions);
        field->NewColumnName = field->NewNameToken->Name;
        // The type after the new name is optional and, when given, replaces the one read before
        // it.
        ReadDataType(*field, true);
      }
      if (!drop && !IsChar(',')) {
        // AT is read before the shared column options, so it has to be written first.
        if (AcceptWord("AT")) field->Position = ReadInteger("Integer");
        ParseColumnOptions(query, *field);
      }
      query.CreateFields.push_back(std::move(field));
    }
    if (!AcceptChar(',')) break;
  }
  ParseTableOptions(query, true);
  ParseEndOfStatement();
}

void SqlParser::ParseCreateIndex(TDataQuery& query) {
  // UNIQUE and NOCASE can arrive as flags already set on the query or as words still to be read;
  // either source is enough.
  bool unique = query.CreateIndexUnique;
  bool no_case = query.CreateIndexNoCase;
  if (AcceptWord("UNIQUE")) unique = true;
  if (AcceptWord("NOCASE")) no_case = true;
  // With a qualifier, INDEX is still the current word. For a plain CREATE INDEX it must already be
  // consumed, because the next thing read is IF NOT EXISTS or the index name.
  if (unique || no_case) ExpectWord("INDEX");
  ReadIfNotExists(query.IfNotExists);
  auto index = std::make_unique<TCreateIndex>(query);
  index->Unique = unique;
  index->CaseInsensitive = no_case;
  // Taken after IF NOT EXISTS, so the position is that of the index name.
  index->Line = parser_.TokenLine();
  index->Column = parser_.TokenColumn();
  index->IndexName = ShortText(ReadName("index name"));
  ExpectWord("ON");
  query.TargetTableName = ShortText(ReadTableReference().text);
  ParseIndexFieldList(*index, false);
  ParseKeyOptions(*index);
  query.CreateIndexes.push_back(std::move(index));
  ParseEndOfStatement();
}

void SqlParser::ParseDropTable(TDataQuery& query) {
  ReadIfExists(query.IfExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  ParseEndOfStatement();
}

void SqlParser::ParseRenameTable(TDataQuery& query) {
  ReadIfExists(query.IfExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  ExpectWord("TO");
  // The new name is read by the same routine as the old one, so both follow the same rules for
  // table references.
  query.NewTableName = ShortText(ReadTableReference().text);
  ParseEndOfStatement();
}

void SqlParser::ParseDropIndex(TDataQuery& query) {
  ReadIfExists(query.IfExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  // The index name follows the table after a dot, as in "t.i". Without the dot IndexName is left
  // as it was.
  if (AcceptChar('.')) query.IndexName = ShortText(ReadName("index name"));
  ParseEndOfStatement();
}

}  // namespace cairn
