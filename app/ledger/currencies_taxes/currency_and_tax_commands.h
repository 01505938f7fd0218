// Registers the currency and tax lists for their commands' form names ("frmCurrencies",
// "frmTaxes"). The table must outlive the windows: their account buttons open the account list
// through it.
#pragma once

#include "app/kit/command_table.h"

namespace kestal {

void RegisterCurrencyAndTaxWindows(CommandTable& commands);

}  // namespace kestal
