// Execution of a prepared SELECT: the frame with the plan header and footer, the live and canned
// results, the candidate-row walk, the generators of plain, DISTINCT, grouped and one-group
// results, TOP and the row limit, the set operations and the sub-query test.
//
// Grouping and DISTINCT keep their groups (and the keys of the rows already written) in memory
// while the rows are generated, and write each result row once; the result table's primary index
// then gives the rows their order. Aggregates start empty and take no NULL input: COUNT of no
// values is 0, SUM, MIN, MAX, AVG, STDDEV and LIST of no values are NULL. The row limit counts result
// rows, never the rows an aggregate reads.
#include "engine/sql/run/select_executor.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/bcd.h"
#include "engine/core/values/field_conversion.h"
#include "engine/cursor/interface/cursor_read_run.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/expr/operator_eval.h"
#include "engine/sql/bind/record_values.h"
#include "engine/sql/plan/execution_plan.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

namespace {

// Decides, once the BCD case has been taken out, whether a total is kept in the integer sum or the
// float sum. Accumulate, Finish and RunningSums all ask it, so a type added here moves in all
// three at once.
bool IsIntegerType(uint8_t type) {
  return type == kFieldTypeSmallInt || type == kFieldTypeInteger || type == kFieldTypeWord ||
         type == kFieldTypeLargeInt || type == kFieldTypeBoolean || type == kFieldTypeDate || type == kFieldTypeTime;
}

// Gives a number in ten-thousandths: the integer 3 becomes 30000 and the float 2.5 becomes 25000.
// BCD sums are kept in this unit so that they add up as plain 64-bit integers.
Currency CurrencyOf(const TExpToken& token) {
  if (token.DataType == kFieldTypeBcd) {
    TBcd bcd{};
    // The copy is bounded by the token's own buffer. Where that is shorter than a TBcd, the rest
    // stays zero from the initialisation.
    std::memcpy(&bcd, token.Value(), std::min<size_t>(sizeof(bcd), static_cast<size_t>(token.BufferSize())));
    return BCDToCurrency(bcd);
  }
  if (token.DataType == kFieldTypeFloat) return static_cast<Currency>(std::llround(token.ReadValue<double>() * 10000));
  return IntegerValueOf(token) * 10000;
}

// A BCD goes through CurrencyOf and is divided back, so it reaches the float total with four
// decimals at most. Types not named in the switch are read as integers.
double FloatOf(const TExpToken& token) {
  switch (token.DataType) {
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      return token.ReadValue<double>();
    case kFieldTypeBcd:
      return static_cast<double>(CurrencyOf(token)) / 10000.0;
    default:
      return static_cast<double>(IntegerValueOf(token));
  }
}

// Takes the value in ten-thousandths, as CurrencyOf gives it, and writes it with the decimals of
// the target field. The byte at the field's offset is the null byte: 1 means that a value follows.
void StoreCurrency(std::span<uint8_t> record, const FieldDescriptor& field, Currency value) {
  TBcd bcd{};
  CurrencyToBCD(field.PhysicalDecimals(), bcd, value);
  record[field.Offset()] = 1;
  std::memcpy(record.data() + field.Offset() + 1, &bcd, std::min<size_t>(sizeof(bcd), field.FieldSize()));
}

// Rounds half away from zero.
int64_t DivideRounded(int64_t sum, int64_t count) {
  // The division truncates toward zero, so half the count is added on the side of the sum's sign:
  // 7 over 2 gives (7 + 1) / 2 = 4, and -7 over 2 gives (-7 - 1) / 2 = -4. The count must not be
  // 0; Finish stores NULL before it gets here with an empty group.
  const int64_t half = count / 2;
  return sum >= 0 ? (sum + half) / count : (sum - half) / count;
}

}  // namespace

std::string_view SetOperationText(uint8_t operation) {
  switch (operation) {
    case kSetOperationUnion:
      return "UNION";
    case kSetOperationUnionAll:
      return "UNION ALL";
    case kSetOperationIntersect:
      return "INTERSECT";
    case kSetOperationIntersectAll:
      return "INTERSECT ALL";
    case kSetOperationExcept:
      return "EXCEPT";
    case kSetOperationExceptAll:
      return "EXCEPT ALL";
    default:
      return "";
  }
}

// Takes one of three routes: a live result on the first table's own cursor, the single identity
// row, or a canned result filled by one generator and then merged with the set operation partners.
// The return value is that of the generator; the first two routes give true.
bool SelectExecutor::Run() {
  result_ = run_.Canned();
  // What the previous execution left on the cursors goes before anything goes on anew.
  run_.ReleaseLiveAccess();
  if (q_.LiveResult()) {
    // The first table's cursor is the result: its order and filters stay until the next execution.
    const ReadRun read_run(q_.Tables());
    BoundTable& table = *q_.Tables().front();
    run_.HoldLiveAccess(ApplyTableAccess(table, plan_.AccessOfTable(table), q_.JoinOptimizeCosts(), plan_.order_index));
    SqlCursor& cursor = *table.Cursor;
    cursor.First();
    run_.SetRowsAffected(cursor.GetRecordCount());
    return true;
  }
  // Must come before any row is generated: it restarts the row walk and replaces the IN test,
  // which may still hold a filter on the result cursor from the execution before.
  Reset();
  const ReadRun read_run(q_.Tables());
  if (q_.Parsed().SelectIdentity) {
    GenerateIdentity();
    run_.SetRowsAffected(Result().GetRecordCount());
    return true;
  }
  SqlCursor& result = Result();
  kept_ = run_.Kept();
  // The result table serves every execution of the query, so the rows of the previous one have to
  // go first, either from the rows kept in memory or from the table.
  if (kept_ != nullptr) {
    kept_->Restart(context_.Session().ResultMemoryLimit);
  } else {
    result.EmptyTable();
  }
  result.SetIndexByNumber(0);
  bool done = true;
  ResultTableBatch batch(*result_);
  // Rows kept in memory need no transaction until they spill.
  if (kept_ == nullptr) batch.Start();
  // AppendRow and Spill reach the batch through this pointer. It points to a local object, so it
  // is cleared again below, before that object goes.
  batch_ = &batch;
  const QueryShape& shape = q_.Shape();
  if (shape.all_aggregates) {
    done = GenerateOneGroup();
  } else if (shape.grouped) {
    done = GenerateGroups();
  } else if (shape.distinct) {
    done = GenerateDistinct();
  } else {
    done = GeneratePlain();
  }
  // The merge empties and rewrites the result, so it runs before the batch is finished and its
  // rows are committed with the rest.
  MergePartners();
  batch.Finish();
  batch_ = nullptr;
  result.SetIndexByNumber(0);
  result.First();
  if (kept_ != nullptr) kept_->Finish();
  run_.SetRowsAffected(run_.ResultCursor()->GetRecordCount());
  return done;
}

namespace {

// -0.0 equals 0.0, but their index keys differ: DISTINCT, GROUP BY and ORDER BY would part them.
void ClearNegativeZero(std::vector<uint8_t>& row, const FieldDescriptor& target) {
  if (target.Type() != kFieldTypeFloat || row[target.Offset()] == 0) return;
  double value = 0;
  // The value is copied out and back with memcpy because a field may lie at any offset of the
  // record, aligned for a double or not.
  std::memcpy(&value, row.data() + target.Offset() + 1, sizeof(value));
  // The comparison holds for both zeros, so storing 0.0 clears the sign bit of a negative zero and
  // leaves a positive one as it was.
  if (value == 0.0) {
    value = 0.0;
    std::memcpy(row.data() + target.Offset() + 1, &value, sizeof(value));
  }
}

}  // namespace

namespace {

// The IN test of a sub-query: a filter on its result table, "first column = the tested value",
// whose value each test replaces. The filter is made at the first test and dropped with the test.
class InSubQueryTest final : public ExpSubQuery {
 public:
  InSubQueryTest(PreparedQuery& query, SqlCursor& result) : q_(query), result_(result) {}
  ~InSubQueryTest() override = default;
  InSubQueryTest(const InSubQueryTest&) = delete;
  InSubQueryTest& operator=(const InSubQueryTest&) = delete;

  // Answers with the number of result rows whose first column equals the tested value, so 0 means
  // "not in". A NULL equals nothing and returns before the filter is touched.
  int32_t ExecuteSubQuery(TExpToken& in_token) override {
    const TExpToken& tested = RequiredArgument(in_token, 0);
    if (tested.IsNull) return 0;
    if (!access_) {
      access_.emplace(result_);
      // The filter is made inactive, with the first tested value as its constant. Later tests
      // change only that constant and never build a second filter.
      filter_ = access_->AddFilter(InTestFilter(q_, tested), /*estimate=*/true, /*activate=*/false);
      // The copy the cursor keeps is taken before it plans the filter: its right side is the value.
      value_ = result_.FilterSource(filter_)->Right.get();
    }
    // The constant keeps its own text across the assignment, whatever text the tested value
    // brings. The buffer is grown first and never shrunk, so a short value after a long one needs
    // no new size.
    const std::string text = value_->Text;
    value_->SetBufferSize(std::max(value_->BufferSize(), tested.BufferSize()));
    value_->AssignValue(tested);
    value_->Text = text;
    // The filter is updated before its first activation, so that it never becomes active with a
    // constant other than the value under test. After that it stays active and the update alone is
    // enough.
    result_.UpdateFilter(filter_);
    if (!active_) {
      result_.ActivateFilter(filter_);
      active_ = true;
    }
    return result_.GetRecordCount();
  }

 private:
  PreparedQuery& q_;
  SqlCursor& result_;
  std::optional<CursorAccess> access_;
  FilterHandle filter_{};
  bool active_ = false;
  TExpToken* value_ = nullptr;  // the constant of the filter
};

// Reads the columns of a result row (HAVING, expressions over aggregates); the other columns from
// the query's tables.
class ResultRowReader final : public ExpColumnReader {
 public:
  ResultRowReader(PreparedQuery& query, CannedResult& result) : q_(query), result_(result) {}
  void ReadColumn(ExpObject* owner, const uint8_t* row, TExpToken& column) override {
    // The address of ResultRowSource() serves as a marker: a column carrying it is numbered by
    // result column, and its value lies in the row passed in. Columns with another source go to
    // the query's own reader.
    if (column.Source != &ResultRowSource()) {
      q_.ReadColumn(owner, row, column);
      return;
    }
    SqlCursor& cursor = *result_.cursor;
    const FieldDescriptor* field = &result_.Field(column.FieldNumber);
    auto* record = const_cast<uint8_t*>(row);
    ReadFieldIntoToken(cursor, std::span<uint8_t>(record, cursor.GetRecordSize()), column.FieldNumber, field, column);
  }

 private:
  PreparedQuery& q_;
  CannedResult& result_;
};

}  // namespace

void SelectExecutor::Reset() {
  rows_.Reset();
  // The old test is destroyed before the new one is built, so two tests never hold filters on the
  // same cursor. Without a result table there is nothing to test against and none is set.
  run_.SetInTest(nullptr);
  if (result_ != nullptr) run_.SetInTest(std::make_unique<InSubQueryTest>(q_, *result_->cursor));
}

// Evaluates an expression against a result row instead of the tables' current records and leaves
// the value in the tree itself. The aggregates it refers to must already be stored in the row,
// which is why Finish calls it last and HAVING is tested after Finish.
void SelectExecutor::EvaluateOnRow(TExpToken& tree, const std::vector<uint8_t>& row) {
  ResultRowReader reader(q_, *result_);
  ExpEvalContext context = q_.EvalContext(row.data());
  context.Reader = &reader;
  EvaluateExpression(tree, context);
}

void SelectExecutor::BuildRow(std::vector<uint8_t>& row) {
  // Starting from zeros makes each field NULL and the RecordID 0 until something is written.
  // Aggregates and the expressions over them are skipped here and filled in by Finish.
  row.assign(static_cast<size_t>(Result().GetRecordSize()), 0);
  SqlCursor& result = Result();
  for (const auto& field : q_.Fields()) {
    if (field->Aggregate != kAggregateNone || field->ContainsAggregates) continue;
    const FieldDescriptor& target = ResultField(field->Column);
    // A plain column takes the bytes of its source field without conversion, which works because
    // the result field was created from the source's descriptor. Anything else is evaluated as an
    // expression.
    const bool plain = field->Source != nullptr && field->SourceField > 0 && !field->IsExpression;
    if (plain) {
      SqlCursor& cursor = *field->Source->Cursor;
      const FieldDescriptor& source = *cursor.Fields().At(field->SourceField);
      const std::vector<uint8_t>& record = field->Source->Record;
      if (record[source.Offset()] == 0) {
        SetFieldNull(row, target);
      } else if (source.Type() == kFieldTypeBlob) {
        // A BLOB field holds only a reference into its own table's storage, so the value is read
        // there and written anew to the result table; copying the field's bytes would not carry
        // the value over.
        std::vector<uint8_t> value = ReadBlobValue(cursor, field->Source->Record, field->SourceField);
        WriteBlobValue(result, row, static_cast<int16_t>(field->Column), value);
      } else {
        row[target.Offset()] = 1;
        std::memcpy(row.data() + target.Offset() + 1, record.data() + source.Offset() + 1,
                    std::min(source.FieldSize(), target.FieldSize()));
        ClearNegativeZero(row, target);
      }
      continue;
    }
    if (!field->Expression) continue;
    TExpToken& value = *field->Expression;
    EvaluateExpression(value, q_.EvalContext());
    if (target.Type() == kFieldTypeBlob && !value.IsNull) {
      // The terminating zero of a text is not part of the BLOB: a memo value "abc" with a data
      // size of 4 is stored as 3 bytes. For a string the size is cut again at the first zero,
      // since its buffer can be longer than its text.
      size_t size = static_cast<size_t>(std::max(value.DataSize, 0));
      if ((value.SubType == kSubtypeMemo || value.DataType == kFieldTypeString) && size > 0 &&
          value.Value()[size - 1] == 0) {
        --size;
      }
      if (value.DataType == kFieldTypeString) size = strnlen(reinterpret_cast<const char*>(value.Value()), size);
      WriteBlobValue(result, row, static_cast<int16_t>(field->Column), std::span<const uint8_t>(value.Value(), size));
    } else {
      StoreTokenValue(row, target, value);
      ClearNegativeZero(row, target);
    }
  }
}

// Null means that rows go to the result table. It is asked anew at each use instead of being
// remembered, because a Spill can happen between two rows.
KeptRows* SelectExecutor::InMemory() const { return kept_ != nullptr ? kept_->InMemory() : nullptr; }

// Needs both the kept rows and a current batch, so it may be called only while a generator or the
// merge runs inside Run.
void SelectExecutor::Spill() { kept_->Spill(*batch_); }

void SelectExecutor::AppendRow(std::vector<uint8_t>& row) {
  if (KeptRows* kept = InMemory()) {
    // A false answer means that the row was not taken. The kept rows are then spilled and this row
    // follows them into the table below, so it is neither lost nor written twice.
    if (kept->Add(row, Result().Flags().KeepRecordIDs)) {
      ++written_;
      return;
    }
    Spill();
  }
  Result().AppendRecord(row, {.resync = false});
  // The BLOBs opened for the row are released at once; otherwise they would pile up on the cursor
  // over a long result.
  if (q_.Shape().has_blob) Result().Blobs().FreeAll(BlobsToFree::kFreeOnRelease);
  ++written_;
  // There is no batch while the identity row is written, since Run returns from that route before
  // it makes one.
  if (batch_ != nullptr) batch_->Appended();
}

// Gives the number of rows after which a walk may stop. The session's maximum holds for the
// outermost query only, and a negative one means no limit. With TOP 10 and a maximum of 4 the
// limit is 4.
int64_t SelectExecutor::RowLimit() const {
  int64_t limit = std::numeric_limits<int64_t>::max();
  if (context_.MaxRowCount >= 0 && q_.Parent() == nullptr) limit = context_.MaxRowCount;
  const int32_t top = q_.Parsed().TopCount;
  // TOP may end the walk early only when rows arrive in the order of the result. Groups, DISTINCT,
  // HAVING, partners, or an ORDER BY that no index delivers need rows beyond the first n, so there
  // TOP is applied later by KeepTopRows or TrimTo.
  if (top < 0 || !q_.Partners().empty() || q_.Having() || q_.Shape().grouped || q_.Shape().distinct) return limit;
  if (!q_.OrderBy().empty() && q_.Shape().order_by_index < 0) return limit;
  return std::min<int64_t>(limit, top);
}

// Deletes from the end of the primary order until n rows are left, so the rows that sort first
// stay. With n = 0 the result becomes empty.
void SelectExecutor::TrimTo(int32_t n) {
  if (KeptRows* kept = InMemory()) return kept->TrimTo(n);
  SqlCursor& result = Result();
  std::vector<uint8_t> row(static_cast<size_t>(result.GetRecordSize()));
  result.SetIndexByNumber(0);
  while (result.GetRecordCount() > n) {
    result.Last();
    // Leaves the loop when the last row cannot be read; the count would not fall any more and the
    // loop would not end.
    if (result.GetPriorRecord(row) != 0) break;
    result.DeleteRecord(row);
  }
}

// Keeps the n rows that sort first without writing the others. With n = 3 and 10, 20, 30 kept in
// ascending order, 40 is dropped unwritten, while 25 is appended and 30 deleted.
void SelectExecutor::KeepTopRows(std::vector<uint8_t>& row, int32_t n) {
  if (KeptRows* kept = InMemory()) {
    if (kept->AddTop(row, n)) {
      written_ = kept->Count();
      return;
    }
    Spill();
  }
  SqlCursor& result = Result();
  if (written_ < n) {
    AppendRow(row);
    // The key of the last kept row is remembered between calls, because most rows only need
    // comparing with it. It is cleared whenever the kept rows change and read again at the next
    // comparison.
    last_key_.clear();
    return;
  }
  const auto key_size = static_cast<size_t>(result.GetKeySize());
  std::vector<uint8_t>& key = top_key_;
  key.resize(key_size);
  // RecordID is the last part of the primary key, and the new row has none yet. The largest
  // possible one makes it sort after kept rows with equal ORDER BY values, so on a tie the earlier
  // row stays.
  const int32_t id = std::numeric_limits<int32_t>::max();
  std::memcpy(row.data() + record_layout::kRecordID, &id, 4);
  result.BuildKey(row, key.data());
  std::vector<uint8_t>& last = top_row_;
  last.resize(static_cast<size_t>(result.GetRecordSize()));
  if (last_key_.empty()) {
    result.Last();
    // With TOP 0 no row is ever kept, so there is no last row to read and the new one is dropped
    // here.
    if (result.GetPriorRecord(last) != 0) return;
    last_key_.resize(key_size);
    result.BuildKey(last, last_key_.data());
  }
  if (result.CompareBookmarks(key, last_key_) >= 0) return;
  // The largest RecordID was only for the comparison and must not be stored, so it goes back to 0
  // before the row is appended.
  std::memset(row.data() + record_layout::kRecordID, 0, 4);
  AppendRow(row);
  result.Last();
  if (result.GetPriorRecord(last) == 0) result.DeleteRecord(last);
  // AppendRow has counted the new row and one was deleted for it, so the count returns to n.
  --written_;
  last_key_.clear();
}

// Finds out whether the first ORDER BY column can be compared straight from the source record,
// before a result row is built. That takes a plain column of an integer key type, the same type on
// both sides; otherwise there is no weighing and each row goes through KeepTopRows.
std::optional<SelectExecutor::TopWeighing> SelectExecutor::TopWeighingField() const {
  if (q_.OrderBy().empty()) return std::nullopt;
  const int32_t column = q_.OrderBy().front().Column;
  for (const auto& field : q_.Fields()) {
    if (field->Column != column) continue;
    if (field->Source == nullptr || field->SourceField <= 0 || field->IsExpression ||
        field->Aggregate != kAggregateNone || field->ContainsAggregates) {
      return std::nullopt;
    }
    const FieldDescriptor& source = *field->Source->Cursor->Fields().At(field->SourceField);
    const FieldDescriptor& target = ResultField(column);
    if (!IsKeyIntegerType(source.Type()) || source.Type() != target.Type()) return std::nullopt;
    // The pointer is to the table's record vector, not to its bytes, so the weighing sees each new
    // row that the walk reads into it.
    return TopWeighing{.record = &field->Source->Record,
                       .source = &source,
                       .kept = &target,
                       .descending = q_.OrderBy().front().Descending};
  }
  return std::nullopt;
}

// Gives the first ORDER BY value of the last kept row. There is no bound while fewer than n rows
// are kept, for TOP 0, or once the rows have spilled to the table.
std::optional<int64_t> SelectExecutor::TopBound(const TopWeighing& weighing, int32_t n) const {
  const KeptRows* kept = InMemory();
  if (kept == nullptr || kept->Count() < n || n == 0) return std::nullopt;
  const std::span<const uint8_t> last = kept->LastOfTop();
  // Where it is NULL the whole key decides.
  if (FieldIsNull(last, *weighing.kept)) return std::nullopt;
  return LoadInteger(last, *weighing.kept);
}

bool SelectExecutor::TopWeighing::Past(int64_t bound) const {
  // Where the row's value is NULL the whole key decides.
  if (FieldIsNull(*record, *source)) return false;
  const int64_t mine = LoadInteger(*record, *source);
  // Equal values are not past the bound, because the later ORDER BY columns may still put the row
  // ahead. With a bound of 50 in ascending order 51 is past and 50 is not; in descending order 49
  // is past.
  return descending ? mine < bound : mine > bound;
}

// Two rows with the same key count as duplicates for DISTINCT and the set operations. Hidden
// fields are left out, so rows that differ only there are the same. The record must be in this
// query's own result layout.
std::string SelectExecutor::RowKey(std::span<const uint8_t> record) const {
  std::string key;
  for (const auto& field : q_.Fields()) {
    if (!field->Hidden) AppendFieldKey(key, record, ResultField(field->Column));
  }
  return key;
}

// Reads the GROUP BY values from the built result row, not from the tables, so BuildRow must have
// run on the row first.
std::string SelectExecutor::GroupKey(std::span<const uint8_t> record) const {
  std::string key;
  for (const BoundKeyItem& item : q_.GroupBy()) AppendFieldKey(key, record, ResultField(item.Column));
  return key;
}

// ---------------------------------------------------------------------------------------------
// Generators

bool SelectExecutor::GeneratePlain() {
  std::vector<uint8_t> row;
  SqlCursor& result = Result();
  const int32_t top = q_.Parsed().TopCount;
  // This is the case that RowLimit leaves out: TOP with an ORDER BY that no index delivers. All
  // rows are walked and only the best n kept. With partners TOP waits for the merged result.
  const bool keep_top = top >= 0 && !q_.OrderBy().empty() && q_.Shape().order_by_index < 0 && q_.Partners().empty();
  // One table whose RecordIDs the result can keep: its rows stay in their table's order.
  const IndexDescriptor primary = SqlIndexDescriptor(result, 0);
  // Field number -1 is the RecordID. A primary index made of it alone means that no column orders
  // the result, so the rows of a single table take over its RecordIDs and with them its order.
  const bool keep_ids = q_.Tables().size() == 1 && primary.ListedFieldCount() == 1 && primary.FieldNumber(0) == -1;
  CursorFlags flags = result.Flags();
  flags.KeepRecordIDs = keep_ids;
  result.SetFlags(flags);
  // Past the n rows kept, most rows of a large table sort after all of them on the first column.
  const std::optional<TopWeighing> weighing = keep_top ? TopWeighingField() : std::nullopt;
  // Changes only where a row joins the kept ones.
  std::optional<int64_t> bound = weighing ? TopBound(*weighing, top) : std::nullopt;
  int64_t count = 0;
  const int64_t limit = RowLimit();
  const bool done = rows_.Walk([&] {
    if (count >= limit) return false;
    // A row past the bound cannot join the kept ones, so it is neither built nor compared by key.
    // It is still counted, as it would have been after KeepTopRows dropped it.
    if (bound && weighing->Past(*bound)) {
      ++count;
      return true;
    }
    BuildRow(row);
    if (keep_ids)
      std::memcpy(row.data() + record_layout::kRecordID, q_.Tables().front()->Record.data() + record_layout::kRecordID,
                  4);
    if (keep_top) {
      KeepTopRows(row, top);
      if (weighing) bound = TopBound(*weighing, top);
    } else {
      AppendRow(row);
    }
    ++count;
    return true;
  });
  // The flag holds for this walk only; rows appended to the table later get their own RecordIDs
  // again.
  flags.KeepRecordIDs = false;
  result.SetFlags(flags);
  return done;
}

bool SelectExecutor::GenerateDistinct() {
  std::vector<uint8_t> row;
  std::unordered_set<std::string> seen;
  const int64_t limit = RowLimit();
  const bool done = rows_.Walk([&] {
    // The limit is held against the rows written, not the rows walked, so duplicates do not use it
    // up.
    if (written_ >= limit) return false;
    BuildRow(row);
    if (seen.insert(RowKey(row)).second) AppendRow(row);
    return true;
  });
  // Which rows come first is known only once all distinct rows stand in the primary order, so TOP
  // cuts the surplus afterwards. With partners MergePartners does this on the merged rows.
  if (q_.Parsed().TopCount >= 0 && q_.Partners().empty()) TrimTo(q_.Parsed().TopCount);
  return done;
}

// There is one state per field, including fields without an aggregate, so the same index serves
// the query's fields and the states.
std::vector<Accumulator> SelectExecutor::NewStates() const { return std::vector<Accumulator>(q_.Fields().size()); }

void SelectExecutor::Accumulate(const BoundField& field, Accumulator& state) {
  if (field.CountStar) {
    ++state.count;
    return;
  }
  if (field.Input == nullptr) return;
  TExpToken& input = *field.Input;
  EvaluateExpression(input, q_.EvalContext());
  if (input.IsNull) return;
  // Taken before the count goes up: it tells MIN, MAX and LIST that there is no earlier value to
  // compare with or to separate from. The count covers inputs that are not NULL, and for COUNT(*)
  // each row.
  const bool first = state.count == 0;
  ++state.count;
  switch (field.Aggregate) {
    case kAggregateSum:
    case kAggregateRunSum:
    case kAggregateAvg:
      // Integer sums wrap around past the type's range, as "+" of two integers does.
      if (field.ResultType == kFieldTypeBcd) {
        // The addition is done unsigned because overflow of a signed integer is undefined in C++,
        // while unsigned arithmetic wraps around.
        state.integer_sum =
            static_cast<int64_t>(static_cast<uint64_t>(state.integer_sum) + static_cast<uint64_t>(CurrencyOf(input)));
      } else if (IsIntegerType(field.ResultType)) {
        state.integer_sum = static_cast<int64_t>(static_cast<uint64_t>(state.integer_sum) +
                                                 static_cast<uint64_t>(IntegerValueOf(input)));
      } else {
        state.float_sum += FloatOf(input);
      }
      return;
    case kAggregateStdDev: {
      const double value = FloatOf(input);
      state.float_sum += value;
      state.float_squares += value * value;
      return;
    }
    case kAggregateMin:
    case kAggregateMax: {
      // A later value replaces the extreme only when it is strictly smaller or larger. Equal
      // values keep the first one met, and a comparison that gives NULL changes nothing.
      if (!first) {
        TExpToken compare;
        EvaluateBinaryOperator(field.Aggregate == kAggregateMin ? kOpLess : kOpGreater, input, *state.extreme,
                               q_.Shape().locale, compare);
        if (compare.IsNull || compare.ReadValue<int16_t>() == 0) return;
      }
      if (!state.extreme) state.extreme = std::make_unique<TExpToken>();
      // The buffer is sized before the assignment because a later string can be longer than the
      // one it replaces.
      state.extreme->SetBufferSize(std::max<int32_t>(input.BufferSize(), kTokenMinBufferSize));
      state.extreme->AssignValue(input);
      return;
    }
    case kAggregateList: {
      if (!first) state.list += field.ListSeparator;
      state.list += input.StringValue();
      return;
    }
    default:
      return;
  }
}

// Turns a group's totals into the values of its row. The columns without aggregates must be in the
// row already, since the expressions evaluated at the end may read them too.
void SelectExecutor::Finish(Group& group) {
  std::vector<uint8_t>& row = group.row;
  for (size_t i = 0; i < q_.Fields().size(); ++i) {
    const BoundField& field = *q_.Fields()[i];
    if (field.Aggregate == kAggregateNone) continue;
    const Accumulator& state = group.states[i];
    const FieldDescriptor& target = ResultField(field.Column);
    if (field.Aggregate == kAggregateCount) {
      StoreInteger(row, target, state.count);
      continue;
    }
    // Reached by all aggregates but COUNT, which has stored its 0 above. The return to the loop
    // also keeps the averages below from dividing by 0 and MIN and MAX from reading an extreme
    // that was never set.
    if (state.count == 0) {
      SetFieldNull(row, target);
      continue;
    }
    switch (field.Aggregate) {
      case kAggregateSum:
      case kAggregateRunSum:
        if (target.Type() == kFieldTypeBcd) {
          StoreCurrency(row, target, state.integer_sum);
        } else if (IsIntegerType(target.Type())) {
          StoreInteger(row, target, state.integer_sum);
        } else {
          StoreFloat(row, target, state.float_sum);
        }
        break;
      case kAggregateAvg:
        if (target.Type() == kFieldTypeBcd) {
          // A BCD average is rounded in its last ten-thousandth: 1.0000 and 1.0001 sum to 20001,
          // and 20001 over 2 gives 10001, or 1.0001. An integer average is truncated instead, so 7
          // over 2 gives 3.
          StoreCurrency(row, target, DivideRounded(state.integer_sum, state.count));
        } else if (IsIntegerType(target.Type())) {
          StoreInteger(row, target, state.integer_sum / state.count);
        } else {
          StoreFloat(row, target, state.float_sum / static_cast<double>(state.count));
        }
        break;
      case kAggregateStdDev: {
        double deviation = 0;
        if (state.count > 1) {
          const auto n = static_cast<double>(state.count);
          // This is the sample deviation, with n - 1 as divisor: 2, 4 and 6 have the sum 12 and
          // the squares 56, so the variance is (56 - 144 / 3) / 2 = 4 and the deviation 2. A
          // single value gives 0.
          const double variance = (state.float_squares - state.float_sum * state.float_sum / n) / (n - 1);
          // Rounding of nearly equal values can leave the variance slightly below zero, whose
          // square root would not be a number.
          deviation = std::sqrt(std::max(variance, 0.0));
        }
        StoreFloat(row, target, deviation);
        break;
      }
      case kAggregateMin:
      case kAggregateMax:
        StoreTokenValue(row, target, *state.extreme);
        break;
      case kAggregateList:
        WriteBlobValue(
            Result(), row, static_cast<int16_t>(field.Column),
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(state.list.data()), state.list.size()));
        break;
      default:
        break;
    }
  }
  // Expressions over aggregates need a second pass, because they read the aggregate fields that
  // the loop above has just stored in the row.
  if (!q_.Shape().has_aggregate_expressions) return;
  for (const auto& field : q_.Fields()) {
    if (!field->ContainsAggregates) continue;
    EvaluateOnRow(*field->Expression, row);
    StoreTokenValue(row, ResultField(field->Column), *field->Expression);
  }
}

bool SelectExecutor::GenerateGroups() {
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> index;
  std::vector<uint8_t> row;
  const bool done = rows_.Walk([&] {
    BuildRow(row);
    const std::string key = GroupKey(row);
    // The map holds positions and not pointers, since the vector moves its groups as it grows. The
    // position offered is used only for a new key, and the group is then added at exactly that
    // place. Its first row supplies the columns without aggregates.
    auto [at, added] = index.emplace(key, groups.size());
    if (added) groups.push_back({row, NewStates()});
    Group& group = groups[at->second];
    for (size_t i = 0; i < q_.Fields().size(); ++i) {
      if (q_.Fields()[i]->Aggregate != kAggregateNone) Accumulate(*q_.Fields()[i], group.states[i]);
    }
    return true;
  });
  for (Group& group : groups) {
    Finish(group);
    if (TExpToken* having = q_.Having()) {
      EvaluateOnRow(*having, group.row);
      // A HAVING that is NULL counts as not fulfilled. Groups dropped here never reach the table,
      // so the running sums leave them out too.
      if (having->IsNull || having->ReadValue<int16_t>() == 0) continue;
    }
    AppendRow(group.row);
  }
  if (q_.Parsed().HasRunSum) RunningSums();
  if (q_.Partners().empty()) {
    if (q_.Parsed().TopCount >= 0) TrimTo(q_.Parsed().TopCount);
    if (context_.MaxRowCount >= 0 && q_.Parent() == nullptr) TrimTo(context_.MaxRowCount);
  }
  return done;
}

void SelectExecutor::RunningSums() {
  SqlCursor& result = Result();
  std::vector<uint8_t> row(static_cast<size_t>(result.GetRecordSize()));
  std::vector<int64_t> integer_totals(q_.Fields().size());
  std::vector<double> float_totals(q_.Fields().size());
  // Walks the finished groups in the result's order and replaces each sum by the total so far: 5,
  // 3 and 4 become 5, 8 and 12. A NULL sum stays NULL and does not interrupt the total.
  result.SetIndexByNumber(0);
  result.First();
  while (result.GetNextRecord(row) == 0) {
    for (size_t i = 0; i < q_.Fields().size(); ++i) {
      const BoundField& field = *q_.Fields()[i];
      if (field.Aggregate != kAggregateRunSum) continue;
      const FieldDescriptor& target = ResultField(field.Column);
      if (FieldIsNull(row, target)) continue;
      TExpToken value;
      ReadFieldIntoToken(result, row, static_cast<int16_t>(field.Column), &target, value);
      // CurrencyOf and FloatOf choose their conversion by the token's data type, so it is set to
      // that of the field just read.
      value.DataType = target.Type();
      // Integer totals wrap around past the type's range, as "+" of two integers does.
      if (target.Type() == kFieldTypeBcd) {
        integer_totals[i] =
            static_cast<int64_t>(static_cast<uint64_t>(integer_totals[i]) + static_cast<uint64_t>(CurrencyOf(value)));
        StoreCurrency(row, target, integer_totals[i]);
      } else if (IsIntegerType(target.Type())) {
        integer_totals[i] = static_cast<int64_t>(static_cast<uint64_t>(integer_totals[i]) +
                                                 static_cast<uint64_t>(IntegerValueOf(value)));
        StoreInteger(row, target, integer_totals[i]);
      } else {
        float_totals[i] += FloatOf(value);
        StoreFloat(row, target, float_totals[i]);
      }
    }
    result.ModifyRecord(row, {.resync = false});
  }
}

bool SelectExecutor::GenerateOneGroup() {
  // The row is made before anything is read, so a query over no rows still gives one row, with
  // COUNT 0 and the other aggregates NULL.
  Group group{std::vector<uint8_t>(static_cast<size_t>(Result().GetRecordSize()), 0), NewStates()};
  bool done = true;
  // A single aggregate over one table can be answered without walking the rows, but only when
  // nothing has to be checked row by row. A scan expression, a condition after the joins or any
  // row check calls for the walk.
  const bool by_index = q_.Shape().single_aggregate && !q_.ScanExpression() && !plan_.after_joins &&
                        !plan_.HasRowChecks() && q_.Tables().size() == 1;
  if (by_index) {
    BoundTable& driver = *q_.Tables().front();
    const BoundField& field = *q_.Fields().front();
    if (field.CountStar) {
      // The count is the order's, read without a walk: no operation of this execution has brought
      // the cursor up to date with what other programs saved since it last read.
      driver.Cursor->Refresh();
      group.states[0].count = driver.Cursor->GetRecordCount();
    } else {
      // MIN reads from the low end of the index, MAX from the high end, up to the first value.
      SqlCursor& cursor = *driver.Cursor;
      const IndexDescriptor index = SqlIndexDescriptor(cursor, q_.Shape().single_aggregate_index);
      // A descending index turns the ends round: MIN starts at the low end of an ascending index
      // but at the last entry of a descending one, and MAX the other way about.
      const bool from_start = (field.Aggregate == kAggregateMin) != index.FieldDescending(0);
      cursor.SetIndexByNumber(static_cast<uint8_t>(q_.Shape().single_aggregate_index));
      driver.AllocateRecordBuffer();
      if (from_start) {
        cursor.First();
      } else {
        cursor.Last();
      }
      while ((from_start ? cursor.GetNextRecord(driver.Record) : cursor.GetPriorRecord(driver.Record)) == 0) {
        const FieldDescriptor& source = *cursor.Fields().At(field.SourceField);
        // NULL is no input to MIN or MAX, so entries are skipped until the first value. In index
        // order that value is the extreme, and the loop ends with it.
        if (driver.Record[source.Offset()] == 0) continue;
        Accumulate(field, group.states[0]);
        break;
      }
      cursor.SetIndexByNumber(kPhysicalOrder);
    }
  } else {
    done = rows_.Walk([&] {
      for (size_t i = 0; i < q_.Fields().size(); ++i) {
        if (q_.Fields()[i]->Aggregate != kAggregateNone) Accumulate(*q_.Fields()[i], group.states[i]);
      }
      return true;
    });
  }
  // Columns without aggregates (constants) take their values once.
  std::vector<uint8_t> constants;
  BuildRow(constants);
  for (const auto& field : q_.Fields()) {
    if (field->Aggregate != kAggregateNone || field->ContainsAggregates) continue;
    const FieldDescriptor& target = ResultField(field->Column);
    // Copies the null byte together with the value. For a BLOB the value is the reference that
    // BuildRow has just written for the result table, so its fixed size is used.
    std::memcpy(group.row.data() + target.Offset(), constants.data() + target.Offset(),
                target.Type() == kFieldTypeBlob ? kBlobReferenceSize + 1 : target.FieldSize() + 1u);
  }
  Finish(group);
  // The result has a single row, so 0 is the only maximum that can leave it out; a negative one
  // means no limit.
  if (context_.MaxRowCount != 0) AppendRow(group.row);
  return done;
}

void SelectExecutor::GenerateIdentity() {
  SqlCursor& result = Result();
  // Run returns for this route before it empties the table itself, so the row of an earlier
  // execution is removed here.
  result.EmptyTable();
  std::vector<uint8_t> row(static_cast<size_t>(result.GetRecordSize()), 0);
  StoreInteger(row, *result_->fields.front(), context_.Session().LastIdentity);
  AppendRow(row);
  result.First();
}

// ---------------------------------------------------------------------------------------------
// Set operations

std::vector<HeldRow> ReadResultRows(QueryRun& run) {
  // Reads the whole result into memory in its primary order. BLOB values are held beside the
  // records, because the references in them become useless once WriteRows empties the table.
  std::vector<HeldRow> rows;
  CannedResult& canned = *run.Canned();
  SqlCursor& result = *canned.cursor;
  result.SetIndexByNumber(0);
  result.First();
  std::vector<uint8_t> record(static_cast<size_t>(result.GetRecordSize()));
  while (result.GetNextRecord(record) == 0) {
    if (record[record_layout::kStatus] != record_layout::kLive) continue;
    HeldRow row;
    row.record = record;
    for (const auto& field : run.Query().Fields()) {
      const FieldDescriptor& descriptor = canned.Field(field->Column);
      if (descriptor.Type() != kFieldTypeBlob || FieldIsNull(record, descriptor)) continue;
      row.blobs.emplace_back(static_cast<int16_t>(field->Column),
                             ReadBlobValue(result, row.record, static_cast<int16_t>(field->Column)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void SelectExecutor::WriteRows(const std::vector<HeldRow>& rows) {
  SqlCursor& result = Result();
  result.EmptyTable();
  // AppendRow counts up again from the emptied table, so the count starts anew.
  written_ = 0;
  for (const HeldRow& held : rows) {
    std::vector<uint8_t> record = held.record;
    std::memset(record.data() + record_layout::kRecordID, 0, 4);
    // The rows' BLOB references went with the rows: each value is written anew.
    for (const auto& [column, value] : held.blobs) {
      SetFieldNull(record, ResultField(column));
      std::fill_n(record.begin() + ResultField(column).Offset() + 1, kBlobReferenceSize, 0);
      WriteBlobValue(result, record, column, value);
    }
    AppendRow(record);
  }
}

void SelectExecutor::MergePartners() {
  // The rows of both sides are combined in memory, one partner after the other, and the result
  // table is rewritten once at the end. TOP and the row limit therefore apply to the merged rows.
  if (q_.Partners().empty()) return;
  SqlCursor& result = Result();
  std::vector<HeldRow> rows = ReadResultRows(run_);
  bool any_distinct = false;
  for (const auto& partner : q_.Partners()) {
    const uint8_t op = partner->Parsed().SetOperation;
    any_distinct =
        any_distinct || op == kSetOperationUnion || op == kSetOperationIntersect || op == kSetOperationExcept;
  }
  auto distinct = [&](std::vector<HeldRow>& list) {
    std::unordered_set<std::string> seen;
    std::vector<HeldRow> kept;
    for (HeldRow& row : list) {
      if (seen.insert(RowKey(row.record)).second) kept.push_back(std::move(row));
    }
    list = std::move(kept);
  };
  // A distinct operation gives a result distinct over both of its sides.
  if (any_distinct) distinct(rows);
  const int32_t visible = q_.VisibleFieldCount();
  for (const auto& partner_run : run_.Partners()) {
    // The partner ran before this query: only its result rows are read.
    const PreparedQuery& partner = partner_run->Query();
    const CannedResult& partner_result = *partner_run->Canned();
    std::vector<HeldRow> theirs = ReadResultRows(*partner_run);
    // Their rows in our layout.
    for (HeldRow& row : theirs) {
      // RowKey reads records through this query's field descriptors, so partner rows must be in
      // the same layout before they can be compared. Only the visible columns are matched, by
      // position; the hidden ones stay NULL.
      HeldRow converted;
      converted.record.assign(static_cast<size_t>(result.GetRecordSize()), 0);
      for (int32_t c = 1; c <= visible; ++c) {
        const FieldDescriptor& from = partner_result.Field(c);
        const FieldDescriptor& to = ResultField(c);
        if (FieldIsNull(row.record, from)) continue;
        if (from.Type() == kFieldTypeBlob) {
          for (auto& [column, value] : row.blobs) {
            if (column == c) converted.blobs.emplace_back(static_cast<int16_t>(c), value);
          }
          // Marks the field as having a value while its reference stays zero. The value travels in
          // the list of BLOBs, and WriteRows makes the real reference.
          converted.record[to.Offset()] = 1;
          continue;
        }
        // The conversion is done in place, so the buffer has room for the larger of the two forms
        // and not just for the source value.
        std::vector<uint8_t> buffer(kValueBufferSize + 8, 0);
        std::memcpy(buffer.data(), row.record.data() + from.Offset() + 1, from.FieldSize());
        if (from.Type() != to.Type() || from.PhysicalDecimals() != to.PhysicalDecimals()) {
          if (!ConvertFieldData(from.Type(), from.FieldSize(), from.PhysicalDecimals(), buffer, to.PhysicalDecimals(),
                                to.FieldSize(), to.Type())) {
            context_.RaiseExecutionError(
                "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
          }
        }
        converted.record[to.Offset()] = 1;
        if (to.Type() == kFieldTypeString) {
          // Only the text up to its zero is copied, at most one byte less than the field, so a
          // terminator remains. The rest of the field stays zero from the new record, whatever the
          // partner had behind its text.
          const size_t length = strnlen(reinterpret_cast<const char*>(buffer.data()), to.FieldSize() - 1u);
          std::memcpy(converted.record.data() + to.Offset() + 1, buffer.data(), length);
        } else {
          std::memcpy(converted.record.data() + to.Offset() + 1, buffer.data(), to.FieldSize());
        }
      }
      row = std::move(converted);
    }
    const uint8_t op = partner.Parsed().SetOperation;
    std::unordered_map<std::string, int64_t> counts;
    // Holds how often each key occurs on the partner's side. The plain operations ask only whether
    // a key occurs, while the ALL forms use up one occurrence per matching row.
    for (const HeldRow& row : theirs) ++counts[RowKey(row.record)];
    std::vector<HeldRow> kept;
    switch (op) {
      case kSetOperationUnion: {
        std::unordered_set<std::string> seen;
        for (HeldRow& row : rows) seen.insert(RowKey(row.record));
        for (HeldRow& row : theirs) {
          if (seen.insert(RowKey(row.record)).second) rows.push_back(std::move(row));
        }
        // UNION and UNION ALL add to the rows directly and must skip the assignment after the
        // switch, which would replace them with the empty list of kept rows.
        continue;
      }
      case kSetOperationUnionAll:
        for (HeldRow& row : theirs) rows.push_back(std::move(row));
        continue;
      case kSetOperationIntersect:
        for (HeldRow& row : rows) {
          if (counts.count(RowKey(row.record)) > 0) kept.push_back(std::move(row));
        }
        break;
      case kSetOperationIntersectAll:
        // Each partner row matches one row of ours: three equal rows against two give two.
        for (HeldRow& row : rows) {
          auto at = counts.find(RowKey(row.record));
          if (at != counts.end() && at->second > 0) {
            --at->second;
            kept.push_back(std::move(row));
          }
        }
        break;
      case kSetOperationExcept:
        for (HeldRow& row : rows) {
          if (counts.count(RowKey(row.record)) == 0) kept.push_back(std::move(row));
        }
        break;
      case kSetOperationExceptAll:
        // Each partner row removes one row of ours, so three equal rows against two leave one.
        // Plain EXCEPT would remove all three.
        for (HeldRow& row : rows) {
          auto at = counts.find(RowKey(row.record));
          if (at != counts.end() && at->second > 0) {
            --at->second;
            continue;
          }
          kept.push_back(std::move(row));
        }
        break;
      default:
        continue;
    }
    rows = std::move(kept);
  }
  WriteRows(rows);
  // The trimming follows the rewrite because it deletes from the end of the primary order, which
  // the merged rows have only once they are in the table.
  if (q_.Parsed().TopCount >= 0) TrimTo(q_.Parsed().TopCount);
  if (context_.MaxRowCount >= 0 && q_.Parent() == nullptr) TrimTo(context_.MaxRowCount);
}

}  // namespace cairn
