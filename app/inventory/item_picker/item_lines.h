// The item of a document's line, as every line grid types it (adjustments, sales orders): a typed
// or picked item must exist and must not be suspended, and a line is not stored while its item is
// gone.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/entry/detail_lines.h"
#include "platform/dataset/field.h"

namespace kestal {

// The item about to be set on the current line (0 or null passes): one no record has is refused
// with "Item not found...\rPress Esc or enter a different item no"; a suspended one with "Item has
// been suspended", or, when it was chosen by its description (the grid on `description_column`),
// with "Item '<number>: <description>' has been suspended", the grid going back to `item_column`.
void CheckTypedItem(DetailLines& lines, ReadTables& read, const platform::TField& item, int item_column,
                    int description_column);
// Refuses to store the current line while its item is gone ("Item not found" and the line's undo
// words), the grid on `item_column`.
void CheckLineItem(DetailLines& lines, ReadTables& read, int item_column);

}  // namespace kestal
