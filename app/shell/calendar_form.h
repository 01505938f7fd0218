// The pop-up date picker behind the calendar buttons of date fields and date boxes: made once at
// start and shown modally by the shell's context (ShellContext::PickDate). The caller sets the
// caption to the field's label, SetDate with the field's date (or today), shows it, and on OK
// stores GetDate.
//
// Keys: Left and Right move one day, or one month with exactly Ctrl held (Ctrl+Shift+Left is a
// day); Up and Down move a week. A month step keeps the day of the month but not past the
// target month's last day (31 March back a month is the end of February). A click on a day
// closes the window with OK.
#pragma once

#include "platform/locale/date_calendar.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class QCalendarWidget;

namespace kestal {

class TfrmCalendar : public platform::Form {
  Q_OBJECT

 public:
  explicit TfrmCalendar(QWidget* parent = nullptr);

  void SetDate(platform::DateTime date);
  platform::DateTime GetDate() const;

  void btnPrevMonthClick() { MoveMonths(-1); }
  void btnNextMonthClick() { MoveMonths(1); }

  QCalendarWidget& Calendar() const { return *calendar_; }
  platform::Label& TitleLabel() const { return *title_; }
  platform::Button& OKButton() const { return *ok_; }
  platform::Button& CancelButton() const { return *cancel_; }

 private:
  void MoveMonths(int months);
  void MoveDays(int days);
  void Calendar1Change();
  void FormKeyDown(platform::KeyEvent& key);

  platform::Label* title_;
  QCalendarWidget* calendar_;
  platform::Button* ok_;
  platform::Button* cancel_;
};

// The date `months` months after `date` (before, when negative), the day clamped to the
// target month's last day.
platform::DateTime AddMonthsClamped(platform::DateTime date, int months);

}  // namespace kestal
