// Item classes of the query model.
#include "engine/sql/parse/query_items.h"

namespace cairn {

// Carries the out-of-line parts of the item model: mapping a function code to its aggregate kind,
// storing a select item's column name and freeing the fields of an index definition.
uint8_t AggregateKindOfFunction(uint8_t function_code) {
  switch (function_code) {
    case kFnSum:
      return kAggregateSum;
    case kFnRunSum:
      return kAggregateRunSum;
    case kFnMin:
      return kAggregateMin;
    case kFnMax:
      return kAggregateMax;
    case kFnAvg:
      return kAggregateAvg;
    case kFnStdDev:
      return kAggregateStdDev;
    case kFnCount:
      return kAggregateCount;
    case kFnList:
      return kAggregateList;
    default:
      return kAggregateNone;
  }
}

void TResultField::SetColumnName(std::string_view name) {
  ColumnName = ShortText(name);
  // A result name that is already set stays, so calling this again with another column changes
  // ColumnName alone.
  if (ResultName.empty() && ColumnName != "*") ResultName = ColumnName;
}

TCreateIndex::~TCreateIndex() { FreeItemsInReverse(Fields); }

}  // namespace cairn
