/*
 * Decides whether an account may be deleted by searching the tables that can name it. A fixed list
 * pairs each table and field with a reason, and the check walks that list until one lookup
 * succeeds. A new field that stores an account key needs an entry here, or it will not hold back a
 * delete.
 */
#include "app/ledger/accounts/account_references.h"

namespace kestal {

namespace {

constexpr std::string_view kCurrencies = "Currency(s) exist for this account";
constexpr std::string_view kItems = "Item(s) exist for this account";

}  // namespace

const std::vector<AccountReference>& AccountReferences() {
  // Order decides which reason is given: an account named both by an item's SalesGLAccountID and
  // by a GLHist row is refused with the item reason. The entries are views of string literals, so
  // they stay valid for the whole run.
  static const std::vector<AccountReference> references = {
      {"Item", "SalesGLAccountID", kItems},
      {"Tax", "TaxGLAccountID", "Tax(s) exist for this account"},
      {"Currency", "DfltWriteOffGLAccountID", kCurrencies},
      {"Currency", "APGLAccountID", kCurrencies},
      {"Currency", "GainLossExchangeGLAccntID", kCurrencies},
      {"Currency", "APDiscGLAccountID", kCurrencies},
      {"Currency", "ARGLAccountID", kCurrencies},
      {"Currency", "ARDiscGLAccountID", kCurrencies},
      {"Bank", "BankGLAccountID", "Bank(s) exist for this account"},
      {"Company", "DfltSalesGLAccountID", "Your Company uses this account (Default Sales GL Account)"},
      {"Company", "DfltCOGSGLAccountID", "Your Company uses this account (Default Cost of Goods Sold GL Account)"},
      {"Company", "DfltInventoryGLAccountID", "Your Company uses this account (Default Inventory GL Account)"},
      {"GLActual", "GLAccountID", "GL Totals data exists for this account"},
      {"GLBudget", "GLAccountID", "Budget data exists for this account"},
      {"GLHist", "GLAccountID", "GL History exists for this account"},
      {"JVDet", "GLAccountID", "JV(s) exist for this account"},
      {"APInvDet", "GLAccountID", "AP Invoice(s) exist for this account"},
      {"ARInvPmt", "WriteOffGLAccountID", "AR Payment(s) exist for this account"},
      {"Item", "COGSGLAccountID", kItems},
      {"Item", "InventoryGLAccountID", kItems},
  };
  return references;
}

std::string AccountDeleteRefusal(ApplicationContext& context, int32_t account_id) {
  const platform::Variant key(account_id);
  // Opened for this check alone, so the company's row is read afresh too: another copy may have
  // changed its defaults since this one opened the company.
  ReadTables read(context);
  for (const AccountReference& reference : AccountReferences()) {
    // The first hit ends the search, so later tables are not opened by this loop.
    if (read.Get(reference.table).Locate(reference.field, key, {})) return std::string(reference.reason);
  }
  return {};
}

}  // namespace kestal
