#include "app/kit/controls/dialog_buttons.h"

#include <QHBoxLayout>
#include <QStyle>
#include <utility>

namespace kestal {

void UseDialogMargins(platform::Form& window) {
  const QStyle* style = window.style();
  window.ContentLayout()->setContentsMargins(
      style->pixelMetric(QStyle::PM_LayoutLeftMargin), style->pixelMetric(QStyle::PM_LayoutTopMargin),
      style->pixelMetric(QStyle::PM_LayoutRightMargin), style->pixelMetric(QStyle::PM_LayoutBottomMargin));
  window.ContentLayout()->setSpacing(-1);  // the style's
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
