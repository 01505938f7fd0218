// Registers the bank list ("frmBanks"), the bank window ("frmBank") and the bank book
// ("frmBankBook").
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterBankWindows(WindowRegistry& windows);

}  // namespace kestal
