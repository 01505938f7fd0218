// Cheque numbers: a number names one form of a bank's cheque stock, so within a bank it is held by
// one cheque at most, whether it was typed, typed for a void cheque, or given by a print run.
// A number is above 0; an empty number is a cheque not printed yet.
//
// A print run numbers a bank's unprinted cheques in print order, one number per form: a cheque
// whose stub runs over onto further pages takes a form for each, printed VOID. Each VOID form is
// recorded as a void cheque of the bank with its number (posted, as a void cheque is), so no
// number disappears. A run whose numbers would reach one the bank holds is refused before
// anything is printed, naming that number; so is a run one of whose cheques is no longer an
// unprinted cheque of the bank (another user's run numbered it meanwhile), checked again inside
// the numbering's transaction, so two users printing the same cheques at once never both number
// them. When the forms did not print well, the run is taken
// back: its cheques lose their numbers and its void cheques go, so they can be printed anew.
// Numbering and taking back are each one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/control_record.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// "Cheque no. '<number>' has already been used for this bank".
std::string ChequeNumberUsedMessage(int32_t cheque_no);
inline constexpr char kChequeNumberNotAboveZero[] = "Cheque no. must be greater than 0";
// The refusal of a run one of whose cheques another user numbered, moved to another bank or
// deleted since the run was planned.
inline constexpr char kChequesNumberedMeanwhile[] =
    "The cheques to print were changed meanwhile by another user; nothing was numbered. Please try again.";

// The lowest number from `first` to `last` that a cheque of bank `bank_id` other than
// `except_cheque_id` holds, read afresh; none when all are free.
std::optional<int32_t> FirstUsedChequeNumber(cairn::TCairnDatabase& database, int32_t bank_id, int32_t first,
                                             int32_t last, int32_t except_cheque_id = -1);

// The tables a print run's numbering and its taking back write.
inline const std::vector<std::string> kChequeNumberingTables = {"APCheq", "APChqCtl"};
// Cheque keys start at 1, also in a company whose counter was never written (it reads 0): a
// cheque keyed 0 would read as a cheque without a key.
inline constexpr NumberFamily kChequeKeys{};

// A number a print run cannot start with or reach, with the message the user reads.
class ChequeNumberRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The next cheque key of `keys` (`APChqCtl`, held) that no cheque of `cheques` and no line of
// `lines` (`APInvChq` on its "ChequeID" index) holds.
int32_t NextFreeChequeID(ControlRecord& keys, cairn::TCairnTable& cheques, cairn::TCairnTable& lines);

// The bank's cheques a print run prints: unnumbered, of a vendor, by vendor name, then number.
std::vector<int32_t> ChequesToPrint(cairn::TCairnDatabase& database, int32_t bank_id);

// The forms a cheque takes whose stub has `lines` lines, `on_face` of them fitting below its face
// and `per_void` below each VOID face.
int FormsForStub(int lines, int on_face, int per_void);

// A print run's cheques in print order, each with the forms it takes.
struct PrintedCheque {
  int32_t cheque_id = 0;
  int forms = 1;
};
struct ChequePrintRun {
  int32_t bank_id = 0;
  int32_t first_number = 0;
  std::vector<PrintedCheque> cheques;
};
// What a numbering wrote: each cheque's number, and the void cheques of its VOID forms.
struct NumberedRun {
  std::vector<int32_t> cheque_ids, numbers;
  std::vector<int32_t> void_cheque_ids, void_numbers;
};

// Numbers the run (see the file comment); refuses (ChequeNumberRefusal), before writing anything, a
// first number below 1, a cheque of the run no longer unprinted or of the bank, and a range that
// reaches a number the bank holds.
NumberedRun NumberChequeRun(cairn::TCairnDatabase& database, const ChequePrintRun& run);
// Takes the run back: its cheques unnumbered, its void cheques deleted.
void TakeBackChequeRun(cairn::TCairnDatabase& database, const NumberedRun& run);

}  // namespace kestal
