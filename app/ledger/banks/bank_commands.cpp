/*
 * Maps each form name to the window class that opens under it, so callers need only the name.
 */
#include "app/ledger/banks/bank_commands.h"

#include "app/ledger/banks/bank_book.h"
#include "app/ledger/banks/bank_windows.h"

namespace kestal {

void RegisterBankWindows(WindowRegistry& windows) {
  windows.AddList<BanksList>("frmBanks");
  windows.AddEntry<BankWindow>("frmBank");
  windows.AddList<BankBook>("frmBankBook");
}

}  // namespace kestal
