// BCD values of the engine: the 34-byte `TBcd` codec (platform/locale/bcd.h, shared with the
// datasets) and the numbers of tables older than format 4.00.
#pragma once

#include <cstdint>

#include "engine/core/values/currency.h"
#include "platform/locale/bcd.h"

namespace cairn {

using platform::BCDToCurrency;
using platform::CurrencyToBCD;
using platform::kBcdEnginePrecision;
using platform::kBcdNegativeBit;
using platform::kBcdPlacesMask;
using platform::ReadBcd;
using platform::TBcd;
using platform::WriteBcd;

// Reads a number of a table older than format 4.00: the last decimal digit of n counts the
// decimal places of the number formed by its other digits (123452 is 123.45). The digits go
// through a floating-point text, so numbers of more than 15 digits are not read correctly;
// false when the resulting text does not read as currency.
bool OldBCDToCurrency(int64_t n, Currency& value);

}  // namespace cairn
