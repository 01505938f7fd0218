// The shared error handler of the company's tables: an edit or delete that fails is dropped
// without the dataset's own message. A record locked by another user asks whether to try again
// (Yes retries the same operation); a record changed or deleted since it was read says so and
// refreshes the table; anything else shows its message.
#pragma once

#include <exception>

#include "platform/dataset/dataset.h"

namespace kestal {

inline constexpr uint16_t kRecordLockFailed = 10258;
inline constexpr uint16_t kKeyOrRecordDeleted = 8708;

void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action);

}  // namespace kestal
