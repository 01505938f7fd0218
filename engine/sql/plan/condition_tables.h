// What a condition reads, asked of its tree alone: the tables it names (as slots), whether it
// compares columns of two tables, which side of a comparison holds the column, and how a table is
// read for a comparison of one of its columns with a value. Planning asks these at every step.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/table_set.h"

namespace cairn {

// The plan text's names of an optimisation level and of a join kind.
std::string_view OptimizationText(uint8_t level);
std::string_view JoinTypeText(uint8_t kind);

bool IsAndOr(const TExpToken& token);
bool IsNot(const TExpToken& token);
bool IsSqlComparison(const TExpToken& token);  // = <> > < >= <=
// An IN test against a sub-query: never one table's.
bool IsSubQueryTest(const TExpToken& token);

// The tables an expression refers to, by slot.
struct ExpressionTableSet {
  TableSet tables;
  bool spans = false;  // the tables are combined in a way no single table can take
};
ExpressionTableSet ExpressionTables(const TExpToken* expression);
// Merges two table sets; differ tells that the result holds more than either.
TableSet MergeTables(const TableSet& a, const TableSet& b, bool& differ);
// An AND/OR tree holding a comparison whose two sides have columns of different tables.
bool HasJoinComparison(const TExpToken* expression);
// Whether a column of the table appears in the tree.
bool HasColumnOf(const TExpToken* tree, const BoundTable& table);
// The table of the first column of a tree (depth first), nullptr when none.
BoundTable* FirstColumnTable(const TExpToken* tree);
// Turns every comparison with a column on its right side only, through AND, OR and NOT, so that
// the column stands on the left (the operator mirrored): each then reads as the cursor rates and
// serves a comparison by an index, whichever side the constant was written on.
void PutColumnsFirst(TExpToken& tree);

// Takes a subtree out of its place (left empty).
std::unique_ptr<TExpToken> Detach(std::unique_ptr<TExpToken>& node);
// Replaces an AND/OR node by the side that stays.
void KeepSide(std::unique_ptr<TExpToken>& node, bool keep_left);

// How a table is read for a comparison of one of its columns with a value (a constant of a WHERE
// range, or the current value of tables read before it in a join): through the index that leads
// with the column, by key search or range when column and value are integers, else by filtering
// its rows. Planning, WHERE ranges and join key searches all take the table's path from here.
struct ColumnAccess {
  int32_t index = -1;       // the index leading with the column, -1 when none
  bool key_search = false;  // the index finds the rows by key (integer column and value)
};
ColumnAccess AccessPathFor(const BoundTable& table, const TExpToken& column, const TExpToken& value);

}  // namespace cairn
