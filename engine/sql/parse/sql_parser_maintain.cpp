// EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR and UPGRADE TABLE, and the transaction
// statements.
#include "engine/sql/parse/sql_parser.h"

namespace cairn {

namespace {

constexpr ParseOptions kCharacterOptions = 0;

}  // namespace

// [IF EXISTS] <table> with the words of the kind: REPAIR [FORCEINDEXREBUILD], OPTIMIZE [ON <index>]
// [NOBACKUP]; EMPTY, VERIFY and UPGRADE take nothing more.
void SqlParser::ParseTableStatement(TDataQuery& query) {
  ReadIfExists(query.IfExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  if (query.Kind == kStatementRepairTable && AcceptWord("FORCEINDEXREBUILD")) query.ForceIndexRebuild = true;
  if (query.Kind == kStatementOptimizeTable) {
    if (AcceptWord("ON")) query.IndexName = ShortText(ReadName("index name"));
    if (AcceptWord("NOBACKUP")) query.NoBackup = true;
  }
  ParseEndOfStatement();
}

// EXPORT TABLE ... TO <file> and IMPORT TABLE ... FROM <file>; the file is a name token (a quoted
// string is not one).
void SqlParser::ParseTransfer(TDataQuery& query, std::string_view direction) {
  ReadIfExists(query.IfExists);
  query.TargetTableName = ShortText(ReadTableReference().text);
  if (AcceptWord("EXCLUSIVE")) query.Exclusive = true;
  ExpectWord(direction);
  query.FileName = ReadName("file name");
  ParseTransferOptions(query);
  ParseEndOfStatement();
}

void SqlParser::ParseTransferOptions(TDataQuery& query) {
  if (AcceptWord("DELIMITER")) query.Delimiter = ReadCharacter();
  if (AcceptWord("WITH")) {
    ExpectWord("HEADERS");
    query.WithHeaders = true;
  }
  if (AcceptWord("COLUMNS")) {
    ExpectChar('(');
    if (!query.ColumnList) query.ColumnList = std::make_unique<std::vector<std::string>>();
    do {
      query.ColumnList->push_back(ShortText(ReadName("column name")));
    } while (AcceptChar(','));
    ExpectChar(')');
  }
  if (AcceptWord("DATE")) {
    if (!parser_.TokenIsString()) ErrorExpected("date format string");
    query.DateFormat = ShortText(parser_.TokenString());
    Next();
  }
  if (AcceptWord("TIME")) {
    if (!parser_.TokenIsString()) ErrorExpected("time format string");
    query.TimeFormat = ShortText(parser_.TokenString());
    Next();
  }
  if (AcceptWord("DECIMAL")) query.DecimalSeparator = ReadCharacter();
}

// A constant of a character type; its first character.
char SqlParser::ReadCharacter() {
  const auto constant = parser_.ParsePrimary(kCharacterOptions);
  verifier_.CheckConstantToken(*constant);
  verifier_.CheckOperandType(*constant, CharacterTypes(), false);
  const std::string text = constant->StringValue();
  return text.empty() ? '\0' : text.front();
}

void SqlParser::ParseStartTransaction(TDataQuery& query) {
  if (AcceptWord("WITH")) {
    if (query.TransactionTables) {
      query.TransactionTables->clear();
    } else {
      query.TransactionTables = std::make_unique<std::vector<std::string>>();
    }
    do {
      query.TransactionTables->push_back(ShortText(ReadTableReference().text));
    } while (AcceptChar(','));
  }
  ParseEndOfStatement();
}

void SqlParser::ParseRollback(TDataQuery&) {
  AcceptWord("WORK");
  ParseEndOfStatement();
}

void SqlParser::ParseCommit(TDataQuery& query) {
  AcceptWord("WORK");
  if (AcceptWord("FLUSH")) query.Flush = true;
  ParseEndOfStatement();
}

}  // namespace cairn
