// The User window's pages, flags and buttons.
#include "app/shell/company/user_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/shell/company/access_flags.h"
#include "platform/dataset/dataset_state.h"

namespace kestal {

// Builds the window in one pass over AccessPages(), giving each page its flag boxes and an &All
// and &None button, and the General page the name and password edits as well. Boxes and edits are
// bound to fields of the header record, so code changes the record and the controls follow. The
// page buttons go through SetPageFlags, and record changes go through ShowCaption. Page and field
// names are kept as views, so the text behind the access tables must outlive the window.
TfrmUser::TfrmUser(ApplicationContext& context) : EntryWindow(context, "frmUser", "User", "Users") {
  pages_ = new QTabWidget(this);
  // All eight page tabs in view: the window is at least as wide as they are.
  pages_->setUsesScrollButtons(false);
  ContentLayout()->addWidget(pages_);

  for (std::string_view page_name : AccessPages()) {
    auto* page = new QWidget(pages_);
    pages_->addTab(page, QString::fromUtf8(page_name.data(), static_cast<int>(page_name.size())));
    auto* column = new QVBoxLayout(page);
    if (page_name == "General") {
      auto* names = new QGridLayout;
      auto* user_label = new platform::Label("User Name:", page);
      user_name_ = BoundEdit(page, "UserName");
      user_label->SetFocusControl(user_name_);
      auto* password_label = new platform::Label("Password:", page);
      password_ = BoundEdit(page, "Password");
      password_->setEchoMode(QLineEdit::Password);
      password_label->SetFocusControl(password_);
      names->addWidget(user_label, 0, 0);
      names->addWidget(user_name_, 0, 1);
      names->addWidget(password_label, 1, 0);
      names->addWidget(password_, 1, 1);
      column->addLayout(names);
    }
    auto* group = new QGroupBox("Allow access to", page);
    auto* boxes = new QVBoxLayout(group);
    for (const AccessFlag& flag : AccessFlags()) {
      if (flag.page != page_name) continue;
      auto* box = Bound(new platform::DBCheckBox(flag.caption, group), flag.field);
      boxes->addWidget(box);
      // Kept in the order of the access table for FlagBox, which searches here by field name.
      flags_.emplace_back(flag.field, box);
    }
    column->addWidget(group);
    auto* buttons = new QHBoxLayout;
    auto* all = new platform::Button("&All", page);
    auto* none = new platform::Button("&None", page);
    all->OnClick = [this, page_name] { SetPageFlags(page_name, true); };
    none->OnClick = [this, page_name] { SetPageFlags(page_name, false); };
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
    // One push per page in tab order, so an index into all_ or none_ is also the tab's index.
    all_.push_back(all);
    none_.push_back(none);
  }

  buttons_ = AddOkCancelRow();

  AddRequired(user_name_, "UserName", "User Name");
  SetKey("UserName", user_name_, "User already exists");
  // Each flag is set to false explicitly, so a new user starts with no access until a box is
  // ticked.
  HeaderEvents().OnNewRecord.Add([](platform::TDataSet& users) {
    for (const AccessFlag& flag : AccessFlags()) users.FieldByName(flag.field).SetAsBoolean(false);
  });
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowCaption(); });
  OnShow.Add([this] {
    pages_->setCurrentIndex(0);
    user_name_->setFocus();
  });
}

// Compares the field name exactly, so letter case matters.
platform::DBCheckBox* TfrmUser::FlagBox(std::string_view field) {
  for (const auto& [name, box] : flags_) {
    if (name == field) return box;
  }
  return nullptr;
}

void TfrmUser::SetPageFlags(std::string_view page, bool allowed) {
  cairn::TCairnTable& users = Header();
  // A record that is only being browsed must enter edit state before its fields can be set; one
  // already being edited or inserted is left as it is.
  if (!platform::IsEditing(users.State())) users.Edit();
  for (const AccessFlag& flag : AccessFlags()) {
    if (flag.page == page) users.FieldByName(flag.field).SetAsBoolean(allowed);
  }
}

void TfrmUser::ShowCaption() {
  const platform::TField& name = Header().FieldByName("UserName");
  const platform::TField& password = Header().FieldByName("Password");
  // "New User" shows only while both fields are null. Once either has a value, the caption is the
  // name.
  SetCaption(name.IsNull() && password.IsNull() ? std::string("New User") : name.AsString());
}

}  // namespace kestal
