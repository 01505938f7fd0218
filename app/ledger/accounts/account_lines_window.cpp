/*
 * Builds the three-column account grid of a document window and puts the shared account checks on
 * its lines.
 */
#include "app/ledger/accounts/account_lines_window.h"

#include <utility>

#include "app/kit/entry/detail_lines.h"
#include "app/ledger/accounts/account_lines.h"

namespace kestal {

AccountLinesWindow::AccountLinesWindow(ApplicationContext& context, const DocumentKind& kind)
    : DocumentWindow(context, kind) {}

platform::DBGrid& AccountLinesWindow::AddAccountLines(QWidget* back_to, AccountLineTitles titles) {
  // The column order must match kAmountColumn, kAccountColumn and kNameColumn, whose numbers the
  // checks use to select and compare columns.
  platform::DBGrid& grid = AddLinesGrid({{.field = "GLAmount", .width = 110, .title = std::move(titles.amount)},
                                         AccountColumn(90),
                                         {.field = "AccountName", .width = 260, .title = std::move(titles.name)}},
                                        back_to);
  // Copying() is asked at each check, not once here.
  CheckLineAccounts(*this, kAccountColumn, kNameColumn, [this] { return Copying(); });
  return grid;
}

}  // namespace kestal
