// The folder a maintenance dialog asks for.
#include "app/shell/maintenance/folder_field.h"

#include <QHBoxLayout>

#include "platform/ui/dialogs.h"

namespace kestal {

// Puts a labelled edit box and its button into the form's layout, then lets a chosen folder
// replace the typed text. The button's handler captures `this`, so the field must live as long as
// the button can be clicked.
FolderField::FolderField(platform::Form& form, FolderFieldTexts texts)
    : chooser_title_(texts.chooser_title),
      edit_(new platform::Edit(&form)),
      browse_(new platform::Button(texts.browse, &form)) {
  auto* label = new platform::Label(texts.label, &form);
  label->SetFocusControl(edit_);
  edit_->ShowPaths();
  form.ContentLayout()->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(edit_, 1);
  row->addWidget(browse_);
  form.ContentLayout()->addLayout(row);
  browse_->OnClick = [this] { Browse(); };
}

void FolderField::Browse() {
  std::string folder;
  // When the chooser returns false, the text typed so far stays.
  if (platform::SelectDirectory(chooser_title_, edit_->Text(), folder)) edit_->SetText(folder);
  edit_->setFocus();
}

}  // namespace kestal
