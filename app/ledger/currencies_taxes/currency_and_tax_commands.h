// Registers the currency and tax lists ("frmCurrencies", "frmTaxes") and their entry windows
// ("frmCurrency", "frmTax").
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterCurrencyAndTaxWindows(WindowRegistry& windows);

}  // namespace kestal
