/*
 * Shows one month with its own title and step buttons, and lets the user move a selected day. That
 * day is held by the QCalendarWidget alone; GetDate reads it from there. Buttons and arrow keys go
 * through MoveMonths or MoveDays to SetDate, and a changed selection runs Calendar1Change, which
 * turns the page and rewrites the title.
 */
#include "app/shell/calendar_form.h"

#include <QCalendarWidget>
#include <QDate>
#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/kit/controls/dialog_buttons.h"
#include "platform/locale/date_text.h"

namespace kestal {
namespace {

QDate ToQDate(platform::DateTime date) {
  int year = 0;
  int month = 0;
  int day = 0;
  platform::DecodeDate(date, year, month, day);
  return QDate(year, month, day);
}

platform::DateTime FromQDate(const QDate& date) { return platform::EncodeDate(date.year(), date.month(), date.day()); }

}  // namespace

platform::DateTime AddMonthsClamped(platform::DateTime date, int months) {
  int year = 0;
  int month = 0;
  int day = 0;
  platform::DecodeDate(date, year, month, day);
  // Counts months from year 0 with January as 0, so division and remainder carry over year ends.
  // December 2026 plus one is 24312 + 11 + 1 = 24324, which gives year 2027 and month 1.
  int index = year * 12 + (month - 1) + months;
  year = index / 12;
  month = index % 12 + 1;
  // Needs the target year and month worked out first, as February's length depends on the year.
  day = std::min(day, platform::DaysInMonth(year, month));
  return platform::EncodeDate(year, month, day);
}

TfrmCalendar::TfrmCalendar(QWidget* parent) : Form("frmCalendar", platform::FormKind::kDialog, parent) {
  SetCaption("Calendar");
  SetKeyPreview(true);
  auto* top = new QHBoxLayout;
  auto* previous = new platform::SpeedButton("<", this);
  previous->SetHint("Previous month");
  previous->OnClick = [this] { btnPrevMonthClick(); };
  title_ = new platform::Label({}, this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setAlignment(Qt::AlignCenter);
  auto* next = new platform::SpeedButton(">", this);
  next->SetHint("Next month");
  next->OnClick = [this] { btnNextMonthClick(); };
  top->addWidget(previous);
  top->addWidget(title_, 1);
  top->addWidget(next);
  ContentLayout()->addLayout(top);

  calendar_ = new QCalendarWidget(this);
  calendar_->setFirstDayOfWeek(Qt::Sunday);
  calendar_->setNavigationBarVisible(false);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // The window's own keys move the date; the control would move it a second time.
  calendar_->setFocusPolicy(Qt::NoFocus);
  ContentLayout()->addWidget(calendar_);
  connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] { Calendar1Change(); });
  connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate&) { SetModalResult(platform::mrOk); });

  const DialogButtons buttons = AddOkCancelRow(*this, OkCancelRow{.ok_caption = "&OK", .cancel_caption = "&Cancel"});
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;
  // The arrow keys belong to the date here; a focused Qt button would use them to move the focus.
  ok_->SetTakesFocus(false);
  cancel_->SetTakesFocus(false);

  OnKeyDown.Add([this](platform::KeyEvent& key) { FormKeyDown(key); });
  // Must come last, since it writes to the calendar and the title label made above.
  SetDate(platform::Date());
}

void TfrmCalendar::SetDate(platform::DateTime date) {
  calendar_->setSelectedDate(ToQDate(std::floor(date)));
  // Called directly because Qt emits selectionChanged only when the date differs. A new calendar
  // already selects today, so the constructor's call would otherwise leave the title empty.
  Calendar1Change();
}

platform::DateTime TfrmCalendar::GetDate() const { return FromQDate(calendar_->selectedDate()); }

void TfrmCalendar::MoveMonths(int months) { SetDate(AddMonthsClamped(GetDate(), months)); }

void TfrmCalendar::MoveDays(int days) { SetDate(GetDate() + days); }

void TfrmCalendar::Calendar1Change() {
  const QDate shown = calendar_->selectedDate();
  calendar_->setCurrentPage(shown.year(), shown.month());
  title_->SetCaption(platform::FormatDateTime("mmmm, yyyy", GetDate()));
}

void TfrmCalendar::FormKeyDown(platform::KeyEvent& key) {
  switch (key.key) {
    case Qt::Key_Left:
      key.OnlyCtrl() ? MoveMonths(-1) : MoveDays(-1);
      break;
    case Qt::Key_Right:
      key.OnlyCtrl() ? MoveMonths(1) : MoveDays(1);
      break;
    case Qt::Key_Up:
      MoveDays(-7);
      break;
    case Qt::Key_Down:
      MoveDays(7);
      break;
    default:
      // Leaves the key unhandled, so that Escape, for one, still reaches the dialog and cancels
      // it.
      return;
  }
  key.handled = true;
}

}  // namespace kestal
