// Controls that show or choose a position in a range, and the containers of pages and
// panels: spin edits, the edit with up and down arrows, progress bars, status bars, track
// bars, the month calendar, page controls and images.
#pragma once

#include <QCalendarWidget>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale/date_calendar.h"
#include "platform/ui/controls.h"

class QToolButton;

namespace platform {

// A whole number typed or stepped between its bounds (the preview's zoom box).
class SpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit SpinEdit(QWidget* parent = nullptr);
  int Value() const { return value(); }
  void SetValue(int value) { setValue(value); }
  NotifyEvent OnChange;
};

// An edit with up and down arrows beside it. The arrows step Position between Min and Max
// (stopping at the ends) and write it into the edit; the edit may hold other text as well (a
// filter's "<All>"), which the arrows replace. A click first takes a whole number typed in the
// edit as the position, then steps, writes the text and runs OnClick.
class UpDownEdit : public QWidget {
  Q_OBJECT

 public:
  explicit UpDownEdit(QWidget* parent = nullptr);
  Edit& EditBox() const { return *edit_; }
  std::string Text() const { return edit_->Text(); }
  void SetText(std::string_view text) { edit_->SetText(text); }
  int Position() const { return position_; }
  // Sets the position and writes it into the edit.
  void SetPosition(int position);
  void SetRange(int min, int max);
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetIncrement(int increment) { increment_ = increment; }
  // As the arrows do.
  void ClickUp() { Step(true); }
  void ClickDown() { Step(false); }
  std::function<void(bool up)> OnClick;

 private:
  void Step(bool up);
  Edit* edit_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  int position_ = 0;
  int min_ = 0;
  int max_ = 100;
  int increment_ = 1;
};

class ProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit ProgressBar(QWidget* parent = nullptr);
  int Max() const { return maximum(); }
  void SetMax(int max) { setMaximum(max); }
  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }
  void SetStep(int step) { step_ = step; }
  // Advances by the step (not past the maximum).
  void StepIt();

 private:
  int step_ = 10;
};

// A status bar of panels side by side; one may hold a progress bar.
class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusBar(QWidget* parent = nullptr);
  // Adds a panel of that width (0: it takes the space left); answers its index.
  int AddPanel(int width);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  std::string PanelText(int index) const;
  void SetPanelText(int index, std::string_view text);
  // The progress bar shown in a panel in place of its text (made on first use).
  ProgressBar& PanelProgressBar(int index);

 private:
  struct PanelParts {
    QLabel* label = nullptr;
    ProgressBar* progress = nullptr;
  };
  std::vector<PanelParts> panels_;
};

// A horizontal track bar without ticks.
class TrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TrackBar(QWidget* parent = nullptr);
  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }
  // Runs on every change of the position; hasFocus() tells a move of the user's.
  NotifyEvent OnChange;
};

// A month calendar, weeks starting on Sunday.
class MonthCalendar : public QCalendarWidget {
  Q_OBJECT

 public:
  explicit MonthCalendar(QWidget* parent = nullptr);
  DateTime Date() const;
  void SetDate(DateTime date);
  // Runs when the date changes.
  NotifyEvent OnChange;
  // Runs when a day is clicked.
  NotifyEvent OnClick;
};

// Pages with tabs.
class PageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget* parent = nullptr);
  // Adds a page with that caption; answers the page (lay it out as any widget).
  QWidget* AddPage(std::string_view caption);
  int ActivePageIndex() const { return currentIndex(); }
  void SetActivePageIndex(int index) { setCurrentIndex(index); }
  // Tabs of a fixed width (0: as wide as their captions).
  void SetTabWidth(int width);
  NotifyEvent OnChange;
};

// A picture, drawn at its size or stretched over the control.
class Image : public QLabel {
  Q_OBJECT

 public:
  explicit Image(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture);
  void SetStretch(bool stretch) { setScaledContents(stretch); }
  bool Empty() const { return pixmap().isNull(); }
};

}  // namespace platform
