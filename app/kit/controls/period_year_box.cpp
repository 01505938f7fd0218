/*
 * Reads a ledger period and its year from two edit boxes and holds the last values accepted. The
 * parsing functions know nothing of the boxes and throw PeriodRefused; State calls them, writes
 * the accepted value back or returns the focus on a refusal, and lets the exception go on. Leaving
 * a box and the public Read methods both end in State's ReadPeriod and ReadYear, so they follow
 * the same rules.
 */
#include "app/kit/controls/period_year_box.h"

#include <QWidget>
#include <charconv>
#include <optional>
#include <string>

#include "app/kit/core/gl_period.h"

namespace kestal {

namespace {

constexpr char kPeriodRefused[] = "Period must be between 1 and 12";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Takes the text only if the digits reach its end: "07" gives 7, while "7a", "+7", blanks and a
// number too large for int32_t give nothing.
std::optional<int32_t> WholeNumberOf(std::string_view text) {
  text = Trimmed(text);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int32_t PeriodFromText(std::string_view text) {
  const std::optional<int32_t> period = WholeNumberOf(text);
  if (!period || *period < 1 || *period > 12) throw PeriodRefused(kPeriodRefused);
  return *period;
}

int32_t YearFromText(std::string_view text, int32_t held_year) {
  const std::string_view typed = Trimmed(text);
  // Compares text, so with 1998 held "1998" comes back as it is, while "98" goes through the
  // two-digit rule. The check above 0 keeps a typed "0" from matching a year not yet set.
  if (held_year > 0 && typed == std::to_string(held_year)) return held_year;
  return YearFromTwoDigits(std::string(typed));
}

// Holds plain pointers to the boxes, which belong to their parent widget. The boxes' handlers own
// a share of this state, and as it owns no box in return, the two don't keep each other alive.
struct PeriodYearBox::State {
  platform::Edit* period_edit = nullptr;
  platform::Edit* year_edit = nullptr;
  int32_t period = 0;
  int32_t year = 0;

  static void Refuse(platform::Edit& box) {
    box.setFocus();
    box.selectAll();
  }

  int32_t ReadPeriod() {
    try {
      // The parser throws before the assignment happens, so a refused text leaves the period held
      // before unchanged.
      period = PeriodFromText(period_edit->Text());
    } catch (const PeriodRefused&) {
      // Text that is no whole number is replaced by "0", whereas "13" stays in the box as typed;
      // either way the text ends up selected.
      if (!WholeNumberOf(period_edit->Text())) period_edit->SetText("0");
      Refuse(*period_edit);
      throw;
    }
    period_edit->SetText(std::to_string(period));
    return period;
  }

  int32_t ReadYear() {
    try {
      // Passes the year held as the one that may be typed in full, and replaces it only when the
      // text is accepted.
      year = YearFromText(year_edit->Text(), year);
    } catch (const PeriodRefused&) {
      Refuse(*year_edit);
      throw;
    }
    // Shows the full year, so "31" becomes "2031", and leaving the box again matches the held year
    // instead of being refused as four digits.
    year_edit->SetText(std::to_string(year));
    return year;
  }
};

PeriodYearBox::PeriodYearBox(QWidget* parent, Options options) : state_(std::make_shared<State>()) {
  state_->period_edit = new platform::Edit(parent);
  state_->period_edit->setObjectName("editGLPeriod");
  state_->period_edit->SetMaxLength(2);
  state_->year_edit = new platform::Edit(parent);
  state_->year_edit->setObjectName("editGLYear");
  state_->year_edit->SetMaxLength(4);
  // The handlers capture this copy and not the PeriodYearBox, so they still work if a box is left
  // after that object has gone.
  const std::shared_ptr<State> state = state_;
  state->period_edit->OnEnter = [edit = state->period_edit] { edit->selectAll(); };
  state->year_edit->OnEnter = [edit = state->year_edit] { edit->selectAll(); };
  const std::function<bool(const QWidget&)> reads = options.reads_on_leaving;
  state->period_edit->OnExit = [state, reads] {
    if (!reads || reads(*state->period_edit)) state->ReadPeriod();
  };
  state->year_edit->OnExit = [state, reads] {
    if (!reads || reads(*state->year_edit)) state->ReadYear();
  };
}

platform::Edit& PeriodYearBox::PeriodEdit() const { return *state_->period_edit; }

platform::Edit& PeriodYearBox::YearEdit() const { return *state_->year_edit; }

// Sets values and texts together without a range check; a period outside 1 to 12 is refused when
// the box is next read.
void PeriodYearBox::Show(int32_t period, int32_t year) {
  state_->period = period;
  state_->year = year;
  state_->period_edit->SetText(std::to_string(period));
  state_->year_edit->SetText(std::to_string(year));
}

void PeriodYearBox::ShowCompanyDefault(platform::TDataSet& company) {
  const DefaultPeriod defaults = NewDocumentPeriod(company);
  Show(defaults.period, defaults.year);
}

int32_t PeriodYearBox::Period() const { return state_->period; }

int32_t PeriodYearBox::Year() const { return state_->year; }

int32_t PeriodYearBox::ReadPeriod() { return state_->ReadPeriod(); }

int32_t PeriodYearBox::ReadYear() { return state_->ReadYear(); }

void PeriodYearBox::Read() {
  // A refused period throws here, so the year is not read and the focus stays on the period box.
  ReadPeriod();
  ReadYear();
}

void PeriodYearBox::ReadFocused() {
  if (state_->period_edit->hasFocus()) ReadPeriod();
  if (state_->year_edit->hasFocus()) ReadYear();
}

}  // namespace kestal
