#include "app/kit/controls/date_box.h"

#include <QHBoxLayout>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/field_formats.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/ui/application.h"

namespace kestal {

std::function<void()> UseDateBox(ApplicationContext& context, platform::Edit& edit, std::string calendar_caption,
                                 DateBoxDate date) {
  auto shared = std::make_shared<DateBoxDate>(std::move(date));
  platform::Edit* box = &edit;
  auto focused = [box] {
    box->setFocus();
    box->selectAll();
  };
  auto calendar = [&context, shared, focused, caption = std::move(calendar_caption)] {
    platform::DateTime day = shared->read();
    if (day <= 0) day = platform::Date();
    if (context.PickDate(caption, day)) shared->put(day);
    focused();
  };
  edit.OnKeyDown = [shared, focused, calendar](platform::KeyEvent& key) {
    const bool step = key.text == QLatin1String("+") || key.text == QLatin1String("-");
    const bool enter = IsEnterKey(key) && key.OnlyCtrl();
    if (!step && !enter) return;
    key.handled = true;
    if (enter) {
      calendar();
      return;
    }
    const platform::DateTime day = shared->read();
    shared->put(day > 0 ? day + (key.text == QLatin1String("+") ? 1 : -1) : platform::Date());
    focused();
  };
  edit.OnDblClick = [calendar] { platform::RunHandler(calendar); };
  return calendar;
}

struct DateBox::State {
  ApplicationContext* context = nullptr;
  QWidget* row = nullptr;
  platform::Edit* edit = nullptr;
  platform::SpeedButton* button = nullptr;
  platform::DateTime date = 0;
  std::function<platform::DateTime(std::string_view)> parse;

  bool Typing() const { return !edit->Mask().Empty(); }

  void ShowHeld() {
    if (Typing()) {
      edit->SetText(date > 0 ? platform::FormatDateTime("ddddd", date) : std::string());
    } else {
      edit->SetText(date > 0 ? platform::FormatDateTime(kDateFormat, date) : std::string());
    }
    edit->setModified(false);
  }

  platform::DateTime Read() {
    // Only a text typed over the date shown is read.
    if (!edit->isModified()) return date;
    try {
      const std::string typed = edit->Text();
      date = parse ? parse(typed) : context->ParseDateText(typed);
    } catch (const std::exception&) {
      edit->setFocus();
      edit->selectAll();
      throw;
    }
    ShowHeld();
    return date;
  }
};

DateBox::DateBox(ApplicationContext& context, QWidget* parent, std::string calendar_caption, Options options)
    : state_(std::make_shared<State>()) {
  state_->context = &context;
  state_->parse = std::move(options.parse);
  state_->row = new QWidget(parent);
  auto* layout = new QHBoxLayout(state_->row);
  layout->setContentsMargins(0, 0, 0, 0);
  state_->edit = new platform::Edit(state_->row);
  state_->button = new platform::SpeedButton("...", state_->row);
  state_->button->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(state_->edit);
  state_->row->setFocusProxy(state_->edit);
  layout->addWidget(state_->button);
  const std::shared_ptr<State> state = state_;
  state->edit->OnEnter = [state] {
    state->edit->SetEditMask(kDateEditMask);
    state->ShowHeld();
    state->edit->selectAll();
  };
  state->edit->OnExit = [state, reads = std::move(options.reads_on_leaving)] {
    if (!reads || reads()) state->Read();
    state->edit->SetEditMask("");
    state->ShowHeld();
  };
  const std::function<void()> calendar = UseDateBox(context, *state->edit, std::move(calendar_caption),
                                                    {.read = [state] { return state->Read(); },
                                                     .put =
                                                         [state](platform::DateTime day) {
                                                           state->date = day;
                                                           state->ShowHeld();
                                                         }});
  QObject::connect(state->button, &QAbstractButton::clicked, state->edit,
                   [calendar] { platform::RunHandler(calendar); });
}

QWidget& DateBox::Row() const { return *state_->row; }

platform::Edit& DateBox::DateEdit() const { return *state_->edit; }

platform::SpeedButton& DateBox::CalendarButton() const { return *state_->button; }

void DateBox::Show(platform::DateTime date) {
  state_->date = date;
  state_->ShowHeld();
}

platform::DateTime DateBox::Date() const { return state_->date; }

platform::DateTime DateBox::Read() { return state_->Read(); }

}  // namespace kestal
