#include "app/kit/controls/date_box.h"

#include <memory>
#include <utility>

#include "app/kit/controls/focus_keys.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"

namespace kestal {

void UseDateBox(ApplicationContext& context, platform::Edit& edit, std::string calendar_caption, DateBoxDate date) {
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
}

}  // namespace kestal
