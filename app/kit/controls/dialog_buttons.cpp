#include "app/kit/controls/dialog_buttons.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QObject>
#include <QStyle>
#include <utility>

namespace kestal {
namespace {

// Keeps a dialog as wide as its whole title needs beside the title bar's icon and buttons (a
// title bar's height for each of three), whatever title it is given later, as a document's
// number is given to a print dialog after it was made.
class RoomForTitle : public QObject {
 public:
  explicit RoomForTitle(platform::Form& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
    Fit();
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::WindowTitleChange) Fit();
    return false;
  }

 private:
  void Fit() {
    const int title_bar = window_.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int needed =
        QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(window_.windowTitle()) +
        3 * title_bar;
    if (window_.minimumWidth() >= needed) return;
    // A dialog fixed at its size when first shown widens with it.
    if (window_.maximumWidth() < needed) window_.setMaximumWidth(needed);
    window_.setMinimumWidth(needed);
  }

  platform::Form& window_;
};

}  // namespace

void UseDialogMargins(platform::Form& window) {
  const QStyle* style = window.style();
  window.ContentLayout()->setContentsMargins(
      style->pixelMetric(QStyle::PM_LayoutLeftMargin), style->pixelMetric(QStyle::PM_LayoutTopMargin),
      style->pixelMetric(QStyle::PM_LayoutRightMargin), style->pixelMetric(QStyle::PM_LayoutBottomMargin));
  window.ContentLayout()->setSpacing(-1);  // the style's
  // A window that can be sized keeps the minimum its contents give it; a dialog is fixed at the
  // size it first shows with, which must leave room for its title.
  if (window.Kind() == platform::FormKind::kDialog) new RoomForTitle(window);
}

DialogButtons AddOkCancelRow(platform::Form& window, OkCancelRow row) {
  DialogButtons buttons{new platform::Button(row.ok_caption, &window), nullptr};
  buttons.ok->SetDefaultButton(row.ok_is_default);
  // The button's result is set only when its click ran to the end: a throw keeps the window.
  if (!row.on_ok || row.ok_closes) buttons.ok->SetModalResult(platform::mrOk);
  if (row.on_ok) buttons.ok->OnClick = std::move(row.on_ok);
  if (!row.cancel_caption.empty()) {
    buttons.cancel = new platform::Button(row.cancel_caption, &window);
    buttons.cancel->SetCancelButton(window);
    if (row.on_cancel) {
      buttons.cancel->OnClick = std::move(row.on_cancel);
    } else {
      buttons.cancel->OnClick = [&window] { window.SetModalResult(platform::mrCancel); };
    }
  }
  QBoxLayout* layout = row.row;
  if (layout == nullptr) {
    layout = new QHBoxLayout;
    window.ContentLayout()->addLayout(layout);
  }
  layout->addStretch();
  layout->addWidget(buttons.ok);
  if (buttons.cancel != nullptr) layout->addWidget(buttons.cancel);
  return buttons;
}

}  // namespace kestal
