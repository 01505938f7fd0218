// How a party's entry window (a vendor's, a customer's) starts a new record: its number and key
// come first, and without them no window is shown.
#pragma once

#include <functional>

#include "app/kit/entry/entry_window.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// Starts `party` in `window`: `numbers` sets its number and key, drawn first; then it takes the
// company's default currency (when the company names one) and is not suspended; then `own` sets
// the module's own first values. When any of it fails, the window made for the record goes along
// (it is released) and the refusal is raised.
void StartNewParty(EntryWindow& window, platform::TDataSet& party, const std::function<void()>& numbers,
                   const std::function<void()>& own = {});

}  // namespace kestal
