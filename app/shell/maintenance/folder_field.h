// The folder a maintenance dialog asks for (where a backup goes, where an old company lies): a
// label, the folder's edit box, and a Browse button that opens the folder chooser at the folder
// typed so far. A dialog says only its texts and what it checks the folder with.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

struct FolderFieldTexts {
  const char* label;          // "Backup to folder:"
  const char* browse;         // the button's caption
  const char* chooser_title;  // the folder chooser's
};

class FolderField {
 public:
  // Adds the label and the row of edit box and button to `form`'s content, which owns them.
  FolderField(platform::Form& form, FolderFieldTexts texts);
  FolderField(const FolderField&) = delete;
  FolderField& operator=(const FolderField&) = delete;

  platform::Edit& Edit() const { return *edit_; }
  platform::Button& BrowseButton() const { return *browse_; }

  // What `check` makes of the folder typed; when it raises, the focus goes back to the edit box
  // and the error travels on.
  template <class Check>
  auto Checked(Check check) const {
    try {
      return check(edit_->Text());
    } catch (...) {
      edit_->setFocus();
      throw;
    }
  }

 private:
  void Browse();

  const char* chooser_title_;
  platform::Edit* edit_;
  platform::Button* browse_;
};

}  // namespace kestal
