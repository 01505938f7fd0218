// How adjustments are shown and typed: the header (`IAdjust`) with its period text and warehouse
// name, and the lines (`IAdjDet`) with the item's number and description looked up.
#pragma once

#include "app/kit/core/field_formats.h"

namespace kestal {

// `IAdjust`: the period ("3/2026", "Periodppyyyy"), date, description, warehouse by key with the
// looked-up "WarehouseName", and the posted flag shown "Yes"/"No".
const FieldList& AdjustmentFields();
// `IAdjDet`: quantity, item by key with the looked-up "ItemNo" and "ItemDescription".
const FieldList& AdjustmentLineFields();

}  // namespace kestal
