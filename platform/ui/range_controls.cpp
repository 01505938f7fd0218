/*
 * Wraps Qt's range, calendar, tab and image widgets so that callers work with the platform's own
 * strings, dates and handlers. Constructors connect Qt's change and click signals to lambdas that
 * call the public handlers through RunHandler, so a handler may be assigned at any time after
 * construction. Because change signals also come from values set in code, OnChange is not limited
 * to the user's actions. Child widgets are given a Qt parent, which deletes them.
 */
#include "platform/ui/range_controls.h"

#include <QDate>
#include <QHBoxLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/locale/number_text.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
  connect(this, &QSpinBox::valueChanged, this, [this] { RunHandler(OnChange); });
}

UpDownEdit::UpDownEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  edit_ = new Edit(this);
  layout->addWidget(edit_);
  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* arrow : {up_, down_}) {
    // The arrows take no focus, so the cursor stays in the edit while they are clicked.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setAutoRepeat(true);
    arrow->setFixedSize(16, 11);
    arrows->addWidget(arrow);
  }
  layout->addLayout(arrows);
  setFocusProxy(edit_);
  connect(up_, &QToolButton::clicked, this, [this] { Step(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(false); });
}

void UpDownEdit::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  edit_->SetText(std::to_string(position_));
}

// A max below min is raised to min, so SetRange(5, 3) gives 5 to 5 and std::clamp gets valid
// bounds. The edit's text is left alone, which keeps a text such as "<All>".
void UpDownEdit::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
}

// With the range 0 to 10 and an increment of 1, a typed 7 steps up to 8. Text that is no whole
// number, or a 50, is ignored, and the step starts from the last position. The new position and
// text are in place before OnClick runs.
void UpDownEdit::Step(bool up) {
  int32_t typed = 0;
  if (TryStrToInt(edit_->Text(), typed) && typed >= min_ && typed <= max_) position_ = typed;
  SetPosition(position_ + (up ? increment_ : -increment_));
  RunHandler([&] {
    if (OnClick) OnClick(up);
  });
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

// With a maximum of 100 and a step of 10, a value of 95 goes to 100. Without the cap Qt would
// ignore the out-of-range 105.
void ProgressBar::StepIt() { setValue(std::min(maximum(), value() + step_)); }

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

int StatusBar::AddPanel(int width) {
  auto* label = new QLabel(this);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  if (width > 0) label->setFixedWidth(width);
  // Stretch 1 lets a panel without a fixed width share the space left over.
  addWidget(label, width > 0 ? 0 : 1);
  panels_.push_back(PanelParts{label, nullptr});
  return PanelCount() - 1;
}

std::string StatusBar::PanelText(int index) const {
  // A bad index throws std::out_of_range; a negative one becomes a huge size_t and is caught the
  // same way.
  return FromQt(panels_.at(static_cast<size_t>(index)).label->text());
}

void StatusBar::SetPanelText(int index, std::string_view text) {
  panels_.at(static_cast<size_t>(index)).label->setText(ToQt(text));
}

ProgressBar& StatusBar::PanelProgressBar(int index) {
  PanelParts& panel = panels_.at(static_cast<size_t>(index));
  // The layout and bar are made once and kept, so later calls answer the same bar.
  if (panel.progress == nullptr) {
    auto* layout = new QHBoxLayout(panel.label);
    layout->setContentsMargins(1, 1, 1, 1);
    panel.progress = new ProgressBar(panel.label);
    layout->addWidget(panel.progress);
  }
  return *panel.progress;
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  connect(this, &QSlider::valueChanged, this, [this] { RunHandler(OnChange); });
}

namespace {

QDate ToQDate(DateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return QDate(year, month, day);
}

// Built from year, month and day alone, so a time of day given to SetDate does not come back from
// Date.
DateTime FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

}  // namespace

MonthCalendar::MonthCalendar(QWidget* parent) : QCalendarWidget(parent) {
  setFirstDayOfWeek(Qt::Sunday);
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  setGridVisible(true);
  connect(this, &QCalendarWidget::selectionChanged, this, [this] { RunHandler(OnChange); });
  connect(this, &QCalendarWidget::clicked, this, [this] { RunHandler(OnClick); });
}

DateTime MonthCalendar::Date() const { return FromQDate(selectedDate()); }

void MonthCalendar::SetDate(DateTime date) {
  QDate day = ToQDate(date);
  setSelectedDate(day);
  setCurrentPage(day.year(), day.month());
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, [this] { RunHandler(OnChange); });
}

QWidget* PageControl::AddPage(std::string_view caption) {
  auto* page = new QWidget(this);
  addTab(page, ToQt(caption));
  return page;
}

void PageControl::SetTabWidth(int width) {
  // Width 0 sets an empty style sheet, which removes a width set earlier.
  tabBar()->setStyleSheet(width > 0 ? QStringLiteral("QTabBar::tab { width: %1px; }").arg(width) : QString());
}

Image::Image(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void Image::SetPicture(const QPixmap& picture) { setPixmap(picture); }

}  // namespace platform
