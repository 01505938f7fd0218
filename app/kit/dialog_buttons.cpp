/*
 * Makes the two buttons and appends their row to the dialog's content. OK does nothing here beyond
 * calling on_ok, so ending the dialog is left to that handler.
 */
#include "app/kit/dialog_buttons.h"

#include <QHBoxLayout>
#include <utility>

namespace kestal {

DialogButtons AddOkCancelRow(platform::Form& dialog, std::function<void()> on_ok) {
  auto* row = new QHBoxLayout;
  DialogButtons buttons{new platform::Button("OK", &dialog), new platform::Button("Cancel", &dialog)};
  buttons.ok->SetDefaultButton(true);
  buttons.cancel->SetCancelButton(dialog);
  buttons.ok->OnClick = std::move(on_ok);
  buttons.cancel->OnClick = [&dialog] { dialog.SetModalResult(platform::mrCancel); };
  row->addStretch();
  row->addWidget(buttons.ok);
  row->addWidget(buttons.cancel);
  dialog.ContentLayout()->addLayout(row);
  return buttons;
}

}  // namespace kestal
