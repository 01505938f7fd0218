/*
 * Supplies the account column of document lines and attaches two checks to a window's lines. The
 * first runs when a line's GLAccountID is set, the second when the line itself is checked. Both
 * look the account up through the window's read tables and refuse by throwing the message.
 */
#include "app/ledger/accounts/account_lines.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"
#include "platform/ui/db_grid.h"

namespace kestal {

LineColumn AccountColumn(int width) {
  return {.field = "GLAccount", .width = width, .picker = "frmGLAccountSearch", .picked_key = "GLAccountID"};
}

void CheckLineAccounts(EntryWindow& window, int account_column, int name_column, std::function<bool()> skip) {
  DetailLines& lines = *window.Detail();
  // An empty std::function throws when called, so it is tested first; both checks hold a copy of
  // this wrapper.
  auto skipped = [skip = std::move(skip)] { return skip && skip(); };
  lines.Events()
      .Validate("GLAccountID")
      .Add([&window, &lines, account_column, name_column, skipped](platform::TField& account) {
        // A cleared account passes here, and the line check below refuses it if it is still empty.
        if (skipped() || account.IsNull() || account.AsInteger() == 0) return;
        cairn::TCairnTable& accounts = window.Read().Get("GLAccnt");
        // The key came from the picker when the name column is current: the person saw the name.
        const bool from_name = lines.Grid().SelectedIndex() == name_column;
        if (!accounts.Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
          throw std::runtime_error("GL Account not found...\rPress Esc or enter a different account no");
        }
        if (!accounts.FieldByName("Suspended").AsBoolean()) return;
        if (from_name) {
          lines.SelectColumn(account_column);
          throw std::runtime_error("GL Account '" + accounts.FieldByName("GLAccount").AsString() + ": " +
                                   accounts.FieldByName("AccountName").AsString() + "' has been suspended");
        }
        throw std::runtime_error("GL Account has been suspended");
      });
  // Suspension is not tested again here, so a line whose account was suspended after it was
  // entered still passes.
  lines.OnLineChecks.Add([&window, &lines, account_column, skipped] {
    if (skipped()) return;
    platform::TField& account = lines.Table().FieldByName("GLAccountID");
    if (account.IsNull() || account.AsInteger() == 0) {
      lines.SelectColumn(account_column);
      throw std::runtime_error(std::string("Field 'GL Account' must have a value") + kLineUndo);
    }
    if (!window.Read().Get("GLAccnt").Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
      throw std::runtime_error(std::string("GL Account not found") + kLineUndo);
    }
  });
}

}  // namespace kestal
