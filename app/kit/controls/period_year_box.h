// PeriodYearBox: the pair of boxes a ledger period is typed into, a period (1 to 12) and its year.
//
// The period box takes a whole number from 1 to 12; anything else reads as "0" (and shows so) and
// is refused with "Period must be between 1 and 12". The year box shows the four-digit year it
// holds, also while it is being typed into, so a year the box was given stays whole when the box
// is left untouched, whatever its century. A year typed anew has one or two digits: 50 to 99 are
// 1950 to 1999, 0 to 49 are 2000 to 2049. Any other text (letters, three digits, a four-digit
// year other than the one held) is refused with "Period invalid...\rEnter year as 2 digits"; it
// never stands for a year. A refused box keeps the focus with its text selected, and keeps the
// value it held before.
//
// The boxes are made on `parent`; the window lays them out where its rows want them. Each box is
// read when it is left for another control of the window (unless `reads_on_leaving` answers
// no), and by ReadFocused or Read when the window's command runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/dataset/dataset.h"
#include "platform/ui/controls.h"

class QWidget;

namespace kestal {

// The rules of the two boxes, without the boxes: the value, or the refusal's message (thrown as
// PeriodRefused).
int32_t PeriodFromText(std::string_view text);
int32_t YearFromText(std::string_view text, int32_t held_year);

class PeriodYearBox {
 public:
  struct Options {
    // Leaving `box` reads it only when this answers true (nothing: always).
    std::function<bool(const QWidget& box)> reads_on_leaving = {};
  };
  PeriodYearBox(QWidget* parent, Options options);
  explicit PeriodYearBox(QWidget* parent) : PeriodYearBox(parent, Options{}) {}

  platform::Edit& PeriodEdit() const;
  platform::Edit& YearEdit() const;

  // Holds and shows `period` and `year`.
  void Show(int32_t period, int32_t year);
  // The company's default period and year (this month and year where the company has none).
  void ShowCompanyDefault(platform::TDataSet& company);

  int32_t Period() const;
  int32_t Year() const;

  // Reads one box, as on leaving it; refuses (the box focused) what it cannot take.
  int32_t ReadPeriod();
  int32_t ReadYear();
  // Reads both boxes.
  void Read();
  // Reads the box that has the focus, so that what was typed just before a command counts.
  void ReadFocused();

 private:
  struct State;
  // Shared with the boxes' handlers, which may outlive this object by a moment of the window's
  // destruction.
  std::shared_ptr<State> state_;
};

}  // namespace kestal
