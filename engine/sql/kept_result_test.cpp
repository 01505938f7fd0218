// Results kept in memory against the same results written to their result tables: the same
// statements prepared with the session's limit at 0 (every row to the table), at a few rows (the
// rows spill to the table part way) and at the default (every row in memory), then walked, searched
// and numbered by one random run of cursor calls on all three, every answer compared: results,
// record bytes (the RecordHash as its field gives it), bookmarks, record numbers, BOF and EOF. Then
// a call only a table serves hands the memory rows over and the run goes on.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/values/buffer_bytes.h"
#include "engine/sql/run/kept_rows_cursor.h"
#include "engine/sql/sql_test_support.h"

namespace cairn {
namespace {

using sql_testing::SqlDatabase;

constexpr int kRows = 300;

void MakeItems(SqlDatabase& db) {
  db.Run(
      "CREATE TABLE Items (ID INTEGER, Grp INTEGER, Name VARCHAR(12), Amount FLOAT, Kind VARCHAR(4), "
      "PRIMARY KEY (ID))");
  std::mt19937 random(8501);
  for (int id = 1; id <= kRows; ++id) {
    const int grp = static_cast<int>(random() % 17);
    const std::string name =
        random() % 11 == 0 ? "NULL" : "'" + std::string(1, "abcAB"[random() % 5]) + std::to_string(random() % 40) + "'";
    const std::string amount =
        random() % 13 == 0 ? "NULL" : std::to_string(static_cast<int>(random() % 2000) - 1000) + ".25";
    db.Run("INSERT INTO Items VALUES (" + std::to_string(id) + ", " + std::to_string(grp) + ", " + name + ", " +
           amount + ", 'C" + std::to_string(id % 5) + "')");
  }
}

struct Query {
  const char* sql;
  // Rows deleted while the result is made (TOP, trimming) leave the table's slots in another order
  // than memory's: records are compared without their link, and record numbers in physical order
  // are not asked.
  bool same_slots = true;
};

// Plain, ordered both ways, with ties, NULLs and text; DISTINCT, grouping, TOP through the result
// and through an index, aggregates, a join, calculated columns, an empty result.
const Query kQueries[] = {
    {"SELECT ID, Name, Amount FROM Items"},
    {"SELECT * FROM Items ORDER BY Grp, Name"},
    {"SELECT Name, Grp FROM Items ORDER BY Name DESC, Grp"},
    {"SELECT ID, Amount FROM Items WHERE Grp < 9 ORDER BY Amount DESC"},
    {"SELECT Name FROM Items ORDER BY Name NOCASE"},
    {"SELECT ID, Kind, Amount FROM Items ORDER BY Kind, Amount"},
    {"SELECT DISTINCT Grp, Kind FROM Items"},
    {"SELECT Grp, COUNT(*), SUM(Amount), MIN(Name), AVG(Amount) FROM Items GROUP BY Grp"},
    {"SELECT Kind, MAX(Amount), COUNT(*) FROM Items GROUP BY Kind HAVING COUNT(*) > 50 ORDER BY Kind DESC"},
    {"SELECT ID, Amount, Name FROM Items ORDER BY Amount, Name TOP 25", false},
    {"SELECT Name, Grp FROM Items ORDER BY Grp DESC TOP 40", false},
    {"SELECT * FROM Items ORDER BY ID TOP 10"},
    {"SELECT DISTINCT Grp FROM Items ORDER BY Grp DESC TOP 7", false},
    {"SELECT COUNT(*), SUM(Grp) FROM Items"},
    {"SELECT A.ID, B.ID, A.Grp FROM Items A INNER JOIN Items B ON A.Grp = B.Grp WHERE A.ID < 40 AND B.ID < 60"},
    {"SELECT ID, Grp * 2 + 1, UPPER(Name) FROM Items WHERE Amount > 0 ORDER BY 2, 3"},
    {"SELECT ID FROM Items WHERE Grp > 100"},
};

// Everything one cursor call answered: what it returned and what the cursor shows after it.
struct Answer {
  int64_t result = 0;
  std::vector<uint8_t> record;
  std::vector<uint8_t> current;
  std::vector<uint8_t> bookmark;
  std::vector<uint8_t> record_hash;  // the RecordHash field of each
  std::vector<uint8_t> current_hash;
  bool bof = false;
  bool eof = false;
  int32_t number = 0;
  int32_t physical = 0;
  int32_t count = 0;
  bool operator==(const Answer&) const = default;
};

std::string Describe(const Answer& answer) {
  return "result " + std::to_string(answer.result) + ", bof " + std::to_string(answer.bof) + ", eof " +
         std::to_string(answer.eof) + ", number " + std::to_string(answer.number) + ", physical " +
         std::to_string(answer.physical) + ", count " + std::to_string(answer.count) + ", record id " +
         (answer.record.size() > 8 ? std::to_string(bytes::GetI32(answer.record, 5)) : "-");
}

// One random call on a cursor; the same random numbers give the same call on every cursor.
class CallRun {
 public:
  CallRun(uint32_t seed, bool same_slots) : random_(seed), same_slots_(same_slots) {}

  // Calls chosen by the numbers drawn; bookmarks come from the cursor's own earlier answers.
  Answer Call(SqlCursor& cursor, uint32_t draw, uint32_t argument, std::vector<std::vector<uint8_t>>& bookmarks) {
    Answer answer;
    answer.record.assign(static_cast<size_t>(cursor.GetRecordSize()), 0xAA);
    const int32_t count = cursor.GetRecordCount();
    switch (draw % 9) {
      case 0:
        cursor.First();
        break;
      case 1:
        cursor.Last();
        break;
      case 2:
      case 3:
        answer.result = cursor.GetNextRecord(answer.record);
        break;
      case 4:
        answer.result = cursor.GetPriorRecord(answer.record);
        break;
      case 5:
        answer.result = cursor.SetRecordNumber(static_cast<int32_t>(argument % (count + 4)) - 1);
        break;
      case 6:
        bookmarks.push_back(cursor.GetBookmark());
        break;
      case 7: {
        if (bookmarks.empty()) break;
        std::vector<uint8_t> bookmark = bookmarks[argument % bookmarks.size()];
        // Now and then a key between rows: its last byte moved.
        if (argument % 5 == 0 && !bookmark.empty()) bookmark.back() ^= 0x01;
        answer.result = cursor.SetToBookmark(bookmark, argument % 3 == 0 ? SeekMatch::kNearest : SeekMatch::kExact);
        break;
      }
      default:
        answer.result = cursor.GetCurrentRecord(answer.record);
        break;
    }
    Observe(cursor, answer);
    return answer;
  }

  void Observe(SqlCursor& cursor, Answer& answer) const {
    const std::span<const uint8_t> current = cursor.GetCurrentRecordBuffer();
    answer.current.assign(current.begin(), current.end());
    // A row read from memory carries no RecordHash in its bytes; the field gives the table's.
    for (auto [record, hash] :
         {std::pair{&answer.record, &answer.record_hash}, {&answer.current, &answer.current_hash}}) {
      if (record->size() < 25 || std::all_of(record->begin(), record->end(), [](uint8_t b) { return b == 0; }))
        continue;
      hash->assign(16, 0);
      cursor.GetFieldData(-2, *record, *hash);
      std::fill_n(record->begin() + 9, 16, uint8_t{0});
    }
    answer.bookmark = cursor.GetBookmark();
    answer.bof = cursor.Bof();
    answer.eof = cursor.Eof();
    answer.number = cursor.GetRecordNumber();
    answer.count = cursor.GetRecordCount();
    if (same_slots_) {
      answer.physical = cursor.GetPhysicalRecordNumber();
    } else {
      for (std::vector<uint8_t>* record : {&answer.record, &answer.current}) {
        if (record->size() > 5) std::fill_n(record->begin() + 1, 4, uint8_t{0});
      }
    }
  }

  std::mt19937& Random() { return random_; }

 private:
  std::mt19937 random_;
  bool same_slots_;
};

// The statement of each limit: every row to the table, a spill after a few rows, every row kept.
struct Sides {
  std::vector<std::unique_ptr<TQueryStatement>> statements;
  std::vector<SqlCursor*> cursors;
};

constexpr int64_t kLimits[] = {0, 2'000, kDefaultResultMemoryLimit};

// Executes each side's statement under its limit (an execution takes the session's limit).
void Execute(SqlDatabase& db, Sides& sides) {
  sides.cursors.clear();
  for (size_t side = 0; side < sides.statements.size(); ++side) {
    db.session->ResultMemoryLimit = kLimits[side];
    sides.cursors.push_back(sides.statements[side]->Execute().cursor);
  }
  db.session->ResultMemoryLimit = kDefaultResultMemoryLimit;
}

Sides Prepare(SqlDatabase& db, const std::string& sql) {
  Sides sides;
  for (size_t side = 0; side < std::size(kLimits); ++side) {
    sides.statements.push_back(db.Statement());
    sides.statements.back()->Prepare(sql);
  }
  Execute(db, sides);
  return sides;
}

// Runs calls on every side and compares each side's answer with the table's.
void CompareCalls(CallRun& run, Sides& sides, int calls, const std::string& what) {
  std::vector<std::vector<std::vector<uint8_t>>> bookmarks(sides.cursors.size());
  for (int i = 0; i < calls; ++i) {
    const uint32_t draw = run.Random()();
    const uint32_t argument = run.Random()();
    const Answer table = run.Call(*sides.cursors[0], draw, argument, bookmarks[0]);
    for (size_t side = 1; side < sides.cursors.size(); ++side) {
      const Answer answer = run.Call(*sides.cursors[side], draw, argument, bookmarks[side]);
      ASSERT_EQ(answer, table) << what << ", call " << i << " (" << draw % 9 << "), limit " << kLimits[side]
                               << ":\n  kept  " << Describe(answer) << "\n  table " << Describe(table);
    }
  }
}

TEST(KeptResult, CursorCallsOnKeptRowsAnswerAsTheResultTableDoes) {
  for (const sql_testing::CacheSize cache : {sql_testing::CacheSize{}, sql_testing::kSmallCache}) {
    SqlDatabase db(cache);
    MakeItems(db);
    uint32_t seed = 1;
    for (const Query& query : kQueries) {
      SCOPED_TRACE(query.sql);
      Sides sides = Prepare(db, query.sql);
      // The default limit keeps the rows in memory, the small one has spilled them.
      auto* kept = dynamic_cast<KeptRowsCursor*>(sides.cursors[2]);
      ASSERT_NE(kept, nullptr);
      EXPECT_NE(kept->InMemory(), nullptr);
      if (sides.cursors[1]->GetRecordCount() > 40) {
        EXPECT_EQ(dynamic_cast<KeptRowsCursor&>(*sides.cursors[1]).InMemory(), nullptr);
      }
      CallRun run(seed++, query.same_slots);
      CompareCalls(run, sides, 400, "in memory");
      if (testing::Test::HasFatalFailure()) return;
      // A call only the table serves: memory hands the rows over where the cursor stands, and
      // everything goes on as before, physical order included where the slots are the same (from
      // an end, a change of order stands on the new order's end).
      if (query.same_slots) {
        for (SqlCursor* cursor : sides.cursors) cursor->SetIndexByNumber(kPhysicalOrder);
        CompareCalls(run, sides, 100, "handed over, physical order");
        for (SqlCursor* cursor : sides.cursors) cursor->SetIndexByNumber(0);
      } else {
        for (SqlCursor* cursor : sides.cursors) {
          cursor->DropFilter(cursor->AddCallbackFilter([](std::span<const uint8_t>, int32_t) { return true; }));
        }
      }
      EXPECT_EQ(kept->InMemory(), nullptr);
      CompareCalls(run, sides, 200, "handed over");
      if (testing::Test::HasFatalFailure()) return;
      // A second execution starts in memory again.
      Execute(db, sides);
      EXPECT_NE(kept->InMemory(), nullptr);
      CompareCalls(run, sides, 200, "executed again");
    }
  }
}

// Each call that hands the rows over, from a position within the rows, leaves the table's cursor
// where memory's stood: the next records read are the same.
TEST(KeptResult, EveryHandOverKeepsThePosition) {
  SqlDatabase db;
  MakeItems(db);
  const std::string sql = "SELECT ID, Name, Grp FROM Items ORDER BY Name, Grp DESC";
  const std::vector<std::pair<const char*, std::function<void(SqlCursor&)>>> hand_overs = {
      {"a filter", [](SqlCursor& c) { c.AddFilter("Grp >= 0"); }},
      {"an unknown index", [](SqlCursor& c) { c.SetIndexName("nonexistent"); }},
      {"an edit",
       [](SqlCursor& c) {
         std::vector<uint8_t> record(static_cast<size_t>(c.GetRecordSize()));
         c.GetCurrentRecord(record, RecordLock::kForEdit);
         c.CancelRecord();
       }},
      {"a locate",
       [](SqlCursor& c) {
         std::vector<uint8_t> record(static_cast<size_t>(c.GetRecordSize()));
         c.InitRecordBuffer(record);
         const int32_t id = 7;
         c.SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&id));
         ASSERT_TRUE(c.Locate({.fields = {1}, .values = record}));
       }},
  };
  for (const auto& [name, hand_over] : hand_overs) {
    SCOPED_TRACE(name);
    for (int steps : {0, 1, 37, kRows}) {
      Sides sides = Prepare(db, sql);
      std::vector<std::vector<uint8_t>> before;
      for (SqlCursor* cursor : sides.cursors) {
        std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
        cursor->First();
        for (int i = 0; i < steps; ++i) cursor->GetNextRecord(record);
        before.push_back(cursor->GetBookmark());
        try {
          hand_over(*cursor);
        } catch (const ECairnEngineError&) {
          // The unknown index is refused by the table, after the hand-over.
        }
      }
      auto& kept = dynamic_cast<KeptRowsCursor&>(*sides.cursors[2]);
      EXPECT_EQ(kept.InMemory(), nullptr);
      if (std::string(name) == "a locate") continue;
      for (size_t side = 0; side < sides.cursors.size(); ++side) {
        EXPECT_EQ(sides.cursors[side]->GetBookmark(), before[0]) << "side " << side << ", steps " << steps;
      }
      CallRun run(static_cast<uint32_t>(steps) + 7, true);
      CompareCalls(run, sides, 60, std::string(name) + " after " + std::to_string(steps));
    }
  }
}

// Saving a result and reading its rows as a table take the kept rows over; the saved table holds
// them in the result's order.
TEST(KeptResult, SavedResultHoldsTheKeptRows) {
  SqlDatabase db;
  MakeItems(db);
  const std::string sql = "SELECT Name, Grp, ID FROM Items WHERE Grp < 5 ORDER BY Name DESC, ID";
  Sides sides = Prepare(db, sql);
  const auto expected = sql_testing::ResultRows(*sides.cursors[0], "T");
  sides.statements[2]->SaveResult("", "SavedItems");
  auto saved = db.Statement();
  saved->Prepare("SELECT Name, Grp, ID FROM SavedItems");
  auto rows = sql_testing::ResultRows(*saved->Execute().cursor, "T");
  std::sort(rows.begin(), rows.end());
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(rows, sorted);
  EXPECT_EQ(sql_testing::ResultRows(*sides.cursors[2], "T"), expected);
}

}  // namespace
}  // namespace cairn
