// The budget editor: one account's budget for one year, an opening balance and twelve period
// amounts, each typed in its box or set by dragging the track bar beside it (budget_scale.h).
//
// Opened by the budget list ("frmGLBudget") for a new row, which takes the account of the list's
// current row, or on the row (account, year) the list stands on. The scale of the bars is chosen
// each time the editor is shown and kept while it is open; a bar dragged sets its amount, an
// amount typed moves its bar (pinned at the end beyond the scale), and a change of account sets
// every bar again in the new account's direction.
//
// The account is typed by number (or chosen by name, or in the account list): a number no account
// has is refused with "Account no. '<text>' not found", a key no account has with "Account not
// found". The year is typed with two digits. Saving refuses a row without an account ("Field
// 'Account' must have a value") or whose account was deleted meanwhile ("GL Account no longer
// exists"), and a second budget of the account for that year ("Budget for this account and year
// already exists", the account box focused); then the list reads its rows again and stands on the
// saved one.
#pragma once

#include <array>
#include <string>

#include "app/kit/controls/control_hooks.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/number_text.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class BudgetEditor : public EntryWindow {
  Q_OBJECT

 public:
  // Bar and box 0 are the opening balance's, 1 to 12 the periods'.
  static constexpr int kAmounts = 13;

  explicit BudgetEditor(ApplicationContext& context);

  LookupSlots& Account() const { return account_; }
  platform::Edit& AccountBox() const;
  platform::DBEdit& YearBox() const { return *year_; }
  platform::DBEdit& AmountBox(int index) const { return *boxes_.at(static_cast<size_t>(index)); }
  platform::TrackBar& Bar(int index) const { return *bars_.at(static_cast<size_t>(index)); }

  // The amount a bar at full position stands for (0 until the first showing).
  platform::Currency TrackBarScale() const { return scale_; }
  // The bar position of `amount` for the row's account.
  int TrackBarPosition(platform::Currency amount);
  // The amount of a bar `position` for the row's account; puts the row into edit first.
  platform::Currency AmountViaTrackBar(int position);

  // The row (GLAccountID, GLYear) of the arguments, given together or as the two values.
  void TakeArguments(const WindowArguments& arguments) override;

 private:
  // The row's account's type (0 when it has none or it cannot be read) and name.
  int AccountType();
  std::string AccountName();
  void UpdateCaption();
  void ChooseScale();
  void SetBars();
  // Sets bar `index` to `position` from its amount (not a move of the user's).
  void SetBar(int index, int position);
  void BarMoved(int index);
  void TakeListAccount();
  void ShowSavedInList(const platform::Variant& key);

  LookupSlots& account_;
  platform::DBEdit* year_ = nullptr;
  std::array<platform::DBEdit*, kAmounts> boxes_{};
  std::array<platform::TrackBar*, kAmounts> bars_{};
  platform::Currency scale_ = 0;
  bool setting_bar_ = false;  // a bar is set from its amount
  bool moving_bar_ = false;   // the user moves a bar: its amount follows it
  ControlHooks hooks_;        // last: the bars' handlers go before anything they reach
};

void RegisterBudgetEditor(WindowRegistry& windows);

}  // namespace kestal
