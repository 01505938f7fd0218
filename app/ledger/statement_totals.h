// StatementTotals: the period totals a line of a financial statement gathers, read from the
// company's tables for one report year.
//
// A detail line (`FStmtLin`, "Detail") covers the account ranges `FStmtLAc` holds for it: every
// account whose number (`GLAccount`, in the text order of its index) lies from `AccountFrom` to
// `AccountTo`, both included; an empty `AccountTo` is the single account `AccountFrom`, and a
// range whose from sorts after its to covers nothing. Account types and suspension are not looked
// at. Each account adds its `GLActual` rows of the report year (this year) and of the year
// before (last year), and for the budget formats its `GLBudget` row of the report year.
//
// A total line ("Total") adds the ranges of every detail line linked to it (`FStmtLTo`), read
// again for each link: totals are computed from the ranges, never from printed amounts, and do
// not include other totals. Overlapping ranges, and a detail line under two totals, count their
// accounts once per range and link. A heading gathers nothing.
//
// Nothing is kept between lines: each line is read afresh, so an account in two ranges is read
// twice. Sums are exact and checked (statement_amounts.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ledger/statement_amounts.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

class StatementTotals {
 public:
  struct Options {
    int32_t year = 0;         // the report year (four digits)
    bool budget = false;      // read `GLBudget` too
    bool read_afresh = true;  // refresh the tables when opened (no strict change detection)
  };
  StatementTotals(cairn::TCairnDatabase& database, const Options& options);
  ~StatementTotals();
  StatementTotals(const StatementTotals&) = delete;
  StatementTotals& operator=(const StatementTotals&) = delete;

  // The totals of the line (StmtID, Seq) whose type is `line_type`: nothing for a heading; for a
  // detail line its ranges; for a total line the ranges of its linked detail lines; an empty
  // accumulation for any other type.
  std::optional<LineAccum> LineTotals(int32_t stmt_id, int32_t seq, std::string_view line_type);

  // Adds every range of the detail line (StmtID, Seq) into `accum`.
  void AddLine(int32_t stmt_id, int32_t seq, LineAccum& accum);
  // Adds the totals of every account from `from` to `to` (an empty `to`: `from` alone).
  void AddRange(const std::string& from, std::string to, LineAccum& accum);

 private:
  Options options_;
  std::unique_ptr<cairn::TCairnTable> ranges_, links_, accounts_, actual_, budget_;
};

}  // namespace kestal
