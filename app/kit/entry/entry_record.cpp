#include "app/kit/entry/entry_record.h"

#include <QTabWidget>

namespace kestal {

void FocusShown(QWidget* control) {
  if (control == nullptr) return;
  for (QWidget* inside = control; inside->parentWidget() != nullptr; inside = inside->parentWidget()) {
    // A page of a tab widget sits in the widget's stack, itself a child of the tab widget.
    auto* pages = qobject_cast<QTabWidget*>(inside->parentWidget()->parentWidget());
    if (pages != nullptr && pages->indexOf(inside) >= 0) pages->setCurrentWidget(inside);
  }
  if (control->isVisible()) control->setFocus(Qt::OtherFocusReason);
}

}  // namespace kestal
