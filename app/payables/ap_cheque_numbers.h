// Cheque numbers: a number names one form of a bank's cheque stock, so within a bank it is held by
// one cheque at most, whether it was typed, typed for a void cheque, or given by a print run.
// A number is above 0; an empty number is a cheque not printed yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/components/cairn_database.h"

namespace kestal {

// "Cheque no. '<number>' has already been used for this bank".
std::string ChequeNumberUsedMessage(int32_t cheque_no);
inline constexpr char kChequeNumberNotAboveZero[] = "Cheque no. must be greater than 0";

// The lowest number from `first` to `last` that a cheque of bank `bank_id` other than
// `except_cheque_id` holds, read afresh; none when all are free.
std::optional<int32_t> FirstUsedChequeNumber(cairn::TCairnDatabase& database, int32_t bank_id, int32_t first,
                                             int32_t last, int32_t except_cheque_id = -1);

}  // namespace kestal
