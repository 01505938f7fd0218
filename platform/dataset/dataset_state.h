// Questions about a dataset's state that callers would otherwise spell out each time.
#pragma once

#include "platform/dataset/db_types.h"

namespace platform {

// A record being edited or inserted, whose changes a Post keeps or a Cancel drops.
inline bool IsEditing(TDataSetState state) { return state == dsEdit || state == dsInsert; }

}  // namespace platform
