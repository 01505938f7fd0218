// A date typed into a plain edit, one that is no field of a record (a report's as-of date), given
// the keys and the calendar the entry windows' date fields have: "+" and "-" move the date a day
// later or earlier, after reading what is typed (no date yet: today); Ctrl+Enter or a double-click
// opens the calendar, captioned as the module says, on the date read (or today), and the date
// chosen there is put in. The edit keeps the focus, its text selected. A text that is no date is
// refused by the module's reading, as leaving the edit refuses it.
#pragma once

#include <functional>
#include <string>

#include "app/kit/core/application_context.h"
#include "platform/dataset/variant.h"
#include "platform/ui/controls.h"

namespace kestal {

struct DateBoxDate {
  // The date the edit's text says (raises what the module refuses; 0: none).
  std::function<platform::DateTime()> read;
  // Puts a date in: the module keeps it and shows it in the edit.
  std::function<void(platform::DateTime)> put;
};

void UseDateBox(ApplicationContext& context, platform::Edit& edit, std::string calendar_caption, DateBoxDate date);

}  // namespace kestal
