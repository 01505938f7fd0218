/*
 * Gathers a line's totals by going from total links to detail lines, from those to account ranges,
 * from ranges to accounts and from accounts to their yearly rows. Each step ranges an open table
 * on its key and copies the keys it finds into a vector before the next step starts, so no key
 * loop depends on a cursor while other tables are being read. The tables stay open for the life of
 * the object and are ranged again for each lookup.
 */
#include "app/ledger/statement_totals.h"

#include <vector>

#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"

namespace kestal {

namespace {

using platform::Variant;

// An empty index name leaves the table on its default index. The values later given to RangeTo
// must follow the field order of whichever index is active.
std::unique_ptr<cairn::TCairnTable> ReadOnly(cairn::TCairnDatabase& database, std::string_view table_name,
                                             std::string_view index_name, bool read_afresh) {
  std::unique_ptr<cairn::TCairnTable> table = CompanyTableOn(database, table_name);
  table->SetReadOnly(true);
  if (!index_name.empty()) table->SetIndexName(index_name);
  table->Open();
  if (read_afresh) table->Refresh();
  return table;
}

// Ranges `table` to the records from `from` to `to` of its index; a range sent again reads the
// records anew.
void RangeTo(cairn::TCairnTable& table, const std::vector<Variant>& from, const std::vector<Variant>& to) {
  table.CancelRange();
  table.SetRange(from, to);
}

}  // namespace

StatementTotals::StatementTotals(cairn::TCairnDatabase& database, const Options& options) : options_(options) {
  ranges_ = ReadOnly(database, "FStmtLAc", {}, options.read_afresh);
  links_ = ReadOnly(database, "FStmtLTo", "StmtIDTotalLineSeq", options.read_afresh);
  accounts_ = ReadOnly(database, "GLAccnt", "GLAccount", options.read_afresh);
  actual_ = ReadOnly(database, "GLActual", {}, options.read_afresh);
  // Stays null when no budget is asked for, and AddRange tests for that.
  if (options.budget) budget_ = ReadOnly(database, "GLBudget", {}, options.read_afresh);
}

StatementTotals::~StatementTotals() = default;

std::optional<LineAccum> StatementTotals::LineTotals(int32_t stmt_id, int32_t seq, std::string_view line_type) {
  if (line_type == "Heading") return std::nullopt;
  LineAccum accum;
  if (line_type == "Detail") {
    AddLine(stmt_id, seq, accum);
  } else if (line_type == "Total") {
    // The detail lines linked to this total, in the order of the link index.
    std::vector<int32_t> linked;
    RangeTo(*links_, {Variant(stmt_id), Variant(seq)}, {Variant(stmt_id), Variant(seq)});
    for (links_->First(); !links_->Eof(); links_->Next()) linked.push_back(IntegerOf(links_->FieldByName("Seq")));
    for (int32_t detail : linked) AddLine(stmt_id, detail, accum);
  }
  return accum;
}

void StatementTotals::AddLine(int32_t stmt_id, int32_t seq, LineAccum& accum) {
  std::vector<std::pair<std::string, std::string>> ranges;
  RangeTo(*ranges_, {Variant(stmt_id), Variant(seq)}, {Variant(stmt_id), Variant(seq)});
  for (ranges_->First(); !ranges_->Eof(); ranges_->Next()) {
    ranges.emplace_back(ranges_->FieldByName("AccountFrom").AsString(), ranges_->FieldByName("AccountTo").AsString());
  }
  for (auto& [from, to] : ranges) AddRange(from, std::move(to), accum);
}

void StatementTotals::AddRange(const std::string& from, std::string to, LineAccum& accum) {
  // Has to happen before the range is set, because an empty upper bound would sort before any
  // account number.
  if (to.empty()) to = from;
  std::vector<int32_t> accounts;
  RangeTo(*accounts_, {Variant(from)}, {Variant(to)});
  for (accounts_->First(); !accounts_->Eof(); accounts_->Next()) {
    accounts.push_back(IntegerOf(accounts_->FieldByName("GLAccountID")));
  }
  const int32_t year = options_.year;
  for (int32_t account : accounts) {
    // A single range covers both years: for report year 2025 it runs from (account, 2024) to
    // (account, 2025).
    RangeTo(*actual_, {Variant(account), Variant(year - 1)}, {Variant(account), Variant(year)});
    for (actual_->First(); !actual_->Eof(); actual_->Next()) {
      const int32_t row_year = IntegerOf(actual_->FieldByName("GLYear"));
      // The range admits just two years, so a row that is not of the report year belongs to the
      // year before.
      LineAccum::Add(row_year == year ? accum.this_year : accum.last_year, YearAmounts::Of(*actual_));
    }
    if (budget_ == nullptr) continue;
    RangeTo(*budget_, {Variant(account), Variant(year)}, {Variant(account), Variant(year)});
    for (budget_->First(); !budget_->Eof(); budget_->Next()) LineAccum::Add(accum.budget, YearAmounts::Of(*budget_));
  }
}

}  // namespace kestal
