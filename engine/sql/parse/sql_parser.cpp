// Statement dispatch, the token helpers every statement routine shares, and the hooks the
// expression parser calls for parameters and sub-queries.
#include "engine/sql/parse/sql_parser.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/locale_compare.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"

namespace cairn {

namespace {

// Turns the text of one SQL statement into a query model by recursive descent. Parse resets the
// shared state, reads the first token and calls ParseQuery, which finds the statement kind from
// the leading words and runs the routine for it. The expression parser calls back for parameters
// and sub-queries, so ParseQuery is entered again for nested queries, and QueryScope restores what
// they share. The token helpers work on a current token, and those that accept one leave the next
// token current.
constexpr std::string_view kAnsiStandardName = "ANSI Standard";
constexpr std::string_view kDefaultContext = "SQL statement";

// The line and column of `offset` in a text that starts at line, column: a carriage return, a line
// feed, or the two together end a line, and the next one starts at column 1.
std::pair<int32_t, int32_t> TextPosition(std::string_view text, size_t offset, int32_t line, int32_t column) {
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (text[i] == '\r' && i + 1 < offset && text[i + 1] == '\n') ++i;
    ++line;
    column = 1;
    line_start = i + 1;
  }
  // Without a line end before the offset, line_start is still 0 and the given column counts on:
  // offset 4 from column 10 gives column 14.
  return {line, column + static_cast<int32_t>(offset - line_start)};
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    // Changes the bytes a to z alone, whatever the locale; bytes of other characters stay as they
    // are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

bool AnsiStandardLocaleCatalog::IsLocaleAvailable(int32_t locale_id) const { return locale_id == 0; }

bool AnsiStandardLocaleCatalog::LocaleNameExists(std::string_view name) const {
  return CompareShortText(name, kAnsiStandardName) == 0;
}

// Does not look at the name: ReadLocale asks LocaleNameExists first and refuses an unknown name
// before it wants the id.
int32_t AnsiStandardLocaleCatalog::LocaleIdByName(std::string_view) const { return 0; }

// While a query is read: the expression parser's owner query is that query, and the statement
// start and error context are its own. Everything is put back when a nested query ends, also when
// it fails, so the enclosing statement goes on (or reports) with its own. The statement's own
// context stays after the parse: binding reports its errors in it.
class SqlParser::QueryScope {
 public:
  // The initialisers copy the enclosing query's values before the body installs the new owner
  // query. The statement start and context change later, in ParseQuery and ParseStatementKind.
  QueryScope(SqlParser& owner, TDataQuery& query)
      : owner_(owner),
        previous_query_(owner.parser_.OwnerQuery),
        previous_start_(owner.parser_.StatementStart()),
        previous_context_(owner.parser_.ObjectText) {
    owner.parser_.OwnerQuery = &query;
    ++owner.depth_;
  }
  ~QueryScope() {
    --owner_.depth_;
    owner_.parser_.OwnerQuery = previous_query_;
    owner_.parser_.RestoreStatementStart(previous_start_);
    // Parse sets the owner query to null before it starts, so null here marks the outermost
    // statement.
    if (previous_query_ != nullptr) {
      owner_.parser_.ObjectText = previous_context_;
      owner_.verifier_.ObjectText = previous_context_;
    }
  }
  QueryScope(const QueryScope&) = delete;
  QueryScope& operator=(const QueryScope&) = delete;

 private:
  SqlParser& owner_;
  ExpObject* previous_query_;
  size_t previous_start_;
  std::string previous_context_;
};

// The expression parser receives this object as the ExpStatement whose hooks it calls, which ties
// the two to one lifetime.
SqlParser::SqlParser() : parser_(this) {}

SqlParser::~SqlParser() = default;

// One parser can read many statements, because everything left from the previous call is reset
// first. That includes the parameter list, so a caller who needs ParameterTokens of one query must
// take them before parsing the next.
std::unique_ptr<TDataQuery> SqlParser::Parse(std::string_view text, int32_t start_line, int32_t start_column) {
  parameters_.clear();
  depth_ = 0;
  statement_tokens_ = 0;
  // The expression parser and the verifier each raise errors themselves, so both get the same
  // code, database name and context.
  parser_.ErrorCode = verifier_.ErrorCode = CAIRN_SQLPARSE;
  parser_.DatabaseName = verifier_.DatabaseName = Settings.DatabaseName;
  parser_.TableName.clear();
  verifier_.TableName.clear();
  parser_.ObjectText = verifier_.ObjectText = std::string(kDefaultContext);
  parser_.CustomFunctions = verifier_.CustomFunctions = Settings.CustomFunctions;
  parser_.OwnerQuery = nullptr;
  // A callback set through Verifier() does not carry over into the new parse.
  verifier_.SetVerifierCallback(nullptr);
  auto query = std::make_unique<TDataQuery>(Settings.Statement);
  try {
    parser_.SetSource(text, start_line, start_column);
    // The whole text is searched before the first token is read, so a null behind the ending ";"
    // fails the parse too.
    if (const size_t null_at = text.find('\0'); null_at != std::string_view::npos) {
      const auto [line, column] = TextPosition(text, null_at, start_line, start_column);
      // Two blanks before "in", as every invalid-expression message has them.
      RaiseAt(line, column, "Invalid expression #0 found ");
    }
    Next();
    // The null parent marks the outermost query, which may be of any kind; ParseQuery holds a
    // query with a parent to SELECT.
    ParseQuery(*query, nullptr);
  } catch (...) {
    parameters_.clear();  // they belonged to the trees of the query that is freed now
    throw;
  }
  return query;
}

// Nested queries are read by this same object, so their parameters join the one list of the outer
// statement.
void SqlParser::AddParameter(TExpToken& parameter) { parameters_.push_back(&parameter); }

ExpObject& SqlParser::CreateSubQuery(ExpObject* parent) {
  // The cast gives null for a null parent as well as for an object of another type. Either is a
  // mistake of the calling code, not of the SQL text, hence logic_error instead of a parsing
  // error.
  auto* owner = dynamic_cast<TDataQuery*>(parent);
  if (owner == nullptr) throw std::logic_error("A sub-query needs the query that owns it");
  auto sub_query = std::make_unique<TDataQuery>(Settings.Statement);
  sub_query->SubQueryRole = kRoleSubQuery;
  // The owner holds the sub-query before it is parsed, so a failure in ParseSubQuery leaves
  // nothing to free separately.
  return owner->AddSubQuery(std::move(sub_query));
}

void SqlParser::ParseSubQuery(ExpObject& sub_query, ExpObject* parent, TExpressionParser&) {
  // The static cast relies on sub_query coming from CreateSubQuery, which makes TDataQuery
  // objects.
  ParseQuery(static_cast<TDataQuery&>(sub_query), dynamic_cast<TDataQuery*>(parent));
}

std::string SqlParser::SubQueryText(const ExpObject& sub_query) const {
  // ParseQuery fills StatementText after the statement's routine returns, so the text is there
  // once the sub-query has been parsed.
  return static_cast<const TDataQuery&>(sub_query).StatementText;
}

// ---- Tokens and errors ----------------------------------------------------------------------

void SqlParser::Next() {
  // The count rises before the read: call 100000 passes, and call 100001 fails at the token still
  // current. Only Parse sets it back, so nested queries draw on the same allowance as their outer
  // statement.
  if (++statement_tokens_ > kMaxStatementTokens) {
    RaiseAt(parser_.TokenLine(), parser_.TokenColumn(),
            "Maximum statement size (" + std::to_string(kMaxStatementTokens) + " tokens) exceeded");
  }
  parser_.NextToken();
}

bool SqlParser::IsAnyWord(std::span<const std::string_view> words) const {
  for (std::string_view word : words) {
    if (IsWord(word)) return true;
  }
  return false;
}

// A false result reads nothing, so callers can try one alternative after another on the same
// token.
bool SqlParser::AcceptWord(std::string_view word) {
  if (!IsWord(word)) return false;
  Next();
  return true;
}

bool SqlParser::AcceptChar(char c) {
  if (!IsChar(c)) return false;
  Next();
  return true;
}

void SqlParser::ExpectWord(std::string_view word) {
  if (!IsWord(word)) ErrorExpected(word);
  Next();
}

void SqlParser::ExpectChar(char c) {
  // A punctuation token has the character's own code as its type, as in IsChar.
  parser_.CheckTokenType(static_cast<uint8_t>(c));
  Next();
}

void SqlParser::ErrorExpected(std::string_view word) { parser_.ErrorExpectedSymbol(word); }

void SqlParser::ErrorInvalid() { parser_.ErrorInvalidExpression(); }

void SqlParser::RaiseAt(int32_t line, int32_t column, const std::string& message) {
  parser_.RaiseAt(line, column, message);
}

int32_t SqlParser::ReadInteger(std::string_view expected, int32_t minimum) {
  if (!parser_.TokenTypeIs(kTokenTypeInteger)) ErrorExpected(expected);
  const std::string text = parser_.TokenText();
  int32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end is compared as well as the
  // error code. 2147483648 does not fit and is refused like a value below the minimum. The check
  // precedes Next, so the error names this token.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < minimum) ErrorExpected(expected);
  Next();
  return value;
}

SqlParser::Reference SqlParser::ReadTableReference() {
  if (!parser_.TokenIsName()) ErrorExpected("table name");
  Reference reference;
  // Taken before Next moves on, so the position is that of the first name, even when a database
  // part leads.
  reference.line = parser_.TokenLine();
  reference.column = parser_.TokenColumn();
  reference.text = parser_.TokenString();
  reference.raw = parser_.TokenText();
  Next();
  // At most one database part is read. For "my db"\orders, text becomes my db\orders while raw
  // keeps the quotes.
  if (IsChar('\\')) {
    Next();
    if (!parser_.TokenIsName()) ErrorExpected("table name");
    reference.text += "\\" + parser_.TokenString();
    reference.raw += "\\" + parser_.TokenText();
    Next();
  }
  return reference;
}

std::string SqlParser::ReadName(std::string_view expected) {
  if (!parser_.TokenIsName()) ErrorExpected(expected);
  // Copied before Next, which replaces the current token.
  std::string name = parser_.TokenString();
  Next();
  return name;
}

std::unique_ptr<TExpToken> SqlParser::ReadColumnPrimary(ParseOptions options) {
  auto token = parser_.ParsePrimary(options);
  verifier_.CheckColumnToken(*token);
  return token;
}

void SqlParser::ReadIfExists(bool& if_exists) {
  // Without IF the flag keeps its value. Once IF has been read there is no way back, so EXISTS
  // must follow.
  if (!AcceptWord("IF")) return;
  ExpectWord("EXISTS");
  if_exists = true;
}

void SqlParser::ReadIfNotExists(bool& if_not_exists) {
  if (!AcceptWord("IF")) return;
  ExpectWord("NOT");
  ExpectWord("EXISTS");
  if_not_exists = true;
}

const SqlLocaleCatalog& SqlParser::Locales() const {
  // The fallback is a member, so the returned reference lasts as long as the parser.
  return Settings.Locales != nullptr ? *Settings.Locales : default_locales_;
}

// LOCALE CODE <installed id> or LOCALE <known name>; the current token is LOCALE.
void SqlParser::ReadLocale(TDataQuery& query) {
  Next();
  if (AcceptWord("CODE")) {
    int32_t id = 0;
    const std::string text = parser_.TokenText();
    const bool integer = parser_.TokenTypeIs(kTokenTypeInteger) &&
                         std::from_chars(text.data(), text.data() + text.size(), id).ptr == text.data() + text.size();
    if (!integer || !Locales().IsLocaleAvailable(id)) ErrorExpected("locale code");
    query.LocaleID.Set(id);
    Next();
    return;
  }
  if (!parser_.TokenIsName() || !Locales().LocaleNameExists(parser_.TokenString())) ErrorExpected("locale constant");
  query.LocaleID.Set(Locales().LocaleIdByName(parser_.TokenString()));
  Next();
}

// ENCRYPTED WITH '<password>'; the current token is ENCRYPTED. An empty password is no encryption.
void SqlParser::ReadEncryption(TDataQuery& query) {
  Next();
  ExpectWord("WITH");
  if (!parser_.TokenIsString()) {
    // Whatever stands here was meant as the table password: the message does not repeat it.
    if (parser_.TokenTypeIs(kTokenTypeEnd)) ErrorExpected("String");
    RaiseAt(parser_.TokenLine(), parser_.TokenColumn(), "Expected String but instead found ********");
  }
  const std::string password = parser_.TokenString();
  // Set runs for an empty password too, so a clause written with '' differs from no clause: Given
  // is true and Value false.
  query.Encrypted.Set(!password.empty());
  query.Password = ShortText(password);
  Next();
}

TypeSet SqlParser::CharacterTypes() { return {TypeName::kFixedChar, TypeName::kGuid, TypeName::kString}; }

// The text value of a constant expression, computed once while parsing (LIST separators and the
// full-text options). Columns have no value here, so they are refused.
std::string SqlParser::EvaluateText(TExpToken& expression) {
  if (TExpToken* column = FirstColumnToken(&expression)) verifier_.ErrorExpectedKind(*column, KindBit(kTokenConstant));
  verifier_.VerifyExpression(expression, {.wrap_booleans = false, .allow_null = true});
  verifier_.CheckOperandType(expression, CharacterTypes(), true);
  ExpEvalContext context;
  // The context is new for this one evaluation, so the custom functions have to be installed in it
  // each time.
  if (Settings.CustomFunctions != nullptr) Settings.CustomFunctions->Install(context);
  EvaluateExpression(expression, context);
  // A null constant comes out as an empty text; callers cannot tell the two apart.
  return expression.IsNull ? std::string() : expression.StringValue();
}

void SqlParser::ParseEndOfStatement() {
  // A ";" ends the statement; what follows it belongs to the next one and is not looked at.
  if (IsChar(';')) return;
  if (!parser_.TokenTypeIs(kTokenTypeEnd)) ErrorExpected("end of statement");
}

void SqlParser::SetStatementContext() {
  // The parser and the verifier must get the same text, or their messages would name different
  // contexts.
  parser_.ObjectText = verifier_.ObjectText = UpperAscii(parser_.GetStatementText()) + " SQL statement";
}

// ---- Dispatch -------------------------------------------------------------------------------

void SqlParser::ParseQuery(TDataQuery& query, TDataQuery* parent) {
  // A query that was read before is left alone, and no token is consumed.
  if (query.Parsed) return;
  QueryScope scope(*this, query);
  // The scope has already counted this query: the outermost statement runs at depth 1, depth 32
  // passes and 33 is refused. The destructor takes the count back when the error leaves.
  if (depth_ > kMaxQueryNesting) {
    RaiseAt(parser_.TokenLine(), parser_.TokenColumn(),
            "Maximum sub-query nesting level (" + std::to_string(kMaxQueryNesting) + ") exceeded");
  }
  query.Parent = parent;
  if (IsChar('(')) {
    Next();
    if (!IsWord("SELECT")) ErrorExpected("SELECT");
    query.Parenthesised = true;
  }
  // A query inside another statement (partner, sub-query) is always a SELECT.
  if (parent != nullptr && !IsWord("SELECT")) ErrorExpected("SELECT");
  // Marked after an optional "(", so the statement text begins at its first keyword, and before
  // ParseStatementKind, which builds the error context from the text since this mark.
  parser_.MarkStatementStart();
  parser_.MarkExpressionStart();
  ParseStatementKind(query);
  // Each routine starts behind the word that settled the kind. After CREATE INDEX that is the
  // token following INDEX, but after CREATE UNIQUE it is the token following UNIQUE, normally
  // INDEX itself.
  switch (query.Kind) {
    case kStatementSelect:
      ParseSelect(query);
      break;
    case kStatementInsert:
      ParseInsert(query);
      break;
    case kStatementUpdate:
      ParseUpdate(query);
      break;
    case kStatementDelete:
      ParseDelete(query);
      break;
    case kStatementCreateTable:
      ParseCreateTable(query);
      break;
    case kStatementAlterTable:
      ParseAlterTable(query);
      break;
    case kStatementCreateIndex:
      ParseCreateIndex(query);
      break;
    case kStatementDropTable:
      ParseDropTable(query);
      break;
    case kStatementRenameTable:
      ParseRenameTable(query);
      break;
    case kStatementDropIndex:
      ParseDropIndex(query);
      break;
    case kStatementExportTable:
      // Export and import share one routine and differ here in the direction word.
      ParseTransfer(query, "TO");
      break;
    case kStatementImportTable:
      ParseTransfer(query, "FROM");
      break;
    case kStatementStartTransaction:
      ParseStartTransaction(query);
      break;
    case kStatementRollback:
      ParseRollback(query);
      break;
    case kStatementCommit:
      ParseCommit(query);
      break;
    default:
      ParseTableStatement(query);  // EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE
      break;
  }
  // Must be taken while the scope is alive, because its destructor puts the enclosing statement's
  // start back. Parsed is set last, so a query that failed never counts as read.
  query.StatementText = parser_.GetStatementText();
  query.Parsed = true;
}

// Reads the leading words, sets the kind and makes the words the error context.
void SqlParser::ParseStatementKind(TDataQuery& query) {
  struct TableWord {
    std::string_view first;
    uint8_t kind;
  };
  static constexpr TableWord kTableStatements[] = {
      {"ALTER", kStatementAlterTable},   {"EMPTY", kStatementEmptyTable},     {"OPTIMIZE", kStatementOptimizeTable},
      {"EXPORT", kStatementExportTable}, {"IMPORT", kStatementImportTable},   {"VERIFY", kStatementVerifyTable},
      {"REPAIR", kStatementRepairTable}, {"UPGRADE", kStatementUpgradeTable}, {"RENAME", kStatementRenameTable},
  };
  static constexpr TableWord kSingleWords[] = {
      {"SELECT", kStatementSelect}, {"INSERT", kStatementInsert},     {"UPDATE", kStatementUpdate},
      {"DELETE", kStatementDelete}, {"ROLLBACK", kStatementRollback}, {"COMMIT", kStatementCommit},
  };
  for (const auto& word : kSingleWords) {
    // The word stays current; the Next at the end of the method reads past it. A kind set here
    // also turns off the branches below, which test for 0.
    if (IsWord(word.first)) query.Kind = word.kind;
  }
  for (const auto& word : kTableStatements) {
    if (query.Kind == 0 && IsWord(word.first)) {
      // Reads the first word but leaves TABLE current, so that here too one leading word remains
      // for the final Next.
      Next();
      if (!IsWord("TABLE")) ErrorExpected("TABLE");
      query.Kind = word.kind;
    }
  }
  if (query.Kind == 0 && AcceptWord("CREATE")) {
    if (IsWord("TABLE")) {
      query.Kind = kStatementCreateTable;
    } else if (IsWord("INDEX")) {
      query.Kind = kStatementCreateIndex;
    } else if (IsWord("UNIQUE")) {
      query.Kind = kStatementCreateIndex;
      // The first word after CREATE settles the kind and its flag; whatever follows it, such as
      // INDEX, is left to ParseCreateIndex.
      query.CreateIndexUnique = true;
    } else if (IsWord("NOCASE")) {
      query.Kind = kStatementCreateIndex;
      query.CreateIndexNoCase = true;
    } else {
      ErrorExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
  } else if (query.Kind == 0 && AcceptWord("DROP")) {
    if (IsWord("TABLE")) {
      query.Kind = kStatementDropTable;
    } else if (IsWord("INDEX")) {
      query.Kind = kStatementDropIndex;
    } else {
      ErrorExpected("TABLE or INDEX");
    }
  } else if (query.Kind == 0 && AcceptWord("START")) {
    if (!IsWord("TRANSACTION")) ErrorExpected("TRANSACTION");
    query.Kind = kStatementStartTransaction;
  } else if (query.Kind == 0) {
    ErrorExpected(
        "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
        "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
  }
  // A SELECT keeps the RequestLive value it came with.
  if (query.Kind != kStatementSelect) query.RequestLive = true;
  Next();
  // Comes after Next, so the text since the mark covers the leading words and stops before the
  // current token: "create unique index" gives "CREATE UNIQUE SQL statement". Errors raised
  // earlier in this method still carry the previous context.
  SetStatementContext();
}

}  // namespace cairn
