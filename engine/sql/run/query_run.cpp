// The run side of a prepared query (query_run.h).
#include "engine/sql/run/query_run.h"

namespace cairn {

// Builds a tree of runs matching the prepared query, one for each sub-query and partner, creates
// the canned result where the query has one, and takes it all down in a fixed order. The cursor
// over kept rows holds a reference to the canned result, so it is created after that result and
// released before it. Callers read through ResultCursor, which picks the live table first, then
// the kept rows, then the canned table.
QueryRun::QueryRun(PreparedQuery& query, QueryRun* parent) : query_(query), parent_(parent) {
  for (const auto& sub : query.SubQueries()) sub_queries_.push_back(std::make_unique<QueryRun>(*sub, this));
  for (const auto& partner : query.Partners()) partners_.push_back(std::make_unique<QueryRun>(*partner, this));
  if (query.HasResultTable()) canned_ = CreateResultTable(query);
  const TDataQuery& parsed = query.Parsed();
  const bool keeps = canned_ && parent == nullptr && query.Partners().empty() && !query.Shape().has_blob &&
                     !parsed.HasRunSum && !parsed.SelectIdentity && parsed.TargetTableName.empty();
  if (keeps) kept_ = std::make_unique<KeptRowsCursor>(*canned_);
}

QueryRun::~QueryRun() {
  // What stands on the cursors goes first, then the kept plan, the result, and the runs below.
  SetInTest(nullptr);
  live_access_.reset();
  plan_.Forget();
  kept_.reset();
  if (canned_) canned_->Close(query_.Parsed().TargetTableName.empty());
  partners_.clear();
  sub_queries_.clear();
}

QueryRun* QueryRun::RunOf(const PreparedQuery& sub_query) const {
  for (const auto& run : sub_queries_) {
    if (&run->Query() == &sub_query) return run.get();
  }
  return nullptr;
}

SqlCursor* QueryRun::ResultCursor() const {
  if (query_.LiveResult()) return query_.Tables().front()->Cursor.get();
  if (kept_) return kept_.get();
  return canned_ ? canned_->cursor.get() : nullptr;
}

void QueryRun::HoldLiveAccess(CursorAccess access) {
  live_access_.reset();
  live_access_.emplace(std::move(access));
}

void QueryRun::SetInTest(std::unique_ptr<ExpSubQuery> test) {
  // The query gets the new test's address before the assignment below destroys the old test, so it
  // never points at a freed one.
  query_.SetSubQueryTest(test.get());
  in_test_ = std::move(test);
}

}  // namespace cairn
