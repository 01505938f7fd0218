// AccountLinesWindow: the document window whose lines are amounts to ledger accounts (a journal
// voucher's lines, an AP invoice's distribution), over DocumentWindow. Its grid is the amount, the
// account's number (with the account picker) and the account's name, in that order, and its lines
// are checked as account_lines.h says, except lines a copy writes as they were stored. The module
// says its kind, its header and what its lines count to.
#pragma once

#include <string>

#include "app/kit/documents/document_window.h"
#include "platform/ui/db_grid.h"

namespace kestal {

// The titles of the amount and name columns ("": the fields' own labels).
struct AccountLineTitles {
  std::string amount = {};
  std::string name = {};
};

class AccountLinesWindow : public DocumentWindow {
  Q_OBJECT

 public:
  AccountLinesWindow(ApplicationContext& context, const DocumentKind& kind);

  // The grid's columns.
  static constexpr int kAmountColumn = 0;
  static constexpr int kAccountColumn = 1;
  static constexpr int kNameColumn = 2;

 protected:
  // The lines' grid below the header (DBGrid1) with its checks; `back_to` as AddLinesGrid says.
  platform::DBGrid& AddAccountLines(QWidget* back_to, AccountLineTitles titles = {});
};

}  // namespace kestal
