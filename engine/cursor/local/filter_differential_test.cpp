// The differential test of filters: random tables (text, integer, float, date, small and large
// integer, time, boolean and memo fields, NULLs, deleted records, locale 0 and a locale of its own,
// memos long enough for chains of several BLOB blocks) and
// random filter expressions. The records a filter keeps on a table with indexes on every field (the
// index path, bitmaps from key ranges and the full-text index) must be the records the same filter
// keeps on an unindexed copy (record-by-record evaluation), and under locale 0 both must be the
// records a plain C++ evaluation of the same predicate keeps.
//
// Fixed seeds and small sizes; KESTAL_FILTER_ROUNDS raises the number of filters per table and
// KESTAL_FILTER_SEED picks other tables and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::Index;

using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
// The numbering carries on from kPrice, so the fields shared with the cursor test support and
// those added here have distinct numbers for SetField and the index definitions.
enum : int16_t { kDay = kPrice + 1, kQty, kBig, kClock, kFlag, kWords, kMemo, kFieldCount = kMemo };

// The day count gives 0001-01-01 the number 1. Adding 0 to 9 to this value yields the days
// 2020-01-01 to 2020-01-10, the same span the date literals in Leaf cover.
constexpr int32_t kDay2020 = 737425;  // 2020-01-01
constexpr int32_t kDifferentialRows = 240;

// One row; nullopt is NULL.
struct Model {
  std::optional<std::string> name;
  std::optional<int32_t> amount;
  std::optional<double> price;
  std::optional<int32_t> day;
  std::optional<int16_t> qty;
  std::optional<int64_t> big;
  std::optional<int32_t> clock;
  std::optional<bool> flag;
  std::optional<std::string> words;
  std::optional<std::string> memo;
  bool deleted = false;
};

// A predicate as filter text and as C++ (nullptr: no model for it).
struct Predicate {
  std::string text;
  // An empty model spreads upward: a tree with one such leaf has none either, and the test then
  // compares only the two tables with each other.
  std::function<bool(const Model&)> model;
};

// The list mixes pairs that differ only in letter case (beta, BETA) with names that begin others
// (ab, abc), so case rules and prefix ranges both matter. In byte order the capitals come first:
// "BETA" is less than "ab".
const std::vector<std::string> kNames = {"alpha", "Alpha", "ab", "abc", "beta", "BETA", "gamma", "delta", "zeta"};
// "redder" begins with "red", which separates whole-word search from prefix and substring search;
// "the" and "and" are the stop words that Contains knows.
const std::vector<std::string> kWordPool = {"red", "green", "blue", "cyan", "redder", "the", "and"};
// Each price is exact in binary and has at most two decimals, so the "%.2f" literal in Leaf reads
// back as the same value and "=" can match.
const std::vector<double> kPrices = {-1, 0.5, 1.25, 2, 3.75};
// The outer two values do not fit in 32 bits, so a key or literal cut to an integer would change
// the result.
const std::vector<int64_t> kBigs = {-5000000000LL, 1, 2, 7000000000LL};
// Milliseconds since midnight, in whole seconds because the literal in Leaf has no fraction;
// 86399000 is 23:59:59.
const std::vector<int32_t> kClocks = {0, 3600000, 36000000, 86399000};

using cursor_testing::Upper;

// The comparison rules of values that may be NULL: NULL equals NULL, "<>" is the inverse of "=",
// ">" and "<" are FALSE with a NULL, ">=" and "<=" TRUE only for two NULLs.
template <class T>
bool Compare(const std::optional<T>& a, const std::string& op, const std::optional<T>& b) {
  // The result is two-valued, with no "unknown". For a NULL Amount, "Amount <> 5" is TRUE and
  // "Amount < 5" is FALSE, so NOT over the latter keeps the row. The model of NOT in Tree can
  // therefore be a plain negation.
  if (!a || !b) {
    const bool both = !a && !b;
    if (op == "=" || op == ">=" || op == "<=") return both;
    if (op == "<>") return !both;
    return false;
  }
  if (op == "=") return *a == *b;
  if (op == "<>") return *a != *b;
  if (op == ">") return *a > *b;
  if (op == "<") return *a < *b;
  if (op == ">=") return *a >= *b;
  return *a <= *b;
}

// Texts: a NULL text is the empty text (byte order under locale 0).
bool CompareText(const std::optional<std::string>& a, const std::string& op, const std::string& b) {
  // Both sides hold a value here, so the NULL rules of Compare do not apply: a NULL name satisfies
  // "Name < 'ab'", while a NULL number fails every "<".
  return Compare<std::string>(a.value_or(""), op, b);
}

// Rows and filters come from one random stream, so a result depends on the seed and on the order
// of all draws before it: one more draw in Row changes every filter that follows. Draws use the
// remainder of mt19937 output and not a standard distribution, whose results differ between
// libraries.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  Model Row() {
    Model m;
    // Chance(8) is true seven times in eight, so about one row in eight leaves the field NULL.
    if (Chance(8)) m.name = Pick(kNames);
    if (Chance(8)) m.amount = Between(-3, 12);
    if (Chance(8)) m.price = Pick(kPrices);
    if (Chance(8)) m.day = kDay2020 + Between(0, 9);
    if (Chance(8)) m.qty = static_cast<int16_t>(Between(-2, 6));
    if (Chance(8)) m.big = Pick(kBigs);
    if (Chance(8)) m.clock = Pick(kClocks);
    if (Chance(8)) m.flag = Chance(2);
    if (Chance(8)) {
      std::string words;
      // Three words of at most six letters with two spaces make 20 characters, well within the 40
      // of the Words field.
      const int32_t count = Between(1, 3);
      for (int32_t i = 0; i < count; ++i) words += (i > 0 ? " " : "") + Pick(kWordPool);
      m.words = words;
    }
    if (Chance(6)) {
      // Mostly a few words; now and then a text over several BLOB blocks.
      std::string memo;
      // One memo in five is long. The pool's words average four letters, so 100 to 160 of them
      // with their spaces come to roughly 500 to 800 bytes, against a block size of 512.
      const int32_t count = Chance(5) ? Between(1, 4) : Between(100, 160);
      for (int32_t i = 0; i < count; ++i) memo += (i > 0 ? " " : "") + Pick(kWordPool);
      m.memo = memo;
    }
    return m;
  }

  Predicate Tree(int32_t depth) {
    // At depth 0 the result is a leaf without a further draw; above it, one call in three ends
    // early. Tree(3) therefore has at most eight leaves.
    if (depth == 0 || Chance(3) == false) return Leaf();
    switch (Between(0, 2)) {
      case 0: {
        // The two sides are drawn into locals so that their order is fixed. As arguments of one
        // call, the compiler could draw them in either order and a seed would no longer name one
        // filter.
        Predicate a = Tree(depth - 1);
        Predicate b = Tree(depth - 1);
        // The parentheses make the filter parse into exactly this tree, whatever the precedence of
        // AND, OR and NOT.
        return {"(" + a.text + ") AND (" + b.text + ")", Both(a.model, b.model, true)};
      }
      case 1: {
        Predicate a = Tree(depth - 1);
        Predicate b = Tree(depth - 1);
        return {"(" + a.text + ") OR (" + b.text + ")", Both(a.model, b.model, false)};
      }
      default: {
        Predicate a = Tree(depth - 1);
        // The lambda needs a copy of its own, since it outlives the local predicate.
        auto model = a.model;
        return {"NOT (" + a.text + ")",
                model ? std::function<bool(const Model&)>([model](const Model& m) { return !model(m); }) : nullptr};
      }
    }
  }

 private:
  static std::function<bool(const Model&)> Both(std::function<bool(const Model&)> a,
                                                std::function<bool(const Model&)> b, bool conjunction) {
    // Calling an empty std::function throws, so a side without a model leaves the whole
    // combination without one.
    if (!a || !b) return nullptr;
    if (conjunction) return [a, b](const Model& m) { return a(m) && b(m); };
    return [a, b](const Model& m) { return a(m) || b(m); };
  }

  Predicate Leaf() {
    static const std::vector<std::string> kOps = {"=", "<>", ">", "<", ">=", "<="};
    const std::string op = Pick(kOps);
    // Between includes both ends: 0 to 17 have cases of their own and 18 falls to the default, the
    // Flag leaf. A new case needs a higher bound here, or it is not reached.
    switch (Between(0, 18)) {
      case 0: {
        // The range goes one past the stored values (-3 to 12) at each end, so some comparisons
        // lie wholly below or above all keys. One literal in six is NULL.
        const std::optional<int32_t> value =
            Chance(6) ? std::optional<int32_t>(Between(-4, 13)) : std::optional<int32_t>();
        const std::string literal = value ? std::to_string(*value) : "NULL";
        return {"Amount " + op + " " + literal, [=](const Model& m) { return Compare(m.amount, op, value); }};
      }
      case 1: {
        // Written value first: the filter turns it column-first.
        const int32_t value = Between(-4, 13);
        // Each pair holds the operator as written and its mirror image: "5 > Amount" must keep the
        // rows where Amount < 5. This swaps the sides and is not a negation, so "=" and "<>" stay
        // as they are.
        static const std::vector<std::pair<std::string, std::string>> kMirror = {
            {"=", "="}, {"<>", "<>"}, {">", "<"}, {"<", ">"}, {">=", "<="}, {"<=", ">="}};
        const auto& [written, meant] = kMirror[static_cast<size_t>(Between(0, 5))];
        return {std::to_string(value) + " " + written + " Amount",
                [=](const Model& m) { return Compare(m.amount, meant, std::optional<int32_t>(value)); }};
      }
      case 2: {
        const double value = Pick(kPrices);
        char literal[32];
        std::snprintf(literal, sizeof literal, "%.2f", value);
        return {std::string("Price ") + op + " " + literal,
                [=](const Model& m) { return Compare(m.price, op, std::optional<double>(value)); }};
      }
      case 3: {
        const int32_t k = Between(0, 9);
        // The day is k + 1, so the leading zero is needed up to k = 8: that gives '2020-01-09',
        // and k = 9 gives '2020-01-10'.
        const std::string literal = "'2020-01-" + std::string(k < 9 ? "0" : "") + std::to_string(k + 1) + "'";
        return {"Day " + op + " " + literal,
                [=](const Model& m) { return Compare(m.day, op, std::optional<int32_t>(kDay2020 + k)); }};
      }
      case 4: {
        const int16_t value = static_cast<int16_t>(Between(-3, 7));
        return {"Qty " + op + " " + std::to_string(value),
                [=](const Model& m) { return Compare(m.qty, op, std::optional<int16_t>(value)); }};
      }
      case 5: {
        const int64_t value = Pick(kBigs);
        return {"Big " + op + " " + std::to_string(value),
                [=](const Model& m) { return Compare(m.big, op, std::optional<int64_t>(value)); }};
      }
      case 6: {
        const int32_t value = Pick(kClocks);
        char literal[32];
        // For 86399000 the hours are 23, the minutes 1439 % 60 = 59 and the seconds 86399 % 60 =
        // 59, which makes '23:59:59'.
        std::snprintf(literal, sizeof literal, "'%02d:%02d:%02d'", value / 3600000, value / 60000 % 60,
                      value / 1000 % 60);
        return {"Clock " + op + " " + literal,
                [=](const Model& m) { return Compare(m.clock, op, std::optional<int32_t>(value)); }};
      }
      case 7: {
        // Against NULL the texts follow the evaluator's rules for the untyped NULL: no model here.
        if (!Chance(8)) return {"Name " + op + " NULL", nullptr};
        // A quarter of the literals are "a" or "b", which equal no stored name. They fall between
        // keys, so a range has to start or end where no key stands.
        const std::string value = Chance(4) ? Pick(kNames) : std::string(Chance(2) ? "b" : "a");
        return {"Name " + op + " '" + value + "'", [=](const Model& m) { return CompareText(m.name, op, value); }};
      }
      case 8: {
        // A prefix compare ("=" or "<>" against a text ending in "*").
        const std::string prefix = Pick(std::vector<std::string>{"al", "ab", "b", "A", "ze"});
        const bool equal = Chance(2);
        return {std::string("Name ") + (equal ? "=" : "<>") + " '" + prefix + "*'", [=](const Model& m) {
                  // A NULL name starts with nothing, so "<>" keeps it. The match respects case:
                  // 'A*' finds "Alpha" but not "alpha".
                  const bool starts = m.name && m.name->compare(0, prefix.size(), prefix) == 0;
                  return equal ? starts : !starts;
                }};
      }
      case 9: {
        const std::string value = Pick(kNames);
        return {"UPPER(Name) " + op + " UPPER('" + value + "')", [=](const Model& m) {
                  // Capitals on both sides make "alpha" and "Alpha" equal. A NULL name stays NULL
                  // through Upper and is then compared as the empty text.
                  return CompareText(m.name ? std::optional(Upper(*m.name)) : std::nullopt, op, Upper(value));
                }};
      }
      case 10: {
        std::vector<std::optional<int32_t>> items;
        std::string list;
        const int32_t count = Between(1, 4);
        for (int32_t i = 0; i < count; ++i) {
          items.push_back(Chance(6) ? std::optional<int32_t>(Between(-3, 12)) : std::nullopt);
          list += (i > 0 ? ", " : "") + (items.back() ? std::to_string(*items.back()) : std::string("NULL"));
        }
        const bool in = Chance(2);
        return {std::string("Amount ") + (in ? "IN" : "NOT IN") + " (" + list + ")", [=](const Model& m) {
                  bool any = false;
                  // A NULL in the list matches a NULL Amount, because Compare holds two NULLs
                  // equal. "Amount IN (3, NULL)" keeps the rows with 3 and those with NULL, and
                  // NOT IN keeps all the others.
                  for (const auto& item : items) any = any || Compare(m.amount, "=", item);
                  return in ? any : !any;
                }};
      }
      case 11: {
        std::optional<int32_t> low = Between(-3, 8);
        // The upper bound is built from the lower one, so the range is never reversed; it may be a
        // single value.
        std::optional<int32_t> high = *low + Between(0, 6);
        // One time in six exactly one bound becomes NULL. Then no row is inside: with bounds NULL
        // and 4, Qty 2 fails ">= NULL" and a NULL Qty fails "<= 4". BETWEEN keeps nothing and NOT
        // BETWEEN everything.
        if (!Chance(6)) (Chance(2) ? low : high).reset();
        const bool between = Chance(2);
        const auto literal = [](const std::optional<int32_t>& v) {
          return v ? std::to_string(*v) : std::string("NULL");
        };
        return {std::string("Qty ") + (between ? "BETWEEN " : "NOT BETWEEN ") + literal(low) + " AND " + literal(high),
                [=](const Model& m) {
                  // Compare takes one type for both sides, so the small integer is widened to the
                  // type of the bounds.
                  const std::optional<int32_t> qty = m.qty ? std::optional<int32_t>(*m.qty) : std::nullopt;
                  const bool inside = Compare(qty, ">=", low) && Compare(qty, "<=", high);
                  return between ? inside : !inside;
                }};
      }
      case 12: {
        // The bounds are drawn independently and may be reversed; BETWEEN 'zeta' AND 'ab' must
        // then keep no row on either path.
        const std::string low = Pick(kNames);
        const std::string high = Pick(kNames);
        return {"Name BETWEEN '" + low + "' AND '" + high + "'",
                [=](const Model& m) { return CompareText(m.name, ">=", low) && CompareText(m.name, "<=", high); }};
      }
      case 13: {
        // Full text: one or two words, a prefix, only stop words; compared with TRUE or FALSE.
        static const std::vector<std::string> kSearches = {"red",     "green blue", "re*", "the",
                                                           "the and", "cyan red",   "th*", "purple"};
        const std::string search = Pick(kSearches);
        const int32_t form = Between(0, 3);
        static const std::vector<std::string> kForms = {"", " = TRUE", " = FALSE", " <> TRUE"};
        return {"TEXTSEARCH('" + search + "' IN Words)" + kForms[static_cast<size_t>(form)], [=](const Model& m) {
                  const bool found = Contains(m.words, search);
                  // Forms 0 and 1 ask for a match, 2 and 3 for its absence.
                  return form == 0 || form == 1 ? found : !found;
                }};
      }
      case 14:
        return {"Name LIKE 'ab%'", [](const Model& m) { return m.name && m.name->compare(0, 2, "ab") == 0; }};
      case 15: {
        // Full text on the memo, as on Words.
        static const std::vector<std::string> kSearches = {"blue", "red cyan", "gr*", "and", "the red", "purple"};
        const std::string search = Pick(kSearches);
        const bool negated = Chance(3) == false;
        return {"TEXTSEARCH('" + search + "' IN Memo)" + (negated ? " = FALSE" : ""),
                [=](const Model& m) { return Contains(m.memo, search) != negated; }};
      }
      case 16: {
        // Occurrences of a word in the memo (letter case ignored).
        static const std::vector<std::string> kCounted = {"red", "BLUE", "cyan", "gr*"};
        const std::string word = Pick(kCounted);
        const bool equal = Chance(2);
        // "= 0" is not asked, but "> 0" is. The higher limits matter for the long memos, where a
        // given word turns up about 14 to 23 times on average.
        const int32_t times = equal ? Between(1, 3) : Between(0, 20);
        return {"TEXTOCCURS('" + word + "' IN Memo) " + (equal ? "= " : "> ") + std::to_string(times),
                [=](const Model& m) {
                  const int32_t found = Occurrences(m.memo, word);
                  return equal ? found == times : found > times;
                }};
      }
      case 17: {
        const std::string part = Pick(kWordPool);
        // A plain substring test, unlike the word searches: 'red' is also found inside "redder",
        // and stop words count like any other text.
        return {"Memo LIKE '%" + part + "%'",
                [=](const Model& m) { return m.memo && m.memo->find(part) != std::string::npos; }};
      }
      default: {
        const bool value = Chance(2);
        // A NULL flag equals neither TRUE nor FALSE, so the row is dropped for both literals.
        return {std::string("Flag = ") + (value ? "TRUE" : "FALSE"),
                [=](const Model& m) { return Compare(m.flag, "=", std::optional<bool>(value)); }};
      }
    }
  }

  // The words of a text, in capitals.
  static std::vector<std::string> Words(const std::optional<std::string>& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word inside the loop; without it that word would be lost.
    // Empty stretches between spaces give no word.
    for (const char c : text.value_or("") + " ") {
      if (c == ' ') {
        if (!word.empty()) words.push_back(Upper(word));
        word.clear();
      } else {
        word += c;
      }
    }
    return words;
  }

  // How often one word (or, ending in "*", a word it begins) occurs in the text.
  static int32_t Occurrences(const std::optional<std::string>& text, const std::string& search) {
    const std::string wanted = Upper(search);
    // The search must not be empty, since back() needs a character.
    const bool prefix = wanted.back() == '*';
    const std::string stem = prefix ? wanted.substr(0, wanted.size() - 1) : wanted;
    const std::vector<std::string> words = Words(text);
    return static_cast<int32_t>(std::count_if(
        words.begin(), words.end(), [&](const std::string& w) { return prefix ? w.rfind(stem, 0) == 0 : w == stem; }));
  }

  // Every search word that is not a stop word is a word of the text; a word ending in "*" begins
  // one of them (stop words included).
  static bool Contains(const std::optional<std::string>& text, const std::string& search) {
    static const std::set<std::string> kStop = {"THE", "AND"};
    const std::vector<std::string> words = Words(text);
    std::string wanted;
    for (const char c : search + " ") {
      if (c != ' ') {
        wanted += c;
        continue;
      }
      if (wanted.empty()) continue;
      const std::string upper = Upper(wanted);
      wanted.clear();
      if (upper.back() == '*') {
        const std::string prefix = upper.substr(0, upper.size() - 1);
        // 'th*' is met by a text holding "the", although the word "the" without the star sets no
        // condition at all.
        if (std::none_of(words.begin(), words.end(), [&](const std::string& w) { return w.rfind(prefix, 0) == 0; })) {
          return false;
        }
      } else if (!kStop.count(upper) && std::find(words.begin(), words.end(), upper) == words.end()) {
        return false;
      }
    }
    // A search made only of stop words arrives here for every text, even a NULL one: 'the and'
    // keeps all rows.
    return true;
  }

  // True in n - 1 of n draws, so a larger n makes it likelier: Chance(2) is an even choice and
  // Chance(6) fails one time in six. Zero would divide by zero.
  bool Chance(int32_t n) { return random_() % static_cast<uint32_t>(n) != 0; }
  int32_t Between(int32_t low, int32_t high) {
    // Both ends are included: Between(-3, 12) picks from 16 values. The high end must not be below
    // the low one, or the divisor becomes zero or wraps.
    return low + static_cast<int32_t>(random_() % static_cast<uint32_t>(high - low + 1));
  }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    // The list must not be empty. The result refers into it, so a caller passing a temporary list
    // has to copy the element in the same statement.
    return items[random_() % items.size()];
  }

  std::mt19937 random_;
};

TableDefinition DiffDefinition(int32_t locale, bool indexed) {
  TableDefinition definition;
  definition.Fields = {
      Field(kName, "Name", kFieldTypeString, 12),   Field(kAmount, "Amount", kFieldTypeInteger),
      Field(kPrice, "Price", kFieldTypeFloat),      Field(kDay, "Day", kFieldTypeDate),
      Field(kQty, "Qty", kFieldTypeSmallInt),       Field(kBig, "Big", kFieldTypeLargeInt),
      Field(kClock, "Clock", kFieldTypeTime),       Field(kFlag, "Flag", kFieldTypeBoolean),
      Field(kWords, "Words", kFieldTypeString, 40), Field(kMemo, "Memo", kFieldTypeBlob, 0, kSubtypeMemo)};
  definition.Header.locale_id = locale;
  definition.Header.index_page_size = 1'024;
  definition.Header.blob_block_size = 512;
  // Up to here both tables are alike; the indexes are the sole difference, so a difference in kept
  // records comes from the way the filter was answered.
  if (!indexed) return definition;
  // The mix covers ascending and descending keys, a compound key and one that ignores case. In a
  // descending index the keys for "Amount > 5" stand before the key 5, not after it.
  definition.Secondaries = {
      Index({.name = "ByName", .fields = {kName}}),
      Index({.name = "ByNameCase", .fields = {kName}, .case_insensitive = true}),
      Index({.name = "ByAmountDown", .fields = {kAmount}, .descending = {true}}),
      Index({.name = "ByAmountName", .fields = {kAmount, kName}}),
      Index({.name = "ByPrice", .fields = {kPrice}}),
      Index({.name = "ByDay", .fields = {kDay}}),
      Index({.name = "ByQty", .fields = {kQty}, .descending = {true}}),
      Index({.name = "ByBig", .fields = {kBig}}),
      Index({.name = "ByClock", .fields = {kClock}}),
  };
  IndexDescriptor text;
  text.SetFieldNumber(0, kWords);
  text.SetFieldNumber(1, kMemo);
  definition.TextIndexParams = text;
  return definition;
}

void SetField(LocalCursor& cursor, std::vector<uint8_t>& record, int16_t field, const void* value) {
  // The bytes are passed on without a type, so the pointer must lead to the field's own form: 16
  // bits for Qty and Flag, 64 for Big, a double for Price, zero-terminated text for strings.
  cursor.SetFieldData(field, record, static_cast<const uint8_t*>(value));
}

// Rows are appended in order to a new table, so row i becomes record i + 1 in both tables. The
// deletions below, the bitmaps and the expected IDs all rest on this. A field without a value is
// left as InitRecordBuffer set it.
void Fill(LocalCursor& cursor, const std::vector<Model>& rows) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  for (const Model& m : rows) {
    cursor.InitRecordBuffer(record);
    if (m.name) SetField(cursor, record, kName, m.name->c_str());
    if (m.amount) SetField(cursor, record, kAmount, &*m.amount);
    if (m.price) SetField(cursor, record, kPrice, &*m.price);
    if (m.day) SetField(cursor, record, kDay, &*m.day);
    if (m.qty) SetField(cursor, record, kQty, &*m.qty);
    if (m.big) SetField(cursor, record, kBig, &*m.big);
    if (m.clock) SetField(cursor, record, kClock, &*m.clock);
    if (m.flag) {
      const int16_t flag = *m.flag ? 1 : 0;
      SetField(cursor, record, kFlag, &flag);
    }
    if (m.words) SetField(cursor, record, kWords, m.words->c_str());
    if (m.memo) {
      // The memo is written through a BLOB opened on this record buffer before the append, and
      // freed only after it, so that the append still finds the open BLOB.
      cursor.Blobs().Open(kMemo, record, {.mode = BlobOpenMode::kReadWrite});
      cursor.Blobs().Put(kMemo, record, 0, std::span(reinterpret_cast<const uint8_t*>(m.memo->data()), m.memo->size()));
    }
    cursor.AppendRecord(record, {.resync = false});
    if (m.memo) cursor.Blobs().Free(kMemo, record);
  }
  // Every seventh record goes, in both tables alike.
  cursor.SetIndexName("");
  // Going from the last row down, a deletion cannot shift the numbers of rows still to be visited.
  for (int32_t n = static_cast<int32_t>(rows.size()); n >= 1; --n) {
    if (!rows[static_cast<size_t>(n - 1)].deleted) continue;
    ASSERT_TRUE(cursor.SetRecordNumber(n));
    cursor.GetCurrentRecord(record);
    cursor.DeleteRecord(record);
  }
}

// The RecordIDs of the records the cursor shows, sorted.
std::vector<int32_t> Shown(LocalCursor& cursor) {
  std::vector<int32_t> ids;
  for (const auto& record : cursor_testing::Records(cursor))
    ids.push_back(bytes::GetI32(record, record_layout::kRecordID));
  // The two cursors walk in different orders, so only sorted lists can be compared.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The record numbers of a bitmap (both tables hold the rows at the same numbers).
std::vector<int32_t> SetBits(const TRecordsBitmap& bitmap) {
  std::vector<int32_t> numbers;
  // The variable is both input and output: it carries the last number found into the next search.
  // It starts at 0, below the first record number.
  int32_t n = 0;
  while (bitmap.NextSetBit(n)) numbers.push_back(n);
  return numbers;
}

int32_t Rounds() {
  const char* rounds = std::getenv("KESTAL_FILTER_ROUNDS");
  // Text that is not a number reads as 0 and is raised to one round.
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 150;
}

class FilterDifferentialTest : public ::testing::TestWithParam<int32_t> {
 protected:
  FilterDifferentialTest() : fixture(dir.path()) {}
  // The directory must stay declared before the fixture: members are built in this order and
  // destroyed in reverse, so the fixture gets an existing path and is gone before the directory
  // is.
  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_P(FilterDifferentialTest, IndexPathEqualsRowByRowAndThePlainPredicate) {
  const int32_t locale = GetParam();
  const char* seed = std::getenv("KESTAL_FILTER_SEED");
  // Adding the locale gives each one its own tables and filters: by default the seeds are 1234 and
  // 1234 + 1033 = 2267.
  Generator generator((seed != nullptr ? static_cast<uint32_t>(std::atoi(seed)) : 1234u) +
                      static_cast<uint32_t>(locale));
  std::vector<Model> rows;
  for (int32_t i = 0; i < kDifferentialRows; ++i) {
    rows.push_back(generator.Row());
    // Rows 3, 10, up to 234 are marked, 34 of the 240. The mark is set here and not drawn, so it
    // takes nothing from the random stream.
    rows.back().deleted = i % 7 == 3;
  }
  std::vector<std::unique_ptr<LocalCursor>> cursors;
  // The indexed table comes first, which the references to cursors[0] and cursors[1] below depend
  // on.
  for (const bool indexed : {true, false}) {
    auto cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName(indexed ? "Indexed" : "Plain");
    cursor->SetOpenOptions({.exclusive = true});
    cursor->CreateTable({.definition = DiffDefinition(locale, indexed), .open_after = true});
    Fill(*cursor, rows);
    cursors.push_back(std::move(cursor));
  }
  LocalCursor& indexed = *cursors[0];
  LocalCursor& plain = *cursors[1];
  // A search on the memo is answered from the full-text index where the table has one.
  for (LocalCursor* cursor : {&indexed, &plain}) {
    FilterHandle memo = cursor->AddFilter("TEXTSEARCH('blue' IN Memo)");
    EXPECT_EQ(cursor->GetFilterState(memo).optimisation_level, cursor == &indexed ? 2 : 0);
    cursor->DropFilter(memo);
  }
  // One counter for each optimisation level from 0 to 2; the level serves directly as the index.
  std::vector<int32_t> levels(3, 0);
  const int32_t rounds = Rounds();
  for (int32_t round = 0; round < rounds; ++round) {
    const Predicate predicate = generator.Tree(3);
    SCOPED_TRACE(predicate.text);
    // The indexed table is read in an index order, the plain one in physical order.
    indexed.SetIndexName(round % 2 == 0 ? "ByName" : "ByAmountDown");
    plain.SetIndexName("");
    FilterHandle on_index = indexed.AddFilter(predicate.text);
    FilterHandle per_record = plain.AddFilter(predicate.text);
    // With no index to use, the plain table must evaluate each record; otherwise it would not be
    // an independent reference.
    EXPECT_EQ(plain.GetFilterState(per_record).optimisation_level, 0);
    ++levels[indexed.GetFilterState(on_index).optimisation_level];
    indexed.ActivateFilter(on_index);
    plain.ActivateFilter(per_record);
    // The bitmaps as built (navigation re-tests each record it reaches, which would hide a wrong bit).
    EXPECT_EQ(SetBits(indexed.FilterObject(on_index).bitmap), SetBits(plain.FilterObject(per_record).bitmap));
    const std::vector<int32_t> from_index = Shown(indexed);
    const std::vector<int32_t> from_records = Shown(plain);
    EXPECT_EQ(from_index, from_records);
    // The count under an active filter must agree with what navigation reaches.
    EXPECT_EQ(indexed.GetRecordCount(), static_cast<int32_t>(from_index.size()));
    // The model compares bytes, which matches the engine's order under locale 0 only. Under the
    // other locale the test checks just that both paths agree.
    if (locale == 0 && predicate.model) {
      std::vector<int32_t> expected;
      for (int32_t i = 0; i < kDifferentialRows; ++i) {
        if (!rows[static_cast<size_t>(i)].deleted && predicate.model(rows[static_cast<size_t>(i)]))
          expected.push_back(i + 1);
      }
      EXPECT_EQ(from_records, expected);
    }
    indexed.DropFilter(on_index);
    plain.DropFilter(per_record);
    // The loop stops at the first failing filter, so the report shows one filter's text and not a
    // series of follow-on failures.
    if (HasFailure()) break;
  }
  // The index path was taken, fully and partly.
  EXPECT_GT(levels[2], rounds / 10);
  // Without these lower limits the test could pass with both tables read record by record. The
  // default 150 rounds need more than 15 filters at level 2 and, by integer division, more than 7
  // at level 1.
  EXPECT_GT(levels[1], rounds / 20);
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterDifferentialTest, ::testing::Values(0, 0x0409));

}  // namespace
}  // namespace cairn
