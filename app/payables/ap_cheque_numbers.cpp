#include "app/payables/ap_cheque_numbers.h"

#include "app/kit/core/company_table.h"
#include "app/ledger/ledger_tables.h"
#include "platform/dataset/variant.h"

namespace kestal {

std::string ChequeNumberUsedMessage(int32_t cheque_no) {
  return "Cheque no. '" + std::to_string(cheque_no) + "' has already been used for this bank";
}

std::optional<int32_t> FirstUsedChequeNumber(cairn::TCairnDatabase& database, int32_t bank_id, int32_t first,
                                             int32_t last, int32_t except_cheque_id) {
  auto cheques = OpenCompanyTable(database, "APCheq", "ChequeNo");
  cheques->SetRange({platform::Variant(first)}, {platform::Variant(last)});
  for (cheques->First(); !cheques->Eof(); cheques->Next()) {
    if (IntegerOf(cheques->FieldByName("BankID")) != bank_id) continue;
    if (IntegerOf(cheques->FieldByName("ChequeID")) == except_cheque_id) continue;
    return IntegerOf(cheques->FieldByName("ChequeNo"));
  }
  return std::nullopt;
}

}  // namespace kestal
