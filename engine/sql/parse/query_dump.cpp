// The text form of a parsed query.
#include "engine/sql/parse/query_dump.h"

#include <cstdio>

namespace cairn {

namespace {

// Renders a query tree as indented text, leaving out many parts that are empty, unset or at their
// default. DumpQuery creates a Dumper and starts Query at depth 0; Query writes the kind, flags,
// clauses, options and items, then calls itself for sub-queries and partners two levels deeper.
// Parts assembles one line, and Dumper::Line indents it and appends it to the shared output
// string, which Take finally moves out. Names and source texts pass through Quote, which escapes
// quotes, backslashes and bytes outside printable ASCII, so a line break inside a value cannot
// split a dump line.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed. Without the cast, byte 0xE9 would reach the %02X format as a
    // negative int and print as FFFFFFE9 instead of E9.
    const auto u = static_cast<unsigned char>(c);
    // Escaping the backslash itself keeps the output unambiguous: a text holding the four
    // characters \x41 prints as \\x41 and cannot be mistaken for an escaped byte.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32 || u >= 127) {
      // An escape takes four characters plus the terminating null, so eight bytes are enough.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The explicit length of 1 lets a null character through as "\x00", where a C string would end
// before it. A tab prints as "\x09".
std::string QuoteChar(char c) { return Quote(std::string_view(&c, 1)); }

// An empty list gives "[]", so a list that was created but not filled still shows. Quoting the
// items keeps a comma inside a name apart from the separators.
std::string QuoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quote(items[i]);
  }
  return out + "]";
}

// The operation number is the index into the table, so the names must stay in the order of the
// kSetOperation constants 0 to 6. A larger number gives "?" instead of reading past the end.
std::string_view SetOperationName(uint8_t operation) {
  static constexpr std::string_view kNames[] = {"",       "UNION",     "UNION ALL", "INTERSECT", "INTERSECT ALL",
                                                "EXCEPT", "EXCEPT ALL"};
  return operation < std::size(kNames) ? kNames[operation] : "?";
}

// A kind without a case prints as "?", so the dump still completes for a join kind added later.
std::string_view JoinKindName(uint8_t kind) {
  switch (kind) {
    case kJoinInner:
      return "INNER";
    case kJoinLeftOuter:
      return "LEFT OUTER";
    case kJoinRightOuter:
      return "RIGHT OUTER";
    default:
      return "?";
  }
}

// Result lines call this after ruling out kAggregateNone, so a "?" there points to an aggregate
// kind that has no case here.
std::string_view AggregateName(uint8_t kind) {
  switch (kind) {
    case kAggregateSum:
      return "SUM";
    case kAggregateRunSum:
      return "RUNSUM";
    case kAggregateMin:
      return "MIN";
    case kAggregateMax:
      return "MAX";
    case kAggregateAvg:
      return "AVG";
    case kAggregateStdDev:
      return "STDDEV";
    case kAggregateCount:
      return "COUNT";
    case kAggregateList:
      return "LIST";
    default:
      return "?";
  }
}

// One line of "key value" parts, each added only when it says something.
class Parts {
 public:
  // The head goes in without a leading space and Add puts one before each part, so a line with no
  // parts equals its head exactly. Dumper::Flags depends on this.
  explicit Parts(std::string head) : line_(std::move(head)) {}
  Parts& Add(std::string_view part) {
    line_ += ' ';
    line_ += part;
    return *this;
  }
  // Like the other adders it returns the same object whether or not it added anything, which lets
  // optional parts be chained without branches.
  Parts& Flag(bool on, std::string_view name) { return on ? Add(name) : *this; }
  Parts& Text(std::string_view key, std::string_view value) {
    // An empty value drops the key as well. A caller that must show an empty text has to use Add
    // with Quote, as the DEFAULT text of a column does.
    return value.empty() ? *this : Add(std::string(key) + "=" + Quote(value));
  }
  // Leaves the key out when the value equals default_value, so with the usual default a size of 0
  // prints nothing and a size of 20 prints size=20.
  Parts& Number(std::string_view key, int64_t value, int64_t default_value = 0) {
    return value == default_value ? *this : Add(std::string(key) + "=" + std::to_string(value));
  }
  // The null test comes first, so DescribeExpression is not called for an item without a tree.
  Parts& Tree(std::string_view key, const TExpToken* tree) {
    return tree == nullptr ? *this : Add(std::string(key) + "=" + DescribeExpression(tree));
  }
  // Returns a reference into this object. Passing it on from a temporary Parts works because the
  // temporary lives until the end of the full call expression.
  const std::string& Line() const { return line_; }

 private:
  std::string line_;
};

// Holds the growing output and nothing else; the nesting depth travels as a parameter, so
// returning from a nested query needs no state to be restored.
class Dumper {
 public:
  // Moves the text out, so call it last and once per Dumper.
  std::string Take() { return std::move(out_); }

  void Query(const TDataQuery& query, int depth);

 private:
  void Line(int depth, std::string_view text) {
    // Two spaces per level, so depth 3 gives six. The depth must not be negative, because the cast
    // would turn it into a huge count.
    out_.append(static_cast<size_t>(depth) * 2, ' ');
    out_ += text;
    out_ += '\n';
  }
  void Value(int depth, std::string_view key, const std::string& value) {
    Line(depth, std::string(key) + ": " + value);
  }
  // Decides on the Given flag and not on the value, so a block size written as 512 is printed
  // although it equals the default. The caller builds the text beforehand, even when it is then
  // not used.
  template <typename T>
  void Given(int depth, std::string_view key, const GivenValue<T>& value, const std::string& text) {
    if (value.Given) Value(depth, key, text);
  }
  void Flags(const TDataQuery& query, int depth);
  void Clauses(const TDataQuery& query, int depth);
  void TableOptions(const TDataQuery& query, int depth);
  void Items(const TDataQuery& query, int depth);
  void Index(const TCreateIndex& index, int depth, const std::string& head);

  std::string out_;
};

// The kind stands at the given depth and the contents one level below. For a top query at 0, a
// sub-query heading is at 1 and the kind of that sub-query at 2.
void Dumper::Query(const TDataQuery& query, int depth) {
  Line(depth, query.KindName());
  const int inner = depth + 1;
  if (!query.StatementText.empty()) Value(inner, "text", Quote(query.StatementText));
  // A top-level role prints nothing, so the absence of a role line is itself the information.
  if (query.SubQueryRole == kRoleInsertSelect) Value(inner, "role", "insert-select");
  if (query.SubQueryRole == kRoleSubQuery) Value(inner, "role", "sub-query");
  // The operation is stored in the partner, not in the query that owns it, so it appears inside
  // the partner's block.
  if (query.SetOperation != kSetOperationNone)
    Value(inner, "set-operation", std::string(SetOperationName(query.SetOperation)));
  Flags(query, inner);
  Clauses(query, inner);
  TableOptions(query, inner);
  Items(query, inner);
  for (size_t i = 0; i < query.SubQueries.size(); ++i) {
    Line(inner, "sub-query " + std::to_string(i + 1) + ":");
    Query(*query.SubQueries[i], inner + 1);
  }
  for (size_t i = 0; i < query.PartnerQueries.size(); ++i) {
    Line(inner, "partner " + std::to_string(i + 1) + ":");
    Query(*query.PartnerQueries[i], inner + 1);
  }
}

void Dumper::Flags(const TDataQuery& query, int depth) {
  Parts flags("flags:");
  // This flag is inverted: a parsed query is the normal case and stays silent, while an unparsed
  // one is marked.
  flags.Flag(!query.Parsed, "not-parsed")
      .Flag(query.CreateIndexUnique, "create-unique")
      .Flag(query.CreateIndexNoCase, "create-nocase")
      .Flag(query.Parenthesised, "parenthesised")
      .Flag(query.RequestLive, "request-live")
      .Flag(query.Distinct, "distinct")
      .Flag(query.HasAggregateExpressions, "aggregate-expressions")
      .Flag(query.HasAvg, "avg")
      .Flag(query.HasStdDev, "stddev")
      .Flag(query.HasRunSum, "runsum")
      .Flag(query.HasCalculatedColumns, "calculated-columns")
      .Flag(query.SeveralTables, "several-tables")
      .Flag(query.NoJoinOptimize, "nojoinoptimize")
      .Flag(query.JoinOptimizeCosts, "joinoptimizecosts")
      .Flag(query.WhereGiven, "where")
      .Flag(query.HavingGiven, "having")
      .Flag(query.HavingCheckPending, "having-check-pending")
      .Flag(query.GroupByGiven, "group-by")
      .Flag(query.OrderByGiven, "order-by")
      .Flag(query.OrderByImplied, "order-by-implied")
      .Flag(query.OrderByNoCase, "order-by-nocase")
      .Flag(query.SelectAll, "select-all")
      .Flag(query.SelectIdentity, "select-identity")
      .Flag(query.Exclusive, "exclusive")
      .Flag(query.IfExists, "if-exists")
      .Flag(query.IfNotExists, "if-not-exists")
      .Flag(query.WithHeaders, "with-headers")
      .Flag(query.ForceIndexRebuild, "forceindexrebuild")
      .Flag(query.NoBackup, "nobackup")
      .Flag(query.Flush, "flush");
  // With no flag set the line still equals its head, and it is left out. The literal must match
  // the head given to Parts above.
  if (flags.Line() != "flags:") Line(depth, flags.Line());
}

void Dumper::Clauses(const TDataQuery& query, int depth) {
  // Here -1 means not set, so a 0 is a real value and is printed. The top and range counts below
  // follow the same rule.
  if (query.MaxRowCount != -1) Value(depth, "max-row-count", std::to_string(query.MaxRowCount));
  if (!query.TargetTableName.empty()) Value(depth, "target", Quote(query.TargetTableName));
  if (!query.NewTableName.empty()) Value(depth, "new-name", Quote(query.NewTableName));
  if (!query.IndexName.empty()) Value(depth, "index", Quote(query.IndexName));
  if (!query.FileName.empty()) Value(depth, "file", Quote(query.FileName));
  // The delimiter has no Given flag, so it is compared with its default: a written comma leaves no
  // trace, a semicolon prints as ";". The formats and the decimal separator work the same way.
  if (query.Delimiter != kDefaultDelimiter) Value(depth, "delimiter", QuoteChar(query.Delimiter));
  // Tests the pointer, not the size, so a list that was created but stayed empty prints as [].
  if (query.ColumnList) Value(depth, "columns", QuoteList(*query.ColumnList));
  if (query.DateFormat != kDefaultDateFormat) Value(depth, "date-format", Quote(query.DateFormat));
  if (query.TimeFormat != kDefaultTimeFormat) Value(depth, "time-format", Quote(query.TimeFormat));
  if (query.DecimalSeparator != kDefaultDecimalSeparator) Value(depth, "decimal", QuoteChar(query.DecimalSeparator));
  if (query.WhereCondition) Value(depth, "where", DescribeExpression(query.WhereCondition.get()));
  if (query.HavingCondition) Value(depth, "having", DescribeExpression(query.HavingCondition.get()));
  if (query.TopCount != -1) Value(depth, "top", std::to_string(query.TopCount));
  if (query.RangeStart != -1) Value(depth, "range-start", std::to_string(query.RangeStart));
  if (query.RangeEnd != -1) Value(depth, "range-end", std::to_string(query.RangeEnd));
  Given(depth, "commit-interval", query.CommitInterval, std::to_string(query.CommitInterval.Value));
  if (query.TransactionTables) Value(depth, "transaction-tables", QuoteList(*query.TransactionTables));
}

void Dumper::TableOptions(const TDataQuery& query, int depth) {
  Given(depth, "locale", query.LocaleID, std::to_string(query.LocaleID.Value));
  Given(depth, "index-page-size", query.IndexPageSize, std::to_string(query.IndexPageSize.Value));
  Given(depth, "blob-block-size", query.BlobBlockSize, std::to_string(query.BlobBlockSize.Value));
  Given(depth, "description", query.Description, Quote(query.Description.Value));
  Given(depth, "user-major-version", query.UserMajorVersion, std::to_string(query.UserMajorVersion.Value));
  Given(depth, "user-minor-version", query.UserMinorVersion, std::to_string(query.UserMinorVersion.Value));
  Given(depth, "last-autoinc", query.LastAutoIncValue, std::to_string(query.LastAutoIncValue.Value));
  Given(depth, "encrypted", query.Encrypted,
        std::string(query.Encrypted.Value ? "yes" : "no") + " password=" + Quote(query.Password));
  // The text index is a single owned item outside the CreateIndexes list, so it gets a head
  // without a number but shares the layout of the others.
  if (query.TextIndex) Index(*query.TextIndex, depth, "text-index:");
  Given(depth, "stop-words", query.StopWords, QuoteList(query.StopWords.Value));
  // The set is turned into text first; Quote then makes control characters and high bytes in it
  // readable.
  Given(depth, "space-chars", query.SpaceChars, Quote(CharSetToText(query.SpaceChars.Value)));
  Given(depth, "include-chars", query.IncludeChars, Quote(CharSetToText(query.IncludeChars.Value)));
}

// Writes one line for the index and one per field a level deeper. The source position is added
// unconditionally, while a compression of 0 is left out.
void Dumper::Index(const TCreateIndex& index, int depth, const std::string& head) {
  Parts parts(head);
  parts.Text("name", index.IndexName)
      .Flag(index.Add, "add")
      .Flag(index.Redefine, "redefine")
      .Flag(index.Drop, "drop")
      .Flag(index.Unique, "unique")
      .Flag(index.CaseInsensitive, "nocase")
      .Number("compression", index.Compression)
      .Flag(index.NoKeyStatistics, "nokeystats")
      .Add("at=" + std::to_string(index.Line) + ":" + std::to_string(index.Column));
  Line(depth, parts.Line());
  for (const auto& field : index.Fields) {
    Line(depth + 1, Parts("field")
                        .Text("name", field->FieldName)
                        .Flag(field->Descending, "desc")
                        .Text("text", field->ItemText)
                        .Tree("tree", field->Item.get())
                        .Line());
  }
}

void Dumper::Items(const TDataQuery& query, int depth) {
  // Shared by the visible and the hidden result fields, so both kinds of line have the same keys
  // in the same order and differ in their head.
  auto result = [&](const TResultField& field, const std::string& head) {
    Parts parts(head);
    parts.Text("column", field.ColumnName)
        .Text("qualifier", field.TableQualifier)
        .Text("name", field.ResultName)
        .Flag(!field.DefaultName, "alias")
        .Flag(field.IsExpression, "expression")
        .Flag(field.Hidden, "hidden")
        .Flag(field.ContainsAggregates, "contains-aggregates");
    if (field.AggregateKind != kAggregateNone)
      parts.Add("aggregate=" + std::string(AggregateName(field.AggregateKind)));
    if (field.ListSeparator != ",") parts.Text("separator", field.ListSeparator);
    parts.Text("text", field.ExpressionText).Tree("tree", field.Expression.get());
    Line(depth, parts.Line());
  };
  for (size_t i = 0; i < query.ResultFields.size(); ++i) {
    result(*query.ResultFields[i], "result " + std::to_string(i + 1) + ":");
  }
  // Numbering starts again at 1, so "result 1" and "hidden 1" can stand in the same block.
  for (size_t i = 0; i < query.HiddenAggregateFields.size(); ++i) {
    result(*query.HiddenAggregateFields[i], "hidden " + std::to_string(i + 1) + ":");
  }
  // Uses the table's own FromNumber instead of a loop index, because join lines refer to tables by
  // that number: table=2 in a join means the line headed "table 2:".
  for (const auto& table : query.SourceTables) {
    Line(depth, Parts("table " + std::to_string(table->FromNumber) + ":")
                    .Text("reference", table->TableReference)
                    .Text("database", table->DatabaseName)
                    .Text("name", table->TableName)
                    .Text("as", table->CorrelationName)
                    .Flag(table->Exclusive, "exclusive")
                    .Add("at=" + std::to_string(table->ParseLine) + ":" + std::to_string(table->ParseColumn))
                    .Line());
  }
  for (size_t i = 0; i < query.JoinClauses.size(); ++i) {
    const TJoinExpression& join = *query.JoinClauses[i];
    // JoinedTable is followed without a test, so a join must have its table set before it is
    // dumped. The condition may be null and is then left out.
    Line(depth, Parts("join " + std::to_string(i + 1) + ":")
                    .Add(JoinKindName(join.Kind))
                    .Add("table=" + std::to_string(join.JoinedTable->FromNumber))
                    .Tree("on", join.Condition.get())
                    .Line());
  }
  // Takes Parts by value so that the caller can add its own parts first. ORDER BY uses this to put
  // "desc" ahead of the common keys, since Descending is not read through ColumnItem.
  auto column_item = [&](const ColumnItem& item, Parts parts) {
    parts.Text("column", item.ColumnName)
        .Text("qualifier", item.TableQualifier)
        .Number("number", item.ColumnNumber)
        .Text("text", item.ItemText)
        .Tree("tree", item.Item.get());
    Line(depth, parts.Line());
  };
  for (size_t i = 0; i < query.GroupByFields.size(); ++i) {
    column_item(*query.GroupByFields[i], Parts("group " + std::to_string(i + 1) + ":"));
  }
  for (size_t i = 0; i < query.OrderByFields.size(); ++i) {
    column_item(*query.OrderByFields[i],
                Parts("order " + std::to_string(i + 1) + ":").Flag(query.OrderByFields[i]->Descending, "desc"));
  }
  for (size_t i = 0; i < query.UpdateFields.size(); ++i) {
    // The position comes from the column token, which must be present: it is read without a null
    // test.
    const TUpdateField& field = *query.UpdateFields[i];
    Line(depth,
         Parts("update-field " + std::to_string(i + 1) + ":")
             .Text("column", field.ColumnName)
             .Text("qualifier", field.TableQualifier)
             .Text("text", field.ItemText)
             .Add("at=" + std::to_string(field.ColumnToken->Line) + ":" + std::to_string(field.ColumnToken->Column))
             .Line());
  }
  for (size_t i = 0; i < query.UpdateValues.size(); ++i) {
    const TUpdateValue& value = *query.UpdateValues[i];
    Line(depth, Parts("update-value " + std::to_string(i + 1) + ":")
                    .Text("text", value.ValueText)
                    .Tree("tree", value.Value.get())
                    .Line());
  }
  for (size_t i = 0; i < query.CreateFields.size(); ++i) {
    const TCreateField& field = *query.CreateFields[i];
    Parts parts("create-field " + std::to_string(i + 1) + ":");
    // Zero stands for "nothing to show" in the numeric keys. Note that "at" is the column's
    // Position here, whereas on index, table and update-field lines it is a source line and
    // column.
    parts.Flag(field.Add, "add")
        .Flag(field.Redefine, "redefine")
        .Flag(field.Drop, "drop")
        .Flag(field.IfExists, "if-exists")
        .Flag(field.IfNotExists, "if-not-exists")
        .Text("column", field.ColumnName)
        .Text("new-name", field.NewColumnName)
        .Number("type", field.DataType)
        .Number("subtype", field.SubType)
        .Number("size", field.Size)
        .Number("scale", field.Scale)
        .Number("at", field.Position);
    if (field.Description.Given) parts.Add("description=" + Quote(field.Description.Value));
    // Three outcomes: "required", "nullable", or no word at all when the definition did not say.
    if (field.Required.Given) parts.Add(field.Required.Value ? "required" : "nullable");
    if (field.CharCase.Given) parts.Add("charcase=" + std::to_string(field.CharCase.Value));
    if (field.CompressionLevel.Given) parts.Add("compress=" + std::to_string(field.CompressionLevel.Value));
    // Goes through Add and not Text, so a default given as an empty string still appears as
    // default="".
    if (field.DefaultText.Given) parts.Add("default=" + Quote(field.DefaultText.Value));
    if (field.MinimumText.Given) parts.Add("min=" + Quote(field.MinimumText.Value));
    if (field.MaximumText.Given) parts.Add("max=" + Quote(field.MaximumText.Value));
    parts.Text("text", field.DefinitionText);
    Line(depth, parts.Line());
  }
  for (size_t i = 0; i < query.CreateIndexes.size(); ++i) {
    Index(*query.CreateIndexes[i], depth, "index " + std::to_string(i + 1) + ":");
  }
}

}  // namespace

// The result has at least the kind line and ends with a line break; a new query whose Kind is
// still 0 starts with "UNKNOWN".
std::string DumpQuery(const TDataQuery& query) {
  Dumper dumper;
  dumper.Query(query, 0);
  return dumper.Take();
}

}  // namespace cairn
