// The form names the ledger's windows are registered and opened under, so the windows that open
// one another by name spell each name once.
#pragma once

namespace kestal {

inline constexpr char kTotalsForm[] = "frmGLBalances";
inline constexpr char kBudgetForm[] = "frmGLBudget";
inline constexpr char kHistoryForm[] = "frmGLHistory";
inline constexpr char kVoucherForm[] = "frmJV";
inline constexpr char kAccountFindForm[] = "frmGLAccountsFind";
// The budget editor, which New and Edit of the budget list open.
inline constexpr char kBudgetEditorForm[] = "frmGLBudgetAccount";

}  // namespace kestal
