// Rating a filter tree for index use and reordering its AND chains.
#include "engine/cursor/view/filter_planner.h"

#include <algorithm>
#include <vector>

#include "engine/core/values/field_types.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"

namespace cairn {

namespace {

// Reordering stops descending past this depth of nested ANDs (generated filters join thousands of
// terms; their order then stays as written).
constexpr int32_t kMaxReorderDepth = 256;

bool IsConstant(const TExpToken* token) { return token != nullptr && token->Kind == kTokenConstant; }

// A boolean is read as a 16-bit value and any nonzero value counts as true. A NULL boolean is
// neither true nor false: this test and IsFalseConstant both reject it, so "TEXTSEARCH(...) =
// NULL" never gets past RateTextSearch.
bool IsTrueConstant(const TExpToken* token) {
  return IsConstant(token) && !token->IsNull && token->DataType == kFieldTypeBoolean &&
         token->ReadValue<int16_t>() != 0;
}

bool IsFalseConstant(const TExpToken* token) {
  return IsConstant(token) && !token->IsNull && token->DataType == kFieldTypeBoolean &&
         token->ReadValue<int16_t>() == 0;
}

// Types whose key order is the order record-by-record comparison uses.
bool KeyComparableType(const FieldDescriptor& field) {
  switch (field.Type()) {
    case kFieldTypeString:
      return field.Subtype() == kSubtypeNone;
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
    case kFieldTypeFloat:
    case kFieldTypeDate:
    case kFieldTypeTime:
    case kFieldTypeTimestamp:
      return true;
    default:
      return false;
  }
}

// The comparison's column and field when an index of the wanted case sensitivity serves it.
const FieldDescriptor* ServedField(const IndexedColumn& target, FilterIndexes& indexes) {
  // The checks go from cheap to costly, and each one that fails means record-by-record evaluation.
  // The last argument of SelectIndexForField asks for exactly the wanted case sensitivity, because
  // an index of the other kind would group or separate texts differently from the comparison.
  if (target.column == nullptr || target.column->FieldNumber <= 0) return nullptr;
  const FieldDescriptor* field = indexes.TableField(target.column->FieldNumber);
  if (field == nullptr || !KeyComparableType(*field)) return nullptr;
  if (indexes.SelectIndexForField(field->Number(), target.case_insensitive, false) < 0) return nullptr;
  return field;
}

// RateComparison calls this only after it has seen a TEXTSEARCH token on the left and a constant
// on the right, so both operands can be used here without a null check. Argument 0 is the search
// text and argument 1 the column. The result is 2 or 0, never 1.
uint8_t RateTextSearch(const TExpToken& node, FilterIndexes& indexes) {
  const TExpToken& call = *node.Left;
  const TExpToken* search = call.GetArgument(0);
  const TExpToken* column = call.GetArgument(1);
  if (!IsConstant(search) || search->IsNull || column == nullptr || column->Kind != kTokenColumn) return 0;
  if (!indexes.InTextIndex(column->FieldNumber)) return 0;
  // Only the comparison that means "contains every word" has the full-text bitmap as its answer.
  const bool contains = (node.Code == kOpEqual && IsTrueConstant(node.Right.get())) ||
                        (node.Code == kOpNotEqual && IsFalseConstant(node.Right.get()));
  return contains ? 2 : 0;
}

uint8_t RateComparison(const TExpToken& node, FilterIndexes& indexes) {
  // Only a constant on the right is recognised. A comparison written the other way round, with the
  // column on the right, is rated 0 here.
  if (!IsConstant(node.Right.get()) || node.Left == nullptr) return 0;
  if (IsTextSearchToken(node.Left.get())) return node.Kind == kTokenBinary ? RateTextSearch(node, indexes) : 0;
  const IndexedColumn target = IndexedColumnOf(node);
  const FieldDescriptor* field = ServedField(target, indexes);
  if (field == nullptr || !KeyableConstant(*node.Right, *field)) return 0;
  if (node.Kind == kTokenCompare) {
    // A prefix compare on a text only: the index compares leading characters.
    if (field->Type() != kFieldTypeString) return 0;
    // Under a locale other than 0 the key range of a prefix also holds texts that differ from it
    // in case or accents, so the index would return too many rows.
    if (node.PartialLength > 0 && indexes.TextLocale() != 0) return 0;
    // With locale 0 and PartialLength 3, "=" is one range of leading characters and is rated 2,
    // while "<>" is rated 1. With PartialLength 0 both are rated 2.
    return node.Code == kOpNotEqual && node.PartialLength > 0 ? 1 : 2;
  }
  return 2;
}

uint8_t RateExtended(const TExpToken& node, FilterIndexes& indexes) {
  const IndexedColumn target = IndexedColumnOf(node);
  const FieldDescriptor* field = ServedField(target, indexes);
  if (field == nullptr) return 0;
  if (node.Code == kOpInList || node.Code == kOpNotInList) {
    if (node.ArgumentCount() < 2) return 0;
    // Argument 0 is the tested operand, so the list items start at 1. One item that is not a
    // keyable constant rates the whole list 0. A NULL item passes, because KeyableConstant accepts
    // NULL, unlike the bounds of a BETWEEN below.
    for (size_t i = 1; i < node.ArgumentCount(); ++i) {
      const TExpToken* item = node.GetArgument(i);
      if (!IsConstant(item) || !KeyableConstant(*item, *field)) return 0;
    }
    return 2;
  }
  if (node.Code == kOpBetween || node.Code == kOpNotBetween) {
    const TExpToken* low = node.GetArgument(1);
    const TExpToken* high = node.GetArgument(2);
    // A NULL bound has no key range that answers as the comparison does row by row.
    if (!IsConstant(low) || !IsConstant(high) || low->IsNull || high->IsNull) return 0;
    return KeyableConstant(*low, *field) && KeyableConstant(*high, *field) ? 2 : 0;
  }
  return 0;
}

// One side answered by an index is enough to narrow an AND: 2 with 0 gives 1, since the other side
// is then tested only on the records kept.
uint8_t AndLevel(uint8_t left, uint8_t right) {
  if (left == 2 && right == 2) return 2;
  if (left == 0 && right == 0) return 0;
  return 1;
}

// Unlike AND, an OR falls to 0 as soon as one side is 0: that side may accept any record, so every
// record has to be read anyway. 2 with 1 gives 1.
uint8_t OrLevel(uint8_t left, uint8_t right) {
  if (left == 2 && right == 2) return 2;
  if (left == 0 || right == 0) return 0;
  return 1;
}

// Declared ahead because Rate and RateChain call each other.
uint8_t Rate(TExpToken& node, FilterIndexes& indexes, FilterEstimates* estimates);

// The estimate of a node evaluated record by record: every slot read whole.
FilterEstimate Unrated(FilterIndexes& indexes) {
  const int64_t slots = indexes.RecordSlots();
  return {slots, slots * indexes.RecordSize()};
}

// The AND of two estimated sides: a side that would read more bytes than the other side's records
// read whole is demoted (evaluated on those records); the result reads both.
FilterEstimate EstimateAnd(TExpToken& left, TExpToken& right, FilterIndexes& indexes, FilterEstimates& estimates) {
  // References to unordered_map elements survive a rehash, so l stays valid even if looking up r
  // inserts an entry.
  FilterEstimate& l = estimates[&left];
  FilterEstimate& r = estimates[&right];
  const int64_t size = indexes.RecordSize();
  // Two sides that both carry the whole-table estimate end here, and their bytes are counted once:
  // with 1000 slots of 100 bytes the AND costs 100000 bytes, not 200000.
  if (l.bytes == r.bytes) return {std::min(l.records, r.records), l.bytes};
  // Example with 100-byte records: the left keeps 10 records for 200 bytes, the right would read
  // 70000. Reading the 10 records whole costs 1000, so the right gets level 0 and the estimate
  // {10, 1000}, and the AND becomes {10, 1200}. Only the level of the side itself changes; the
  // nodes below it keep theirs.
  if (l.bytes < r.bytes && l.records * size < r.bytes) {
    right.OptimizeLevel = 0;
    r = {l.records, l.records * size};
  } else if (r.bytes < l.bytes && r.records * size < l.bytes) {
    left.OptimizeLevel = 0;
    l = {r.records, r.records * size};
  }
  return {std::min(l.records, r.records), l.bytes + r.bytes};
}

// An AND or OR chain (left-deep) is rated in a loop from its innermost link out.
uint8_t RateChain(TExpToken& top, FilterIndexes& indexes, FilterEstimates* estimates) {
  // The loop keeps the recursion depth independent of the chain's length, so a filter joining
  // thousands of terms does not use up the stack. Only right operands and the operand below the
  // chain go through Rate recursively.
  std::vector<TExpToken*> chain = LeftChain(top);
  const bool is_and = IsAndNode(top);
  // Only the links of the same connective form the loop; the operand below them is rated whole.
  size_t links = 0;
  while (links < chain.size() && (is_and ? IsAndNode(*chain[links]) : IsOrNode(*chain[links]))) ++links;
  chain.resize(links);
  TExpToken* bottom = chain.back()->Left.get();
  uint8_t level = bottom != nullptr ? Rate(*bottom, indexes, estimates) : 0;
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    TExpToken& node = **link;
    uint8_t right = node.Right ? Rate(*node.Right, indexes, estimates) : 0;
    if (estimates != nullptr && node.Left && node.Right) {
      if (is_and) {
        (*estimates)[&node] = EstimateAnd(*node.Left, *node.Right, indexes, *estimates);
        // EstimateAnd may just have demoted one side, so both levels are read again from the
        // nodes. With the old values, two sides rated 2 would still give 2 although one is now
        // evaluated per record; read again they give 1. For the outer links node.Left is the
        // previous link, whose level was stored at the end of the last pass.
        level = node.Left->OptimizeLevel;
        right = node.Right->OptimizeLevel;
      } else {
        // The sum counts a record that meets both sides twice, so it is an upper bound for the
        // OR's records.
        const FilterEstimate& l = (*estimates)[node.Left.get()];
        const FilterEstimate& r = (*estimates)[node.Right.get()];
        (*estimates)[&node] = {l.records + r.records, l.bytes + r.bytes};
      }
    }
    level = is_and ? AndLevel(level, right) : OrLevel(level, right);
    node.OptimizeLevel = level;
    // An OR at level 0 reads every record, whatever its sides would have cost, so the sum stored
    // above is replaced.
    if (estimates != nullptr && !is_and && level == 0) (*estimates)[&node] = Unrated(indexes);
  }
  return level;
}

uint8_t Rate(TExpToken& node, FilterIndexes& indexes, FilterEstimates* estimates) {
  uint8_t level = 0;
  bool leaf = false;
  // A part without columns has the same value for every record and needs no reading: it is rated
  // 2, its operands are not visited, and its estimate below is all slots for 0 bytes. In an AND
  // such a side therefore never displaces the other one.
  if (!ExpressionHasColumns(&node)) {
    level = 2;
  } else if (IsAndNode(node) || IsOrNode(node)) {
    // RateChain stores the levels and estimates of all its links itself, so the code after the
    // branches must not run for them.
    return RateChain(node, indexes, estimates);
  } else if (IsNotNode(node)) {
    // A NOT is never rated above 1, even over an operand rated 2. Its estimate adds the whole read
    // of the operand's records: 50 records found for 1000 bytes, at 200 bytes a record, give
    // 11000.
    level = node.Left && Rate(*node.Left, indexes, estimates) > 0 ? 1 : 0;
    if (estimates != nullptr && level > 0) {
      const FilterEstimate operand = (*estimates)[node.Left.get()];
      (*estimates)[&node] = {operand.records, operand.bytes + operand.records * indexes.RecordSize()};
    }
  } else if (IsComparisonNode(node)) {
    level = RateComparison(node, indexes);
    leaf = true;
  } else if (node.Kind == kTokenExtended) {
    level = RateExtended(node, indexes);
    leaf = true;
  }
  node.OptimizeLevel = level;
  if (estimates != nullptr) {
    if (leaf && level > 0) {
      // CountRecords is asked only about leaves rated 1 or 2, the nodes it is defined for. For 30
      // records and a key of 20 bytes the estimate is 30 * 20 * 14 / 10 = 840 bytes; multiplying
      // before dividing keeps the fraction in integer arithmetic.
      const int64_t records = indexes.CountRecords(node);
      // Keys are read with about 40% besides them (page and entry overhead).
      (*estimates)[&node] = {records, records * indexes.KeyLength(node) * 14 / 10};
    } else if (!ExpressionHasColumns(&node)) {
      (*estimates)[&node] = {indexes.RecordSlots(), 0};
    } else if (level == 0) {
      (*estimates)[&node] = Unrated(indexes);
    }
  }
  return level;
}

// An operand of an AND chain and how many links below the node being reordered it sits; Reorder
// compares the depths to choose between an exchange and a swap.
struct Candidate {
  TExpToken* node = nullptr;
  int32_t depth = 0;
};

// The second condition is better than the first.
bool SecondBetter(const Candidate& first, const Candidate& second, const FilterEstimates* estimates) {
  const uint8_t a = first.node->OptimizeLevel;
  const uint8_t b = second.node->OptimizeLevel;
  if (estimates != nullptr) {
    const auto at = estimates->find(first.node);
    const auto bt = estimates->find(second.node);
    if (at != estimates->end() && bt != estimates->end() && at->second.bytes != bt->second.bytes) {
      // Fewer bytes win unless that would put a condition evaluated per record before an indexed
      // one: a second with level 0 and 800 bytes does not beat a first with level 2 and 5000
      // bytes.
      return bt->second.bytes < at->second.bytes && (b != 0 || a == 0);
    }
  }
  // Reached without estimates, or when they are equal or absent. Equal levels return false, so a
  // tie keeps the written order.
  return (a == 0 && b > 0) || (a == 1 && b == 2);
}

// Anything that is not an AND, an OR included, is one indivisible candidate, and so is an AND
// nested beyond the depth limit. On a tie the left operand wins.
Candidate BestAndOperand(TExpToken& side, int32_t depth, const FilterEstimates* estimates) {
  if (!IsAndNode(side) || depth > kMaxReorderDepth || !side.Left || !side.Right) return {&side, depth};
  const Candidate left = BestAndOperand(*side.Left, depth + 1, estimates);
  const Candidate right = BestAndOperand(*side.Right, depth + 1, estimates);
  return SecondBetter(left, right, estimates) ? right : left;
}

// Operands of the same AND are exchanged through their parent; nodes in different places of the
// tree are exchanged as subtrees.
void Exchange(TExpToken& a, TExpToken& b) {
  if (a.Parent == b.Parent && a.Parent != nullptr) {
    SwapOperands(*a.Parent);
  } else {
    SwapSubtrees(a, b);
  }
}

bool Reorder(TExpToken& node, int32_t depth, const FilterEstimates* estimates) {
  // Only ANDs reached from the root through other ANDs are reordered; one below an OR or a NOT
  // keeps its order.
  if (!IsAndNode(node) || !node.Left || !node.Right || depth > kMaxReorderDepth) return false;
  bool changed = false;
  const Candidate left = BestAndOperand(*node.Left, 1, estimates);
  const Candidate right = BestAndOperand(*node.Right, 1, estimates);
  if (!SecondBetter(left, right, estimates)) {
    // The best condition is on the left but deeper than the right's best. In (A AND B) AND C with
    // A best, the exchange gives (C AND B) AND A, and swapping the operands then gives A AND (C
    // AND B).
    if (right.depth < left.depth) {
      Exchange(*left.node, *right.node);
      SwapOperands(node);
      changed = true;
    }
  } else {
    // The best condition is on the right. If the left's candidate is shallower, they trade places:
    // A AND (B AND C) with C best becomes C AND (B AND A). Otherwise the whole sides are swapped:
    // (A AND B) AND C becomes C AND (A AND B).
    if (left.depth < right.depth) {
      Exchange(*left.node, *right.node);
    } else {
      SwapOperands(node);
    }
    changed = true;
  }
  // The operands are reordered after the move, since it changed what they contain. This also
  // finishes the work when the best condition is still nested: it is now in the left operand, and
  // this call brings it to the front there.
  if (Reorder(*node.Left, depth + 1, estimates)) changed = true;
  if (Reorder(*node.Right, depth + 1, estimates)) changed = true;
  return changed;
}

}  // namespace

bool IsComparisonNode(const TExpToken& node) {
  // The range test relies on the codes from kOpEqual to kOpLessOrEqual being comparisons only;
  // another operator placed between them would be taken for one.
  return (node.Kind == kTokenBinary || node.Kind == kTokenCompare) && node.Code >= kOpEqual &&
         node.Code <= kOpLessOrEqual;
}
bool IsAndNode(const TExpToken& node) { return node.Kind == kTokenBinary && node.Code == kOpAnd; }
bool IsOrNode(const TExpToken& node) { return node.Kind == kTokenBinary && node.Code == kOpOr; }
bool IsNotNode(const TExpToken& node) { return node.Kind == kTokenUnary && node.Code == kOpNot; }

IndexedColumn IndexedColumnOf(const TExpToken& node) {
  const TExpToken* tested = node.Kind == kTokenExtended ? node.GetArgument(0) : node.Left.get();
  if (tested == nullptr) return {};
  if (IsTextSearchToken(tested)) {
    const TExpToken* column = tested->GetArgument(1);
    return {column != nullptr && column->Kind == kTokenColumn ? column : nullptr, false, true};
  }
  if (tested->Kind == kTokenColumn) return {tested, node.Kind == kTokenCompare && node.CaseInsensitive, false};
  // UPPER or LOWER of a column counts as the column only when the node ignores case, and then it
  // asks for a case-insensitive index.
  if (node.CaseInsensitive && IsUpperLowerOfColumn(tested)) return {tested->GetArgument(0), true, false};
  return {};
}

bool KeyableConstant(const TExpToken& constant, const FieldDescriptor& field) {
  if (constant.IsNull) return true;
  // No conversion is tried: a SmallInt constant against an Integer field is refused, and the
  // comparison is evaluated per record.
  if (constant.DataType != field.Type()) return false;
  if (field.Type() == kFieldTypeString) {
    const size_t length = constant.StringValue().size();
    // The field size includes one byte beyond the text: a size of 21 takes texts of up to 20
    // bytes, and one of 21 is refused.
    return length + 1 <= field.FieldSize();
  }
  return true;
}

uint8_t RateFilterExpression(TExpToken& root, FilterIndexes& indexes, FilterEstimates* estimates) {
  // The map is keyed by node address, so entries left from an earlier tree could be mistaken for
  // nodes of this one.
  if (estimates != nullptr) estimates->clear();
  return Rate(root, indexes, estimates);
}

bool ReorderAndOperands(TExpToken& root, const FilterEstimates* estimates) {
  // Reordering follows the Parent links; the root's own Parent is not part of the tree.
  return Reorder(root, 0, estimates);
}

}  // namespace cairn
