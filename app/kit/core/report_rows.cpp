/*
 * Computes the rows a report prints from its definition and records, in two stages. Building a Run
 * turns the names its bands show into positions and registers the sums they need in a Scope, so an
 * unknown cell name raises before a record is read. RowsOf then walks the records once, closing
 * and opening groups as keys change, adding to scopes and balances, and emitting rows in print
 * order. A Run serves one call, as its rows are moved out. Rows point at the definition's bands,
 * so the definition must outlive them.
 */
#include "app/kit/core/report_rows.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/dataset/variant_sum.h"

namespace kestal {

namespace {

using platform::Variant;
using platform::VariantSum;
using platform::VarType;

// Decides which values any_non_zero treats as nothing. An empty text counts as zero, while types
// not listed here, whatever they hold, do not.
bool IsZero(const Variant& value) {
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      return true;
    case VarType::kCurrency:
      return value.AsCurrency() == 0;
    case VarType::kDouble:
      return value.AsDouble() == 0;
    case VarType::kSmallint:
    case VarType::kInteger:
    case VarType::kWord:
    case VarType::kInt64:
      return value.AsInt64() == 0;
    case VarType::kString:
      return value.AsString().empty();
    default:
      return false;
  }
}

// The level a band's values are read at.
enum class Level { kMaster, kLine };

// Where a cell's value comes from.
struct ValueSource {
  enum class Kind { kNone, kMaster, kLine, kBalance, kSum };
  Kind kind = Kind::kNone;
  size_t index = 0;                   // a value of the record, a balance, or a sum of the band's scope
  bool blank_without_values = false;  // a sum to which no record added a value is empty
};

struct KeyedSums {
  std::vector<Variant> key;
  const ReportRecord* last = nullptr;
  std::vector<VariantSum> sums;
};

// A group, a master record's sub-detail, or the report: what its footers sum and count.
struct Scope {
  Level lines_level = Level::kMaster;  // the level of the records it sums
  std::vector<size_t> summed;          // values of those records
  std::vector<VariantSum> sums;        // aligned with `summed`
  int lines = 0;
  const ReportRecord* last = nullptr;
  // Groups: the key values of the group being printed, and a number given to each as it starts.
  std::vector<size_t> key;
  std::vector<Variant> key_values;
  int64_t instance = 0;
  // Per key bands, each with its sums per key value.
  struct Keyed {
    std::vector<size_t> key;
    std::vector<KeyedSums> entries;
  };
  std::vector<Keyed> keyed;

  // Two cells summing the same value share one slot, and per key entries use the same slots, so a
  // cell's index fits either list of sums. Slots are added only while bands are planned, because
  // Add relies on `sums` being as long as `summed`.
  size_t SumSlot(size_t value) {
    const auto found = std::find(summed.begin(), summed.end(), value);
    if (found != summed.end()) return static_cast<size_t>(found - summed.begin());
    summed.push_back(value);
    return summed.size() - 1;
  }

  void Start() {
    sums.assign(summed.size(), VariantSum());
    lines = 0;
    last = nullptr;
    for (Keyed& keyed_sums : keyed) keyed_sums.entries.clear();
  }

  // Entries are searched in order and new keys appended, so they keep the order in which keys
  // first come: 10 for A, 5 for B and 7 for A leave A with 17, then B with 5.
  void Add(const ReportRecord& record) {
    for (size_t i = 0; i < summed.size(); ++i) sums[i].Add(record.values[summed[i]]);
    for (Keyed& keyed_sums : keyed) {
      std::vector<Variant> key;
      for (size_t value : keyed_sums.key) key.push_back(record.values[value]);
      auto entry = std::find_if(keyed_sums.entries.begin(), keyed_sums.entries.end(),
                                [&key](const KeyedSums& e) { return e.key == key; });
      if (entry == keyed_sums.entries.end()) {
        keyed_sums.entries.push_back(KeyedSums{std::move(key), nullptr, std::vector<VariantSum>(summed.size())});
        entry = keyed_sums.entries.end() - 1;
      }
      entry->last = &record;
      for (size_t i = 0; i < summed.size(); ++i) entry->sums[i].Add(record.values[summed[i]]);
    }
  }
};

// A band with its names resolved. `cells` has one entry per cell of the band, in the same order.
// `keyed` is a position rather than a pointer because the scope's `keyed` vector grows while
// further bands are planned.
struct BandPlan {
  const RowBand* band = nullptr;
  Level level = Level::kMaster;
  std::vector<ValueSource> cells{};
  std::vector<ValueSource> non_zero{};
  int keyed = -1;  // its per key sums in its scope
  int once_group = -1;
  std::vector<size_t> once_cells{};
  int64_t shown_in = -1;  // the group it last printed in
};

struct BalancePlan {
  int group = -1;  // the group it starts again with; -1: each master record, or the report
  Level lines_level = Level::kMaster;
  std::optional<size_t> opening;  // a master value
  size_t adds = 0;
  VariantSum value;

  // Starting afresh before adding the opening keeps the last scope's balance out of this one.
  // `first` is null only for a report without records.
  void Start(const ReportRecord* first) {
    value = VariantSum();
    if (opening && first != nullptr) value.Add(first->values[*opening]);
  }
};

class Run {
 public:
  explicit Run(const ReportDefinition& definition)
      : definition_(definition),
        master_names_(definition.source.ValueNames()),
        line_names_(definition.sub_detail ? definition.sub_detail->source.ValueNames() : std::vector<std::string>()),
        groups_(definition.groups.size()) {
    PlanBalances();
    for (size_t g = 0; g < definition.groups.size(); ++g) {
      const GroupLevel& group = definition.groups[g];
      for (const std::string& name : group.key) groups_[g].key.push_back(MasterValue(name));
      group_headers_.push_back(Plan(group.header, Level::kMaster, &groups_[g]));
      group_footers_.push_back(Plan(group.footer, Level::kMaster, &groups_[g]));
    }
    detail_ = Plan(definition.detail, Level::kMaster, nullptr);
    if (definition.sub_detail) {
      // Set before the sub-detail's bands are planned: ScopeValue reads it to look sums up among
      // the line's values instead of the master's.
      sub_.lines_level = Level::kLine;
      sub_header_ = Plan(definition.sub_detail->header, Level::kLine, &sub_);
      lines_ = Plan(definition.sub_detail->lines, Level::kLine, nullptr);
      sub_footer_ = Plan(definition.sub_detail->footer, Level::kLine, &sub_);
      for (const LinkValue& link : definition.sub_detail->link) {
        // The position is not kept; the call is there to raise for a link to a value the master
        // record lacks.
        if (!link.master_value.empty()) MasterValue(link.master_value);
      }
    }
    summary_ = Plan(definition.summary, Level::kMaster, &report_);
    if (definition.documents) {
      if (!definition.groups.empty()) throw std::logic_error("a report of documents has no groups");
      document_bands_.push_back(PlanBand(definition.documents->continued, Level::kMaster, nullptr));
      document_bands_.push_back(PlanBand(definition.documents->page_footer, Level::kMaster, nullptr));
    }
  }

  ReportRows RowsOf(const std::vector<ReportRecord>& records) {
    report_.Start();
    for (Scope& group : groups_) group.Start();
    // Only balances over the whole report start here. OpenGroups starts a group's, and Record
    // starts those over sub-detail lines.
    for (BalancePlan& balance : balances_) {
      if (balance.group < 0 && balance.lines_level == Level::kMaster)
        balance.Start(records.empty() ? nullptr : &records[0]);
    }
    const ReportRecord* previous = nullptr;
    for (const ReportRecord& record : records) {
      // `changed` is the outermost group whose key differs, and everything inside it restarts too,
      // even where its own key stays the same. With groups region and customer, a new customer in
      // one region gives 1, a new region gives 0, and no change gives 2, so nothing closes or
      // opens.
      size_t changed = groups_.size();
      for (size_t g = 0; g < groups_.size() && changed == groups_.size(); ++g) {
        if (previous == nullptr || KeyOf(groups_[g], record) != groups_[g].key_values) changed = g;
      }
      // Footers must print first, as OpenGroups clears the sums they show.
      if (previous != nullptr) CloseGroups(changed);
      OpenGroups(changed, record);
      Record(record);
      previous = &record;
    }
    if (previous != nullptr) CloseGroups(0);
    // Without records `report_.last` is null: the summary still prints if its conditions hold,
    // with its record values empty, but a per key band has no entry to print.
    Footers(summary_, report_, report_.last, nullptr);
    return std::move(rows_);
  }

 private:
  size_t MasterValue(std::string_view name) const { return IndexIn(master_names_, name); }

  static size_t IndexIn(const std::vector<std::string>& names, std::string_view name) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) throw std::logic_error("the report has no value " + std::string(name));
    return static_cast<size_t>(found - names.begin());
  }

  // A value a band of `level` names: a running balance, its record's value, or its master's.
  ValueSource Resolve(std::string_view name, Level level) const {
    for (size_t i = 0; i < definition_.balances.size(); ++i) {
      if (definition_.balances[i].name == name) return {ValueSource::Kind::kBalance, i};
    }
    if (level == Level::kLine) {
      const auto found = std::find(line_names_.begin(), line_names_.end(), name);
      if (found != line_names_.end())
        return {ValueSource::Kind::kLine, static_cast<size_t>(found - line_names_.begin())};
    }
    return {ValueSource::Kind::kMaster, MasterValue(name)};
  }

  // A value of the records `scope` sums.
  size_t ScopeValue(const Scope& scope, std::string_view name) const {
    return scope.lines_level == Level::kLine ? IndexIn(line_names_, name) : MasterValue(name);
  }

  int GroupNamed(std::string_view name) const {
    for (size_t g = 0; g < definition_.groups.size(); ++g) {
      if (definition_.groups[g].name == name) return static_cast<int>(g);
    }
    throw std::logic_error("the report has no group " + std::string(name));
  }

  // Plans keep the definition's order because Resolve returns a balance's position in it. A
  // balance with no group runs over the lines if there is a sub-detail; one tied to a group adds
  // master values even then.
  void PlanBalances() {
    for (const RunningBalance& balance : definition_.balances) {
      BalancePlan plan;
      plan.group = balance.group.empty() ? -1 : GroupNamed(balance.group);
      plan.lines_level = plan.group < 0 && definition_.sub_detail ? Level::kLine : Level::kMaster;
      if (!balance.opening.empty()) plan.opening = MasterValue(balance.opening);
      plan.adds = plan.lines_level == Level::kLine ? IndexIn(line_names_, balance.adds) : MasterValue(balance.adds);
      balances_.push_back(std::move(plan));
    }
  }

  // `scope`: the group, sub-detail or report whose sums the bands show (none for detail and
  // line bands).
  std::vector<BandPlan> Plan(const std::vector<RowBand>& bands, Level level, Scope* scope) {
    std::vector<BandPlan> plans;
    for (const RowBand& band : bands) plans.push_back(PlanBand(band, level, scope));
    return plans;
  }

  BandPlan PlanBand(const RowBand& band, Level level, Scope* scope) {
    BandPlan plan{.band = &band, .level = level};
    for (const ReportCell& cell : band.cells) {
      if (cell.kind == ReportCell::Kind::kValue) {
        plan.cells.push_back(Resolve(cell.name, level));
      } else if (cell.kind == ReportCell::Kind::kSum) {
        if (scope == nullptr) throw std::logic_error("the sum of " + cell.name + " belongs in a footer or summary");
        plan.cells.push_back(
            {ValueSource::Kind::kSum, scope->SumSlot(ScopeValue(*scope, cell.name)), cell.blank_without_values});
      } else {
        // Texts, rules and other fixed cells get an empty source, so positions in `plan.cells` and
        // in a row's values match those in `band.cells`.
        plan.cells.emplace_back();
      }
    }
    for (const std::string& name : band.condition.any_non_zero) plan.non_zero.push_back(Resolve(name, level));
    if (!band.per_key.empty()) {
      if (scope == nullptr) throw std::logic_error("band " + band.name + " has a key but sums nothing");
      Scope::Keyed keyed;
      for (const std::string& name : band.per_key) keyed.key.push_back(ScopeValue(*scope, name));
      scope->keyed.push_back(std::move(keyed));
      plan.keyed = static_cast<int>(scope->keyed.size()) - 1;
    }
    if (!band.once.group.empty()) {
      plan.once_group = GroupNamed(band.once.group);
      for (size_t i = 0; i < band.cells.size(); ++i) {
        const ReportCell& cell = band.cells[i];
        const auto& once = band.once.values;
        if (cell.kind == ReportCell::Kind::kValue && std::find(once.begin(), once.end(), cell.name) != once.end()) {
          plan.once_cells.push_back(i);
        }
      }
    }
    return plan;
  }

  Variant ValueOf(const ValueSource& source, const ReportRecord* master, const ReportRecord* line,
                  const std::vector<VariantSum>* sums) const {
    switch (source.kind) {
      case ValueSource::Kind::kMaster:
        return master != nullptr ? master->values[source.index] : Variant();
      case ValueSource::Kind::kLine:
        return line != nullptr ? line->values[source.index] : Variant();
      case ValueSource::Kind::kBalance:
        return balances_[source.index].value.Value();
      case ValueSource::Kind::kSum:
        if (sums == nullptr) return Variant();
        if (source.blank_without_values && (*sums)[source.index].Empty()) return Variant();
        return (*sums)[source.index].Value();
      case ValueSource::Kind::kNone:
        break;
    }
    return {};
  }

  // `lines` is the caller's count so far: a detail or line band sees it before its own record is
  // added, a header sees 0, a footer the full count. With min_lines 2, a footer after one line
  // does not print.
  bool Holds(const BandPlan& plan, const ReportRecord* master, const ReportRecord* line, int lines) const {
    const PrintCondition& condition = plan.band->condition;
    // all_of is true for an empty list, so without the first test a band naming no values would
    // never print.
    if (!plan.non_zero.empty() && std::all_of(plan.non_zero.begin(), plan.non_zero.end(), [&](const ValueSource& v) {
          return IsZero(ValueOf(v, master, line, nullptr));
        })) {
      return false;
    }
    if (lines < condition.min_lines) return false;
    if (condition.when) {
      const Level level = plan.level;
      // Names are looked up on each read, so an unknown one raises while rows are made. The reader
      // refers to local variables and must not be kept after `when` returns.
      return condition.when([&](std::string_view name) {
        return ValueOf(Resolve(name, level), master, level == Level::kLine ? line : nullptr, nullptr);
      });
    }
    return true;
  }

  void Emit(BandPlan& plan, const ReportRecord* master, const ReportRecord* line, const std::vector<VariantSum>* sums) {
    ReportRow row{plan.band, {}, document_};
    row.values.reserve(plan.cells.size());
    for (const ValueSource& cell : plan.cells) row.values.push_back(ValueOf(cell, master, line, sums));
    // The group's number is compared, not its key, so a key that comes back later (A, B, A) shows
    // its values again. `shown_in` changes only when a row is emitted, so records left out do not
    // use up the first showing.
    if (plan.once_group >= 0) {
      const int64_t group = groups_[static_cast<size_t>(plan.once_group)].instance;
      if (plan.shown_in == group) {
        for (size_t cell : plan.once_cells) row.values[cell] = Variant();
      }
      plan.shown_in = group;
    }
    rows_.push_back(std::move(row));
  }

  // Footers and summaries: rows over the scope's sums, or one per key value over its sums.
  void Footers(std::vector<BandPlan>& plans, Scope& scope, const ReportRecord* master, const ReportRecord* line) {
    for (BandPlan& plan : plans) {
      if (plan.keyed < 0) {
        if (Holds(plan, master, line, scope.lines)) Emit(plan, master, line, &scope.sums);
        continue;
      }
      for (const KeyedSums& entry : scope.keyed[static_cast<size_t>(plan.keyed)].entries) {
        const ReportRecord* keyed_master = scope.lines_level == Level::kMaster ? entry.last : master;
        const ReportRecord* keyed_line = scope.lines_level == Level::kLine ? entry.last : line;
        if (Holds(plan, keyed_master, keyed_line, scope.lines)) Emit(plan, keyed_master, keyed_line, &entry.sums);
      }
    }
  }

  std::vector<Variant> KeyOf(const Scope& group, const ReportRecord& record) const {
    std::vector<Variant> key;
    for (size_t value : group.key) key.push_back(record.values[value]);
    return key;
  }

  Scope& OuterOf(size_t group) { return group == 0 ? report_ : groups_[group - 1]; }

  // Opens outermost first, since each group adds one to the count of the scope around it, which
  // must already be cleared. A region holding three customers therefore counts 3, however many
  // records they have. Balances start before the headers print, so these show the opening value.
  void OpenGroups(size_t from, const ReportRecord& record) {
    for (size_t g = from; g < groups_.size(); ++g) {
      Scope& group = groups_[g];
      group.Start();
      group.key_values = KeyOf(group, record);
      group.instance = ++instances_;
      ++OuterOf(g).lines;
      for (BalancePlan& balance : balances_) {
        if (balance.group == static_cast<int>(g)) balance.Start(&record);
      }
      for (BandPlan& plan : group_headers_[g]) {
        if (Holds(plan, &record, nullptr, group.lines)) Emit(plan, &record, nullptr, &group.sums);
      }
    }
  }

  // Runs innermost first. `g` is one above the group's position because an unsigned counter cannot
  // go below 0 to end the loop.
  void CloseGroups(size_t down_to) {
    for (size_t g = groups_.size(); g > down_to; --g) {
      Scope& group = groups_[g - 1];
      Footers(group_footers_[g - 1], group, group.last, nullptr);
    }
  }

  // Conditions are tested once, before the record is counted or added, so they see balances
  // without it, while the detail rows show balances with it: 100 brought forward plus 25 prints as
  // 125, but `when` reads 100.
  void Record(const ReportRecord& record) {
    for (BalancePlan& balance : balances_) {
      if (balance.group < 0 && balance.lines_level == Level::kLine) balance.Start(&record);
    }
    Scope& inner = groups_.empty() ? report_ : groups_.back();
    std::vector<BandPlan*> printing;
    for (BandPlan& plan : detail_) {
      if (Holds(plan, &record, nullptr, inner.lines)) printing.push_back(&plan);
    }
    ++inner.lines;
    report_.last = &record;
    for (Scope& group : groups_) group.last = &record;
    // A left-out record has been counted and remembered as the last one read, but reaches no sum,
    // balance or sub-detail. A definition with no detail bands leaves none out.
    if (!detail_.empty() && printing.empty()) return;
    for (BalancePlan& balance : balances_) {
      if (balance.lines_level == Level::kMaster) balance.value.Add(record.values[balance.adds]);
    }
    report_.Add(record);
    for (Scope& group : groups_) group.Add(record);
    // `document_` begins at -1, so the first document printed is 0 and left-out records use no
    // number. The two rows come ahead of the document's detail rows and carry the same number.
    if (definition_.documents) {
      ++document_;
      for (BandPlan& plan : document_bands_) Emit(plan, &record, nullptr, nullptr);
    }
    for (BandPlan* plan : printing) Emit(*plan, &record, nullptr, nullptr);
    if (definition_.sub_detail) Lines(record);
  }

  // Works as Record does, one level down: test, count, then add and emit. Record has already
  // started the line balances, so the header shows the opening. With no lines `sub_.last` is null,
  // and a footer that still prints has its line values empty.
  void Lines(const ReportRecord& master) {
    sub_.Start();
    for (BandPlan& plan : sub_header_) {
      if (Holds(plan, &master, nullptr, 0)) Emit(plan, &master, nullptr, &sub_.sums);
    }
    for (const ReportRecord& line : master.lines) {
      std::vector<BandPlan*> printing;
      for (BandPlan& plan : lines_) {
        if (Holds(plan, &master, &line, sub_.lines)) printing.push_back(&plan);
      }
      ++sub_.lines;
      sub_.last = &line;
      if (!lines_.empty() && printing.empty()) continue;
      for (BalancePlan& balance : balances_) {
        if (balance.lines_level == Level::kLine) balance.value.Add(line.values[balance.adds]);
      }
      sub_.Add(line);
      for (BandPlan* plan : printing) Emit(*plan, &master, &line, nullptr);
    }
    Footers(sub_footer_, sub_, &master, sub_.last);
  }

  const ReportDefinition& definition_;
  std::vector<std::string> master_names_;
  std::vector<std::string> line_names_;
  std::vector<Scope> groups_;
  Scope report_;
  Scope sub_;
  std::vector<BalancePlan> balances_;
  std::vector<std::vector<BandPlan>> group_headers_, group_footers_;
  std::vector<BandPlan> detail_, sub_header_, lines_, sub_footer_, summary_;
  // A report of documents: the continuation band and the page footer, and the document printing.
  std::vector<BandPlan> document_bands_;
  int document_ = -1;
  int64_t instances_ = 0;
  ReportRows rows_;
};

}  // namespace

ReportRows RowsOf(const ReportDefinition& definition, const std::vector<ReportRecord>& records) {
  return Run(definition).RowsOf(records);
}

// A band `line` with the values A and B gives "line: A | B". An empty value still takes its place,
// so later cells do not shift; rules, pictures and boxes without a caption take none.
std::string RowText(const ReportRow& row) {
  std::string text = row.band->name + ":";
  bool first = true;
  for (size_t i = 0; i < row.band->cells.size(); ++i) {
    const ReportCell& cell = row.band->cells[i];
    const bool fixed = cell.kind == ReportCell::Kind::kText || cell.kind == ReportCell::Kind::kBox ||
                       cell.kind == ReportCell::Kind::kPageNumber;
    if (cell.kind == ReportCell::Kind::kRule || cell.kind == ReportCell::Kind::kVerticalRule ||
        cell.kind == ReportCell::Kind::kPicture || (cell.kind == ReportCell::Kind::kBox && cell.name.empty())) {
      continue;
    }
    text += first ? " " : " | ";
    first = false;
    text += fixed ? cell.name : CellText(cell, row.values[i]);
  }
  return text;
}

std::vector<std::string> RowTexts(const ReportRows& rows) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const ReportRow& row : rows) texts.push_back(RowText(row));
  return texts;
}

}  // namespace kestal
