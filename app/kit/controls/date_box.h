// Dates typed into plain edits, ones that are no field of a record (a report's as-of date, a
// dialog's dates).
//
// UseDateBox gives an edit the keys and the calendar the entry windows' date fields have: "+" and
// "-" move the date a day later or earlier, after reading what is typed (no date yet: today);
// Ctrl+Enter or a double-click opens the calendar, captioned as the module says, on the date read
// (or today), and the date chosen there is put in. The edit keeps the focus, its text selected. A
// text that is no date is refused by the module's reading, as leaving the edit refuses it.
//
// DateBox is the whole date box of a dialog, as the windows' date fields are: an edit with those
// keys and a calendar button beside it that opens the calendar too. While the edit has the focus
// it shows the date in the short date format under the date mask ("!99/99/00"), all selected;
// otherwise "dd mmm yy". Leaving it for another control of the window (unless `reads_on_leaving`
// answers no) reads what was typed with the program's date rules (or the reading the window
// gives); a text that is no date is refused with the conversion's error, the edit keeping the
// focus and the date it held. The row hands the focus it is given to the edit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "platform/dataset/variant.h"
#include "platform/ui/controls.h"

class QWidget;

namespace kestal {

struct DateBoxDate {
  // The date the edit's text says (raises what the module refuses; 0: none).
  std::function<platform::DateTime()> read;
  // Puts a date in: the module keeps it and shows it in the edit.
  std::function<void(platform::DateTime)> put;
};

// Answers what opens the calendar, for a button beside the edit.
std::function<void()> UseDateBox(ApplicationContext& context, platform::Edit& edit, std::string calendar_caption,
                                 DateBoxDate date);

class DateBox {
 public:
  struct Options {
    // Leaving the edit reads it only when this answers true (nothing: always).
    std::function<bool()> reads_on_leaving = {};
    // Reads a typed text, refusing one that is no date (nothing: the program's date rules).
    std::function<platform::DateTime(std::string_view)> parse = {};
  };
  // The edit and its button are made on `parent`, in a row the window lays out (Row()).
  DateBox(ApplicationContext& context, QWidget* parent, std::string calendar_caption, Options options);

  QWidget& Row() const;
  platform::Edit& DateEdit() const;
  platform::SpeedButton& CalendarButton() const;

  // Holds and shows `date`.
  void Show(platform::DateTime date);
  platform::DateTime Date() const;
  // Reads the edit, as on leaving it: a typed text becomes the date held; refuses (the edit
  // focused) a text that is no date.
  platform::DateTime Read();

 private:
  struct State;
  // Shared with the edit's handlers, which may outlive this object by a moment of the window's
  // destruction.
  std::shared_ptr<State> state_;
};

}  // namespace kestal
