// Test doubles for evaluating expressions: an in-memory table that resolves and reads columns, a
// parser and type checker set up for SQL or filters, and a text form of result values.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/values/bcd.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/operator_eval.h"
#include "engine/expr/record_access.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/format_settings.h"

namespace cairn::eval_test {

// Runs expressions from text to a readable result without a database, over one fixed set of
// columns. Harness::Compile parses the text and has the verifier resolve names through TestTable,
// which numbers columns from 1 in list order. Evaluation then hands the same TestTable a row
// pointer that is really a TestRecord, and ReadColumn uses that number to find the stored bytes.
// ValueText renders the root token, and raised engine errors become text too, so a test compares
// plain strings. ExpectValues also checks that a prepared tree and an unprepared one give the same
// outcomes.
struct TestColumn {
  const char* name;
  uint8_t type;
  uint8_t sub_type;
  int32_t size;
  uint8_t scale;
};

// The columns of every test record.
inline const std::vector<TestColumn>& TestColumns() {
  static const std::vector<TestColumn> columns = {
      {"s", kFieldTypeString, 0, 21, 0},
      {"s2", kFieldTypeString, 0, 21, 0},
      {"m", kFieldTypeBlob, kSubtypeMemo, 8, 0},
      {"i", kFieldTypeInteger, 0, 4, 0},
      {"i2", kFieldTypeInteger, 0, 4, 0},
      {"si", kFieldTypeSmallInt, 0, 2, 0},
      {"w", kFieldTypeWord, 0, 2, 0},
      {"li", kFieldTypeLargeInt, 0, 8, 0},
      {"f", kFieldTypeFloat, 0, 8, 0},
      {"cur", kFieldTypeFloat, kSubtypeMoney, 8, 0},
      {"b", kFieldTypeBcd, 0, 34, 2},
      {"b4", kFieldTypeBcd, 0, 34, 4},
      {"d", kFieldTypeDate, 0, 4, 0},
      {"t", kFieldTypeTime, 0, 4, 0},
      {"ts", kFieldTypeTimestamp, 0, 8, 0},
      {"bo", kFieldTypeBoolean, 0, 2, 0},
      {"by", kFieldTypeBytes, 0, 4, 0},
      {"by2", kFieldTypeBytes, 0, 4, 0},
  };
  return columns;
}

// Finds a column without regard to case, or gives -1. The comparison stops at the length of
// `name`, which need not end in a NUL, so "s" also matches the start of "s2" and "si"; the length
// test rejects those.
inline int ColumnIndex(std::string_view name) {
  const auto& columns = TestColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (strncasecmp(columns[i].name, name.data(), name.size()) == 0 && std::strlen(columns[i].name) == name.size()) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One record: a value (bytes in stored form) or NULL per column.
struct TestRecord {
  // Starts with one empty optional per column, so a record nobody has filled is a record of NULLs.
  std::vector<std::optional<std::vector<uint8_t>>> values =
      std::vector<std::optional<std::vector<uint8_t>>>(TestColumns().size());

  // Stores the raw bytes of `value`, so T must have the width and form in which the column is
  // read: int32_t for "i", int16_t for "bo", double for "ts". An unknown name gives index -1,
  // which turns into a huge size_t and makes at() throw.
  template <typename T>
  TestRecord& Set(std::string_view name, T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    values.at(static_cast<size_t>(ColumnIndex(name))) = bytes;
    return *this;
  }
  // The closing NUL is stored and counted: "ab" takes three bytes, and an empty text takes one,
  // which keeps it distinct from NULL.
  TestRecord& Text(std::string_view name, std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    values.at(static_cast<size_t>(ColumnIndex(name))) = bytes;
    return *this;
  }
  TestRecord& Bytes(std::string_view name, std::vector<uint8_t> bytes) {
    values.at(static_cast<size_t>(ColumnIndex(name))) = std::move(bytes);
    return *this;
  }
  // `currency` is the amount times 10000, the scale ValueText divides by again: 123400 stands for
  // 12.34.
  TestRecord& Bcd(std::string_view name, int64_t currency, int places) {
    TBcd bcd;
    EXPECT_TRUE(CurrencyToBCD(places, bcd, currency));
    std::vector<uint8_t> bytes(kBcdSize);
    WriteBcd(bcd, bytes.data());
    values.at(static_cast<size_t>(ColumnIndex(name))) = bytes;
    return *this;
  }
  TestRecord& Date(std::string_view name, int year, int month, int day) {
    int32_t number = 0;
    EXPECT_TRUE(platform::TryEncodeDayNumber(year, month, day, number));
    return Set<int32_t>(name, number);
  }
  // The row the evaluator passes around is the record's own address, which ReadColumn casts back,
  // so the record must outlive each context built on it.
  const uint8_t* Row() const { return reinterpret_cast<const uint8_t*>(this); }
};

// Resolves the test columns and reads them from a TestRecord row.
class TestTable : public ExpColumnResolver, public ExpColumnReader, public ExpObject {
 public:
  // Counts calls of ReadColumn, those that find NULL included; nothing here sets it back to zero.
  int reads = 0;
  bool ResolveColumn(TExpToken& column) override {
    const int index = ColumnIndex(column.Name);
    // An unknown name leaves the token untouched and is reported by the return value alone.
    if (index < 0) return false;
    const TestColumn& c = TestColumns()[static_cast<size_t>(index)];
    column.FieldNumber = static_cast<int16_t>(index + 1);
    column.DataType = c.type;
    column.SubType = c.sub_type;
    column.SetDataSize(c.size);
    column.Scale = c.scale;
    return true;
  }
  void ReadColumn(ExpObject*, const uint8_t* row, TExpToken& column) override {
    ++reads;
    const auto& record = *reinterpret_cast<const TestRecord*>(row);
    const auto& value = record.values.at(static_cast<size_t>(column.FieldNumber - 1));
    const bool text = column.DataType == kFieldTypeString || column.DataType == kFieldTypeBlob;
    if (column.Source == nullptr) column.Source = this;
    // The same token is read again for each row, so the buffer is cleared first; otherwise a short
    // value would keep the tail of a longer one before it.
    std::memset(column.Value(), 0, static_cast<size_t>(column.BufferSize()));
    if (!value) {
      column.IsNull = true;
      // A NULL text still has size 1, for the terminator that the clearing above left in place.
      if (text) column.SetDataSize(1);
      return;
    }
    column.IsNull = false;
    if (text) column.SetDataSize(static_cast<int32_t>(value->size()));
    // Keeps at least one byte beyond the stored value: "ab" is stored as three bytes and needs a
    // buffer of four.
    if (column.BufferSize() < static_cast<int32_t>(value->size()) + 1) {
      column.SetBufferSize(static_cast<int32_t>(value->size()) + 1);
    }
    std::memcpy(column.Value(), value->data(), value->size());
  }
};

// A readable text of a token's value: NULL, TRUE, 42, 3.5, 'text', 12.3400 (BCD), 2024-02-29,
// 10:30:00.000, 2024-02-29 10:30:00.000, x0102 (bytes).
inline std::string ValueText(const TExpToken& token) {
  if (token.IsNull) return "NULL";
  char buffer[128];
  switch (token.DataType) {
    case kFieldTypeBoolean:
      return token.ReadValue<int16_t>() != 0 ? "TRUE" : "FALSE";
    case kFieldTypeSmallInt:
      return std::to_string(token.ReadValue<int16_t>());
    case kFieldTypeWord:
      return std::to_string(token.ReadValue<uint16_t>());
    case kFieldTypeInteger:
      return std::to_string(token.ReadValue<int32_t>());
    case kFieldTypeLargeInt:
      return std::to_string(token.ReadValue<int64_t>());
    case kFieldTypeFloat:
      // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 prints as 0.3.
      std::snprintf(buffer, sizeof buffer, "%.15g", token.ReadValue<double>());
      return buffer;
    case kFieldTypeBcd: {
      Currency c = 0;
      if (!BCDToCurrency(ReadBcd(token.Value()), c)) return "bad-bcd";
      // Negating in unsigned arithmetic also holds for the lowest int64_t. The sign is printed
      // apart from the digits because -5000 / 10000 is 0 and would lose it; this way -5000 gives
      // -0.5000.
      const uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
      std::snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%04" PRIu64, c < 0 ? "-" : "", magnitude / 10000,
                    magnitude % 10000);
      return buffer;
    }
    case kFieldTypeDate: {
      int y = 0, m = 0, d = 0;
      if (!platform::TryDecodeDayNumber(token.ReadValue<int32_t>(), y, m, d)) return "bad-date";
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
      return buffer;
    }
    case kFieldTypeTime: {
      const int32_t ms = token.ReadValue<int32_t>();
      // The value is milliseconds since midnight: 37800000 / 3600000 is 10 and 37800000 / 60000 %
      // 60 is 30, giving 10:30:00.000.
      std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      return buffer;
    }
    case kFieldTypeTimestamp: {
      // A timestamp is a double counting milliseconds; dividing by 86400000 gives the day number,
      // and the remainder is the time of day.
      const auto ms = static_cast<int64_t>(token.ReadValue<double>());
      int y = 0, m = 0, d = 0;
      if (!platform::TryDecodeDayNumber(static_cast<int32_t>(ms / 86400000), y, m, d)) return "bad-timestamp";
      const int64_t t = ms % 86400000;
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, static_cast<int>(t / 3600000),
                    static_cast<int>(t / 60000 % 60), static_cast<int>(t / 1000 % 60), static_cast<int>(t % 1000));
      return buffer;
    }
    case kFieldTypeString:
    case kFieldTypeBlob:
      return "'" + std::string(TokenText(token)) + "'";
    case kFieldTypeBytes:
    case kFieldTypeVarBytes: {
      std::string out = "x";
      for (int32_t i = 0; i < token.DataSize && i < token.BufferSize(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", token.Value()[i]);
        out += buffer;
      }
      return out;
    }
    default:
      return "untyped";
  }
}

// Sub-selects, qualified names and a bare * stay refused. COUNT(*) still parses, because the
// parser itself permits the star inside COUNT.
constexpr ParseOptions kSqlOptions = kAllowAggregates | kAllowExtendedOperators | kAllowParameters;

// Parses and type-checks expressions over the test columns.
struct Harness {
  TestTable table;
  TExpressionParser parser;
  TExpressionVerifier verifier;
  int32_t locale = 0;

  // `filter` changes only the error code and the wording of errors; Compile accepts the same
  // grammar either way.
  explicit Harness(bool filter = false) {
    parser.ErrorCode = verifier.ErrorCode = filter ? CAIRN_INVALIDFILTER : CAIRN_SQLPARSE;
    parser.ObjectText = verifier.ObjectText = filter ? "filter expression" : "SQL statement";
    verifier.SetVerifierCallback(&table);
  }

  std::unique_ptr<TExpToken> Compile(const std::string& text, bool wrap_booleans = false) {
    parser.SetSource(text, 1, 1);
    // The grammar methods expect their first token to be current already, so one must be read
    // before parsing starts.
    parser.NextToken();
    auto root = parser.ParseOrExpression(kSqlOptions);
    // Text left over after a complete expression fails the test here, but does not stop it:
    // verification still runs on the tree that was parsed.
    EXPECT_TRUE(parser.TokenTypeIs(kTokenTypeEnd)) << text;
    verifier.VerifyExpression(*root, {.wrap_booleans = wrap_booleans, .allow_null = true});
    return root;
  }

  ExpEvalContext Context(const TestRecord& record) {
    ExpEvalContext context;
    context.Owner = &table;
    context.Row = record.Row();
    context.Locale = locale;
    context.Reader = &table;
    return context;
  }

  // The value text of the expression over the record, or "error <code>: <message>".
  std::string Eval(const std::string& text, const TestRecord& record = TestRecord()) {
    // Compiling and evaluating share one try, so syntax, type and run-time errors come out in the
    // same form. A ConvertError is not caught here, though RowOutcomes does turn it into text.
    try {
      auto root = Compile(text);
      EvaluateExpression(*root, Context(record));
      return ValueText(*root);
    } catch (const ECairnEngineError& error) {
      return "error " + std::to_string(error.Code()) + ": " + error.ErrorMessage();
    }
  }
};

struct EvalCase {
  std::string text;
  std::string expected;
};

// The outcome of one tree evaluated over the rows in turn, as a filter runs it: a value text per
// row, or the error the row raised. With `prepared`, the tree evaluated is PrepareExpression's
// (prefix patterns taken literally, case kept, so that preparing may not change an answer).
inline std::vector<std::string> RowOutcomes(Harness& harness, const std::string& text,
                                            const std::vector<const TestRecord*>& rows, bool prepared) {
  std::vector<std::string> outcomes;
  std::unique_ptr<TExpToken> tree;
  std::string setup_error;
  // Gives an empty string when `run` succeeds, so a non-empty result means an error.
  const auto error_text = [](auto run) -> std::string {
    try {
      run();
      return {};
    } catch (const ECairnEngineError& error) {
      return "error " + std::to_string(error.Code()) + ": " + error.ErrorMessage();
    } catch (const platform::ConvertError& error) {
      return std::string("arithmetic error: ") + error.what();
    }
  };
  setup_error = error_text([&] {
    tree = harness.Compile(text);
    // Preparing uses the first row's context, so `rows` must not be empty when `prepared` is set.
    if (prepared) tree = PrepareExpression(*tree, harness.Context(*rows.front()), true, false);
  });
  for (const TestRecord* row : rows) {
    if (!setup_error.empty()) {
      // An error in compiling or preparing is repeated for each row, which keeps one outcome per
      // row.
      outcomes.push_back(setup_error);
      continue;
    }
    // One tree serves the rows in turn, so state left behind by one row would show in the outcome
    // of the next.
    const std::string error = error_text([&] { EvaluateExpression(*tree, harness.Context(*row)); });
    outcomes.push_back(error.empty() ? ValueText(*tree) : error);
  }
  return outcomes;
}

// Expects the value of every case over the record; then runs every case both ways, unprepared and
// prepared, over the record, a record of NULLs and the record again, and expects the same outcome
// row by row.
inline void ExpectValues(Harness& harness, const TestRecord& record, const std::vector<EvalCase>& cases) {
  const TestRecord nulls;
  // The record comes back after the NULLs to catch a tree that holds on to a NULL or to an earlier
  // value.
  const std::vector<const TestRecord*> rows = {&record, &nulls, &record};
  for (const auto& test_case : cases) {
    EXPECT_EQ(harness.Eval(test_case.text, record), test_case.expected) << test_case.text;
    EXPECT_EQ(RowOutcomes(harness, test_case.text, rows, true), RowOutcomes(harness, test_case.text, rows, false))
        << "prepared and unprepared differ: " << test_case.text;
  }
}

}  // namespace cairn::eval_test
