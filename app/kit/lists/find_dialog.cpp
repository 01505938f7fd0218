/*
 * Turns a row of typed inputs into one Locate on the list's rows. The module adds its inputs after
 * construction, and the order of adding them sets the order of both the field names and the key
 * values. OK runs FindTyped, which either ends through Done or throws with the dialog still
 * showing. Closing empties the inputs, so the next showing of the same dialog starts afresh.
 */
#include "app/kit/lists/find_dialog.h"

#include <QFormLayout>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/lists/data_list_window.h"
#include "platform/ui/qt_text.h"

namespace kestal {

FindDialog::FindDialog(DataListWindow& list, std::string_view form_name, std::string_view caption,
                       std::function<std::string(const std::vector<std::string>& typed)> not_found)
    : platform::Form(form_name, platform::FormKind::kDialog), list_(list), not_found_(std::move(not_found)) {
  SetCaption(caption);
  UseDialogMargins(*this);
  body_ = new QWidget(this);
  body_->setLayout(new QFormLayout);
  ContentLayout()->addWidget(body_);
  AddOkCancelRow(*this, [this] { FindTyped(); }).cancel->SetModalResult(platform::mrCancel);
  OnClose.Add([this](platform::CloseAction&) { ClearInputs(); });
}

// The cast holds because the constructor gives body_ a QFormLayout as its layout.
QFormLayout& FindDialog::Rows() const { return *static_cast<QFormLayout*>(body_->layout()); }

platform::Edit& FindDialog::AddInput(std::string_view label, std::string field_name, int max_length) {
  auto* edit = new platform::Edit(body_);
  edit->SetMaxLength(max_length);
  Rows().addRow(platform::ToQt(label), edit);
  inputs_.push_back({edit, std::move(field_name)});
  return *edit;
}

void FindDialog::FindTyped() {
  std::vector<std::string> typed;
  bool any = false;
  for (const KeyInput& input : inputs_) {
    typed.push_back(input.edit->Text());
    any = any || !typed.back().empty();
  }
  // One filled input is enough to search, and blank ones still take part: "12" and "" over fields
  // A and B look for "A;B" with the values "12" and "".
  if (any) {
    std::string fields;
    std::vector<platform::Variant> values;
    for (size_t n = 0; n < inputs_.size(); ++n) {
      if (!fields.empty()) fields += ";";
      fields += inputs_[n].field_name;
      values.emplace_back(typed[n]);
    }
    // One field is located by a plain value, several by an array with one element per name in
    // `fields`.
    platform::Variant key = values.size() == 1 ? values.front() : platform::VarArrayOf(values);
    bool found = false;
    try {
      found = list_.Data().Locate(fields, key, {});
    } catch (const std::exception&) {
      // A text that is no value of the field (letters in a number) finds nothing either.
    }
    if (!found) {
      inputs_.front().edit->setFocus();
      inputs_.front().edit->SelectAll();
      // Throwing skips Done, which is what keeps the dialog open.
      throw std::runtime_error(not_found_(typed));
    }
  }
  Done();
}

void FindDialog::Done() {
  if (ShowingModally()) {
    SetModalResult(platform::mrOk);
  } else {
    Close();
  }
}

void FindDialog::ClearInputs() {
  for (const KeyInput& input : inputs_) input.edit->SetText("");
  if (!inputs_.empty()) inputs_.front().edit->setFocus();
}

}  // namespace kestal
