// The one rounding of amounts every module shares: half away from zero to a whole number, after a
// first rounding at seven decimals.
//
// Amounts are decimal in the books but binary in a double, so 2.5 may arrive as 2.4999999996 after
// a multiplication; the first rounding at seven decimals takes such representation errors away
// before the halves are decided (2.4999999996 rounds to 3, 0.4999999 to 0). Callers round to a
// unit by scaling around it: cents are RoundToInteger(amount × 100) / 100.
#pragma once

namespace kestal {

// `value` rounded half away from zero after the first rounding at seven decimals. Never raises: a
// value too large for the first step (or not finite) keeps its digits for the second.
long double RoundToInteger(long double value);

}  // namespace kestal
