// The joins of a query's tables as a value (join_links.h).
#include "engine/sql/plan/join_links.h"

#include <algorithm>

#include "engine/expr/expression_rewrite.h"
#include "engine/sql/plan/condition_tables.h"
#include "engine/sql/plan/join_conditions.h"

namespace cairn {

namespace {

// Holds a query's joins as a value that can be turned around, numbered and checked without
// touching the prepared statement. Positions and links are kept in arrays indexed by table slot,
// while order_ gives the reading order with the driver first. RerootAt changes links and order but
// no positions, so Renumber has to run before positions are relied on, as JoinsReferOnlyBackwards
// does. The result then leaves by one of two ways: Store writes it into the statement, Publish
// copies it into one execution's plan.
size_t SlotCount(PreparedQuery& query) {
  size_t count = 0;
  for (const auto& table : query.Tables()) count = std::max(count, table->Slot() + 1);
  return count;
}

}  // namespace

// Each link copies the kind and the two ends of its join and only points to the TJoin, which the
// query goes on owning. Slots without a table keep an empty list.
JoinLinks::JoinLinks(PreparedQuery& query) : positions_(SlotCount(query)), joins_(SlotCount(query)) {
  for (const auto& table : query.Tables()) {
    order_.push_back(table.get());
    positions_[table->Slot()] = table->Position;
    for (const auto& join : table->Joins) {
      JoinsOf(*table).push_back(
          {.link = join.get(), .owner = table.get(), .joined = join->Joined, .kind = join->Kind, .reversed = false});
    }
  }
}

BoundTable* JoinLinks::JoiningTable(uint8_t kind, const BoundTable& table) const {
  for (BoundTable* owner : order_) {
    for (const Link& link : JoinsOf(*owner)) {
      if (link.kind == kind && link.joined == &table) return owner;
    }
  }
  return nullptr;
}

// Tells whether the link, or a link below its joined table, compares a column of the given table.
// Just the first column's table on each side of a comparison is looked at.
bool JoinLinks::References(const Link& from, const BoundTable& table) const {
  // The links below the joined table, each once: a link that led back up would otherwise be
  // followed for ever.
  std::vector<const Link*> pending{&from};
  std::vector<const Link*> seen;
  while (!pending.empty()) {
    const Link* link = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), link) != seen.end()) continue;
    seen.push_back(link);
    bool found = false;
    VisitTokens(link->link->Condition.get(), [&](const TExpToken& token) {
      if (IsSqlComparison(token)) {
        found = FirstColumnTable(token.Left.get()) == &table || FirstColumnTable(token.Right.get()) == &table;
      }
      return found;
    });
    if (found) return true;
    for (const Link& below : JoinsOf(*link->joined)) pending.push_back(&below);
  }
  return false;
}

// Gives the place right after the last join that the link depends on, so that the table it refers
// to is read first. With joins to t2, t3 and t4 and a link that refers to t3 the result is 2; with
// no reference it is 0.
size_t JoinLinks::InsertIndex(const BoundTable& table, const Link& link) const {
  size_t index = 0;
  const std::vector<Link>& joins = JoinsOf(table);
  for (size_t i = 0; i < joins.size(); ++i) {
    if (References(link, *joins[i].joined)) index = i + 1;
  }
  return index;
}

// Makes the parent a root first, then turns the single link between the two. For a chain a, b, c
// rerooted at c, the link of a and b is turned, then that of b and c, giving c, b, a. raise_error
// has to throw: the lines after each call rely on its not returning.
void JoinLinks::RerootAt(BoundTable& table, uint8_t kind, const std::function<void()>& raise_error,
                         std::vector<const TJoin*>* turned) {
  auto parent_of = [&](const BoundTable& child) {
    BoundTable* parent = JoiningTable(kind, child);
    // For a RIGHT OUTER join the chain may also run through inner and cartesian links, which must
    // turn as well for the table to reach the root.
    if (parent == nullptr && kind == kJoinRightOuter) parent = JoiningTable(kJoinInner, child);
    if (parent == nullptr && kind == kJoinRightOuter) parent = JoiningTable(kJoinCartesian, child);
    return parent;
  };
  // The parents up from the table must end at a root. Two RIGHT OUTER joins in different branches
  // leave, once the first is turned around, a chain that comes back to a table: no tree holds both.
  std::vector<const BoundTable*> seen{&table};
  for (const BoundTable* up = parent_of(table); up != nullptr; up = parent_of(*up)) {
    if (std::find(seen.begin(), seen.end(), up) != seen.end()) raise_error();
    seen.push_back(up);
  }
  BoundTable* parent = parent_of(table);
  if (parent == nullptr) return;
  RerootAt(*parent, kind, raise_error, turned);
  std::vector<Link>& joins = JoinsOf(*parent);
  auto at = std::find_if(joins.begin(), joins.end(), [&](const Link& link) { return link.joined == &table; });
  if (at == joins.end()) raise_error();
  // Copied before the erase, which invalidates the iterator.
  Link link = *at;
  joins.erase(at);
  // Read after the erase, so it counts the other joins the parent still has, including one gained
  // when the parent itself was rerooted.
  const bool parent_had_others = !joins.empty();
  link.owner = &table;
  link.joined = parent;
  // Toggled rather than set, so that a link turned twice reads in its stored direction again.
  link.reversed = !link.reversed;
  // With the ends exchanged, the table whose rows are all kept is now the owner, which is what a
  // LEFT OUTER join expresses.
  if (link.kind == kJoinRightOuter) link.kind = kJoinLeftOuter;
  if (turned != nullptr) turned->push_back(link.link);
  std::vector<Link>& own = JoinsOf(table);
  own.insert(own.begin() + static_cast<std::ptrdiff_t>(InsertIndex(table, link)), link);
  // The new root goes before its former parent in the order.
  auto find = [&](const BoundTable* t) { return std::find(order_.begin(), order_.end(), t); };
  auto table_at = find(&table);
  auto parent_at = find(parent);
  if (table_at == order_.end() || parent_at == order_.end()) raise_error();
  // A parent left without joins simply trades places with the table. Otherwise the table is put
  // directly before the parent and the rest keep their order: b, a, c becomes c, b, a.
  if (!parent_had_others) {
    std::iter_swap(table_at, parent_at);
    return;
  }
  order_.erase(table_at);
  order_.insert(find(parent), &table);
  // The tables of the new root's other joins are brought before the former parent too, unless they
  // already stand there. Iterators are looked up again each time because erase and insert
  // invalidate them.
  for (const Link& other : JoinsOf(table)) {
    if (other.joined == parent) continue;
    auto other_at = find(other.joined);
    if (other_at == order_.end() || other_at < find(parent)) continue;
    BoundTable* moved = *other_at;
    order_.erase(other_at);
    order_.insert(find(parent), moved);
  }
}

void JoinLinks::NumberInOrder() {
  uint16_t position = 1;
  for (const BoundTable* table : order_) positions_[table->Slot()] = position++;
}

void JoinLinks::RenumberJoined(const BoundTable& table) {
  // A tree is never deeper than its tables; the guard keeps a circle from recursing for ever.
  std::vector<const BoundTable*> pending{&table};
  // Bounds the walk at one step more than the square of the table count, so 17 steps for four
  // tables, even if the links form a circle.
  for (size_t guard = 0; !pending.empty() && guard <= order_.size() * order_.size(); ++guard) {
    const BoundTable* owner = pending.back();
    pending.pop_back();
    for (const Link& link : JoinsOf(*owner)) {
      if (link.kind == kJoinCartesian) continue;
      positions_[link.joined->Slot()] = static_cast<uint16_t>(positions_[owner->Slot()] + 1);
      pending.push_back(link.joined);
    }
  }
}

// Numbers the tables as listed, replaces that by the depth below the driver, sorts and numbers
// again so that each position is unique. If a joins b and c, and b joins d, the order a, b, d, c
// gets 1, 2, 3, 2 and becomes a, b, c, d. The stable sort keeps tables of equal depth in their
// former order.
void JoinLinks::Renumber() {
  NumberInOrder();
  if (!order_.empty()) RenumberJoined(*order_.front());
  std::stable_sort(order_.begin(), order_.end(), [&](const BoundTable* a, const BoundTable* b) {
    return positions_[a->Slot()] < positions_[b->Slot()];
  });
  NumberInOrder();
}

bool JoinLinks::TreeIsWhole() const {
  if (order_.empty()) return true;
  std::vector<const BoundTable*> reached{order_.front()};
  // Walks by index because the list grows during the loop. Meeting a table a second time means two
  // joins lead to it, or a circle, and fails at once.
  for (size_t i = 0; i < reached.size(); ++i) {
    for (const Link& link : JoinsOf(*reached[i])) {
      if (std::find(reached.begin(), reached.end(), link.joined) != reached.end()) return false;
      reached.push_back(link.joined);
    }
  }
  return reached.size() == order_.size();
}

bool JoinLinks::JoinsReferOnlyBackwards() const {
  const PreparedQuery* query = order_.empty() ? nullptr : order_.front()->Query;
  // A condition may name a table of another query, whose slot means nothing in this value; such a
  // table is judged by its own stored position.
  auto position = [&](const BoundTable& table) { return table.Query == query ? PositionOf(table) : table.Position; };
  for (const BoundTable* owner : order_) {
    for (const Link& link : JoinsOf(*owner)) {
      bool backwards = true;
      VisitTokens(link.link->Condition.get(), [&](const TExpToken& token) {
        const BoundTable* column_table = TableOfColumn(token);
        if (column_table != nullptr && position(*column_table) > position(*link.joined)) backwards = false;
        return !backwards;
      });
      if (!backwards) return false;
    }
  }
  return true;
}

uint8_t JoinLinks::LowestLevel() const {
  uint8_t level = kOptimized;
  for (const BoundTable* owner : order_) {
    for (const Link& link : JoinsOf(*owner)) {
      const TExpToken* condition = link.link->Condition.get();
      // A join without a condition counts as unoptimised and so pulls the result down, while a
      // query without joins keeps the starting level.
      level = std::min(level, condition != nullptr ? JoinConditionLevel(*condition, *link.joined) : kUnOptimized);
    }
  }
  return level;
}

std::unique_ptr<TExpToken> JoinLinks::ConditionAsRead(const Link& link) const {
  // The qualifier is needed: the member of the same name hides the free function.
  return cairn::ConditionAsRead(*link.link, link.reversed);
}

void JoinLinks::Store(PreparedQuery& query) const {
  // All links and tables are moved out before any goes back, so that they can be matched by
  // address while the lists are rebuilt. The objects themselves do not move, so pointers to them
  // stay good; whatever this value does not list is destroyed on return.
  std::vector<std::unique_ptr<TJoin>> pool;
  std::vector<std::unique_ptr<BoundTable>> tables;
  for (auto& table : query.Tables()) {
    for (auto& join : table->Joins) pool.push_back(std::move(join));
    table->Joins.clear();
    tables.push_back(std::move(table));
  }
  query.Tables().clear();
  for (BoundTable* wanted : order_) {
    for (auto& table : tables) {
      if (table.get() != wanted) continue;
      table->Position = PositionOf(*wanted);
      query.Tables().push_back(std::move(table));
      break;
    }
  }
  for (BoundTable* owner : order_) {
    for (const Link& link : JoinsOf(*owner)) {
      for (auto& join : pool) {
        if (join.get() != link.link) continue;
        // Turns the stored condition itself, so that it agrees with the new owner. The value keeps
        // its reversed marks, so storing it a second time would turn the condition back; read a
        // new value from the query instead.
        if (link.reversed && join->Condition) ReverseComparisons(*join->Condition);
        join->Owner = link.owner;
        join->Joined = link.joined;
        join->Kind = link.kind;
        owner->Joins.push_back(std::move(join));
        break;
      }
    }
  }
}

void JoinLinks::Publish(QueryPlan& plan) const {
  plan.join_order = order_;
  plan.joins.clear();
  // plan.joins follows the reading order, not the slots, and this table translates. With three
  // slots and the order slot 2, slot 0, it holds 1, UINT16_MAX, 0, the middle one marking a slot
  // without a table.
  plan.order_of_slot.assign(positions_.size(), UINT16_MAX);
  for (const BoundTable* owner : order_) {
    plan.order_of_slot[owner->Slot()] = static_cast<uint16_t>(plan.joins.size());
    std::vector<PlannedJoin>& joins = plan.joins.emplace_back();
    for (const Link& link : JoinsOf(*owner)) {
      joins.push_back({.link = link.link, .joined = link.joined, .kind = link.kind, .reversed = link.reversed});
    }
  }
}

}  // namespace cairn
