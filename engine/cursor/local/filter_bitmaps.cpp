// Filter bitmaps from indexes: each comparison, IN list and BETWEEN the planner rated is answered by
// key-range scans of the index that serves its column, TEXTSEARCH by the full-text index, NOT, AND
// and OR by bitmap operations, and every node rated 0 by record-by-record evaluation (CursorView).
//
// A node's bitmap is built in one of two modes: all records (every record slot may end set), or
// candidates (only records whose bit is set are worth evaluating; a key-range answer may set others,
// and the caller ANDs). The cursor's current index and position are never touched: the scans run on
// trees of their own.
#include <algorithm>
#include <cstring>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/key_encoding.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/view/filter_planner.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

namespace {

constexpr uint8_t kBetweenOp = kOpBetween;
constexpr size_t kWordBytesInKey = 60;

bool IsTrue(TExpToken& node) { return !node.IsNull && NormalizeBoolean(node.ReadValue<int16_t>()) == 1; }

}  // namespace

// The index that serves a column, its key definition and a tree of its own on it.
struct LocalCursor::KeyTarget {
  const FieldDescriptor* field = nullptr;
  std::unique_ptr<IndexTree> index;
};

LocalCursor::KeyTarget LocalCursor::TargetIndex(const TExpToken& column, bool case_insensitive) {
  KeyTarget target;
  target.field = FieldDescriptorAt(column.FieldNumber);
  const int32_t number = SelectIndexForField(column.FieldNumber, case_insensitive, false);
  // The index the planner rated the node for may have been deleted since: no key then.
  if (target.field == nullptr || number < 0) return target;
  target.index = std::make_unique<IndexTree>(*open_->table, number, *open_->collation);
  return target;
}

void LocalCursor::CollectKeys(const KeyTarget& target, const uint8_t* start, const uint8_t* end,
                              TRecordsBitmap& bitmap) {
  bitmap.ClearAll();
  if (target.index->Key().CompareKeys(start, end) > 0) return;
  target.index->Tree().CollectKeyRange(start, end, bitmap);
}

bool LocalCursor::BuildFilterBitmap(TFilter& filter, TRecordsBitmap& bitmap, bool candidates) {
  if (!filter.expression) return false;
  TRecordsBitmap seed;
  if (candidates) seed.Assign(bitmap);
  BuildNodeBitmap(filter, *filter.expression, bitmap, candidates);
  if (candidates) bitmap.AndBits(seed);
  return true;
}

void LocalCursor::BuildNodeBitmap(TFilter& filter, const TExpToken& node, TRecordsBitmap& bitmap, bool candidates) {
  if (bitmap.GetSize() == 0 || (candidates && bitmap.Count() == 0)) return;
  TExpToken& mutable_node = const_cast<TExpToken&>(node);
  if (!ExpressionHasColumns(&node)) {
    EvaluateExpression(mutable_node, EvalContext());
    if (!IsTrue(mutable_node)) {
      bitmap.ClearAll();
    } else if (!candidates) {
      bitmap.SetAll();
      open_->view.ClearDeletedRecords(bitmap);
    }
    return;
  }
  if (node.OptimizeLevel == 0) {
    open_->view.EvaluateRecords(filter, &node, bitmap, candidates);
    return;
  }
  if (IsNotNode(node)) {
    TRecordsBitmap copy;
    copy.Assign(bitmap);
    copy.SetAll();
    BuildNodeBitmap(filter, *node.Left, copy, false);
    copy.NotBits();
    open_->view.ClearDeletedRecords(copy);
    bitmap.Assign(copy);
    return;
  }
  if (IsAndNode(node)) {
    TRecordsBitmap left;
    left.Assign(bitmap);
    if (!candidates) left.SetAll();
    BuildNodeBitmap(filter, *node.Left, left, true);
    if (candidates) left.AndBits(bitmap);
    TRecordsBitmap right;
    right.Assign(left);
    BuildNodeBitmap(filter, *node.Right, right, true);
    right.AndBits(left);
    bitmap.Assign(right);
    return;
  }
  if (IsOrNode(node)) {
    TRecordsBitmap left;
    left.Assign(bitmap);
    left.SetAll();
    BuildNodeBitmap(filter, *node.Left, left, false);
    TRecordsBitmap right;
    right.Assign(left);
    right.SetAll();
    BuildNodeBitmap(filter, *node.Right, right, false);
    right.OrBits(left);
    bitmap.Assign(right);
    return;
  }
  const IndexedColumn target = IndexedColumnOf(node);
  if (target.text_search) {
    const TExpToken& search = *node.Left->GetArgument(0);
    const std::vector<int16_t>& text_fields = TextIndexFields();
    const bool indexed =
        std::find(text_fields.begin(), text_fields.end(), target.column->FieldNumber) != text_fields.end();
    if (!indexed || !TextSearchBitmap(bitmap, target.column->FieldNumber, search.StringValue())) {
      open_->view.EvaluateRecords(filter, &node, bitmap, candidates);
    }
    return;
  }
  if (target.column == nullptr) {
    open_->view.EvaluateRecords(filter, &node, bitmap, candidates);
    return;
  }
  const KeyTarget index = TargetIndex(*target.column, target.case_insensitive);
  if (!index.index) {
    open_->view.EvaluateRecords(filter, &node, bitmap, candidates);
    return;
  }
  if (IsComparisonNode(node)) {
    ComparisonBitmap(bitmap, node.Code, node.Kind == kTokenCompare ? node.PartialLength : 0, node.Right.get(), index);
  } else if (node.Code == kOpInList || node.Code == kOpNotInList) {
    const bool in = node.Code == kOpInList;
    TRecordsBitmap item;
    for (size_t i = 1; i < node.ArgumentCount(); ++i) {
      item.Assign(bitmap);
      ComparisonBitmap(item, in ? kOpEqual : kOpNotEqual, 0, node.GetArgument(i), index);
      if (i == 1) {
        bitmap.Assign(item);
      } else if (in) {
        bitmap.OrBits(item);
      } else {
        bitmap.AndBits(item);
      }
    }
  } else {
    BetweenBitmap(bitmap, node, index);
  }
}

void LocalCursor::ComparisonBitmap(TRecordsBitmap& bitmap, uint8_t op, int32_t partial_length,
                                   const TExpToken* constant, const KeyTarget& target) {
  const FieldDescriptor& field = *target.field;
  const IndexKey& key = target.index->Key();
  const bool null = constant == nullptr || constant->IsNull;
  const bool text = field.Type() == kFieldTypeString;
  if (null && !text && (op == kOpGreater || op == kOpLess)) {
    bitmap.ClearAll();
    return;
  }
  KeyBuffer value{};
  if (!null) {
    value[0] = 1;
    FieldSizeItems items;
    items.type = field.Type();
    items.subtype = field.Subtype();
    items.size = field.FieldSize();
    std::vector<uint8_t> stored(std::max<size_t>(field.FieldSize(), 1), 0);
    if (text) {
      const std::string string = constant->StringValue();
      std::memcpy(stored.data(), string.data(), std::min(string.size(), stored.size() - 1));
    } else {
      std::memcpy(stored.data(), constant->Value(), std::min<size_t>(stored.size(), constant->BufferSize()));
    }
    EncodeFieldKey(items, stored.data(), value.data(), open_->locale_id, key.CaseInsensitive() && text);
  }
  const auto collect = [&](uint8_t range_op, bool bounded, TRecordsBitmap& into) {
    KeyBuffer start = value;
    KeyBuffer end{};
    key.BuildComparisonRange({.op = range_op, .bounded = bounded, .value_null = null, .partial_length = partial_length},
                             start.data(), end.data());
    CollectKeys(target, start.data(), end.data(), into);
  };
  if (null && text) {
    // A text against NULL: "=" and "<=" keep the records without a text, "<>" the others, ">="
    // every record, "<" and ">" none (the NULL constant compares as the empty text only in ">="
    // and "<=").
    if (op == kOpGreater || op == kOpLess) {
      bitmap.ClearAll();
      return;
    }
    if (op == kOpGreaterOrEqual) {
      bitmap.SetAll();
    } else {
      collect(kOpEqual, false, bitmap);
      if (op != kOpNotEqual) return;
      bitmap.NotBits();
    }
    open_->view.ClearDeletedRecords(bitmap);
    return;
  }
  // Under a locale other than 0 the collation weighs letters before case and accents, so neither a
  // key of the highest characters nor the key just below or above a text can be named from the
  // character order: every range is built from the two that need neither, "=" and "<=" (from the
  // lowest key, which is the empty text), and the complement among the records that exist.
  const bool collated = text && open_->locale_id != 0 && partial_length == 0 && op != kOpEqual && op != kOpLessOrEqual;
  if (collated) {
    const auto below = [&](TRecordsBitmap& into) {  // "<": "<=" without "="
      collect(kOpLessOrEqual, false, into);
      if (null) return;
      TRecordsBitmap equal;
      equal.Assign(into);
      collect(kOpEqual, false, equal);
      equal.NotBits();
      into.AndBits(equal);
    };
    if (op == kOpLess) {
      below(bitmap);
      return;
    }
    if (op == kOpGreater) {
      collect(kOpLessOrEqual, false, bitmap);
    } else if (op == kOpGreaterOrEqual) {
      below(bitmap);
    } else {
      collect(kOpEqual, false, bitmap);
    }
    bitmap.NotBits();
    open_->view.ClearDeletedRecords(bitmap);
  } else if (op != kOpNotEqual || null) {
    collect(op, false, bitmap);
  } else if (partial_length > 0) {
    collect(kOpEqual, false, bitmap);
    bitmap.NotBits();
    open_->view.ClearDeletedRecords(bitmap);
  } else {
    // Records below the value, those with no value included, and those above it.
    collect(kOpLess, true, bitmap);
    TRecordsBitmap above;
    above.Assign(bitmap);
    collect(kOpGreater, false, above);
    bitmap.OrBits(above);
  }
}

void LocalCursor::BetweenBitmap(TRecordsBitmap& bitmap, const TExpToken& node, const KeyTarget& target) {
  // The planner admits only two bounds that are not NULL, of the column's type.
  if (node.Code == kBetweenOp) {
    const TExpToken& low = *node.GetArgument(1);
    const TExpToken& high = *node.GetArgument(2);
    TRecordsBitmap from;
    from.Assign(bitmap);
    ComparisonBitmap(from, kOpGreaterOrEqual, 0, &low, target);
    ComparisonBitmap(bitmap, kOpLessOrEqual, 0, &high, target);
    bitmap.AndBits(from);
    return;
  }
  // NOT BETWEEN: the complement of BETWEEN among the live records, NULLs included.
  TRecordsBitmap inside;
  inside.Assign(bitmap);
  const TExpToken& low = *node.GetArgument(1);
  const TExpToken& high = *node.GetArgument(2);
  TRecordsBitmap from;
  from.Assign(bitmap);
  ComparisonBitmap(from, kOpGreaterOrEqual, 0, &low, target);
  ComparisonBitmap(inside, kOpLessOrEqual, 0, &high, target);
  inside.AndBits(from);
  inside.NotBits();
  open_->view.ClearDeletedRecords(inside);
  bitmap.Assign(inside);
}

bool LocalCursor::TextSearchBitmap(TRecordsBitmap& bitmap, int16_t field, std::string_view search) {
  OpenState& open = *open_;
  TextIndexWordList words(open.locale_id);
  SplitWords(search, field, words, WordText::kSearchText);
  // Under a locale the index orders words by its collation, where a prefix's key range also holds
  // words that differ from it only in accents: a prefix search is answered per record there.
  const bool has_prefix = [&] {
    for (int32_t i = 0; i < words.Count(); ++i) {
      if (!words.Word(i).empty() && words.Word(i).back() == '*') return true;
    }
    return false;
  }();
  if (has_prefix && open.locale_id != 0) return false;
  // A prefix that a stop word begins with would find that word per record but not in the index.
  const TLocaleStringList& stop_words = LoadTextIndexParams().stop_words;
  for (int32_t i = 0; i < words.Count(); ++i) {
    const std::string& word = words.Word(i);
    if (word.empty() || word.back() != '*') continue;
    std::string prefix = word.substr(0, word.size() - 1);
    LocaleUpperCase(open.locale_id, prefix);
    for (int32_t s = 0; s < stop_words.Count(); ++s) {
      std::string stop = stop_words[s];
      LocaleUpperCase(open.locale_id, stop);
      if (stop.compare(0, prefix.size(), prefix) == 0) return false;
    }
  }
  KeyTarget target;
  target.index = std::make_unique<IndexTree>(*open.table, kFullTextIndex, *open.collation);
  bool first = true;
  TRecordsBitmap found;
  for (int32_t i = 0; i < words.Count(); ++i) {
    std::string word = words.Word(i);
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) {
      word.pop_back();
    } else if (IsStopWord(word)) {
      continue;
    }
    KeyBuffer start{};
    KeyBuffer end{};
    open_->writer->TextKey(field, word, 0, start.data());
    const int32_t length = static_cast<int32_t>(std::min(word.size(), kWordBytesInKey));
    target.index->Key().BuildComparisonRange({.op = kOpEqual, .partial_length = prefix ? length : 0}, start.data(),
                                             end.data());
    found.Assign(bitmap);
    CollectKeys(target, start.data(), end.data(), found);
    if (first) {
      bitmap.Assign(found);
      first = false;
    } else {
      bitmap.AndBits(found);
    }
  }
  if (first) {
    // Only stop words: every record contains them, as record-by-record evaluation answers.
    bitmap.SetAll();
    open.view.ClearDeletedRecords(bitmap);
  }
  return true;
}

}  // namespace cairn
