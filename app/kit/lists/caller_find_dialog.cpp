/*
 * Wraps one number-and-name box in a reusable find dialog and hands the chosen key to whichever
 * list asked last. SetCaller stores that list's locating function, which FindChosen calls once the
 * box has checked what was typed. The box rereads its records on each showing and is cleared on
 * each close.
 */
#include "app/kit/lists/caller_find_dialog.h"

#include <QFormLayout>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "platform/ui/qt_text.h"

namespace kestal {

CallerFindDialog::CallerFindDialog(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                                   std::string_view label, LookupTable table, NotFoundMessage not_found)
    : platform::Form(form_name, platform::FormKind::kDialog) {
  SetCaption(caption);
  UseDialogMargins(*this);
  auto* body = new QWidget(this);
  auto* form = new QFormLayout(body);
  box_ = new NumberNameBox(context, std::move(table), std::move(not_found), body);
  form->addRow(platform::ToQt(label), box_);
  ContentLayout()->addWidget(body);
  AddOkCancelRow(*this, [this] { FindChosen(); }).cancel->SetModalResult(platform::mrCancel);
  OnShow.Add([this] { box_->ReadAfresh(); });
  OnClose.Add([this](platform::CloseAction&) {
    box_->Clear();
    box_->Box().setFocus();
  });
}

void CallerFindDialog::SetCaller(std::string caller_name, LocateKey locate) {
  caller_name_ = std::move(caller_name);
  locate_ = std::move(locate);
}

void CallerFindDialog::FindChosen() {
  if (box_->Names().DroppedDown()) box_->Names().CloseUp(true);
  box_->CheckTyped();
  const int32_t key = box_->Key();
  // A missing locate_ counts as not found, like one that answers false. The throw skips the
  // closing steps below, so the dialog stays open with the number selected for retyping.
  if (key > 0 && !(locate_ && locate_(platform::Variant(key)))) {
    box_->Box().setFocus();
    box_->Box().SelectAll();
    throw std::runtime_error("'" + box_->Names().Text() + "' not found");
  }
  if (ShowingModally()) {
    SetModalResult(platform::mrOk);
  } else {
    Close();
  }
}

}  // namespace kestal
