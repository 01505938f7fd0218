// Registers the currency and tax lists for their commands' form names ("frmCurrencies",
// "frmTaxes").
#pragma once

#include "app/kit/command_table.h"

namespace kestal {

void RegisterCurrencyAndTaxWindows(CommandTable& commands);

}  // namespace kestal
