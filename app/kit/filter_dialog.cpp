/*
 * Turns the chosen items of drop-downs and radio groups into one filter text for a ListWindow.
 * Each Add method records a Selection that pairs a control with its choices, so an item's index in
 * the control is also its index in the choices. Apply hands the text to the list and ends with
 * mrOk, the result by which the close handler knows to keep the selections.
 */
#include "app/kit/filter_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "app/kit/dialog_buttons.h"
#include "app/kit/list_window.h"
#include "platform/ui/qt_text.h"

namespace kestal {

FilterDialog::FilterDialog(ListWindow& list, std::string_view form_name, std::string_view caption)
    : platform::Form(form_name, platform::FormKind::kDialog), list_(list) {
  SetCaption(caption);
  UseDialogMargins(*this);
  SetKeyPreview(true);
  SetEnterMovesFocus(true);
  body_ = new QWidget(this);
  body_->setLayout(new QFormLayout);
  ContentLayout()->addWidget(body_);
  auto* buttons = new QHBoxLayout;
  auto* reset = new platform::Button("&Reset", this);
  reset->OnClick = [this] { Reset(); };
  buttons->addWidget(reset);
  ContentLayout()->addLayout(buttons);
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { Apply(); }, .row = buttons});
  OnShow.Add([this] {
    for (Selection& selection : selections_) selection.remembered = selection.Chosen();
  });
  // Closing any way but OK (Cancel, Escape, the close box) puts the remembered selections back.
  OnClose.Add([this](platform::CloseAction&) {
    if (GetModalResult() == platform::mrOk) return;
    for (const Selection& selection : selections_) selection.Choose(selection.remembered);
  });
}

// The Add methods set exactly one of drop_down and radio, and the methods of Selection rely on
// that to pick the control.
int FilterDialog::Selection::Chosen() const {
  return drop_down != nullptr ? drop_down->ItemIndex() : radio->ItemIndex();
}

void FilterDialog::Selection::Choose(int index) const {
  if (drop_down != nullptr) {
    drop_down->SetItemIndex(index);
  } else {
    // A drop-down shows -1 as empty, but for a radio group selecting nothing means its all_index
    // item. This lets Reset pass -1 to both kinds.
    radio->SetItemIndex(index < 0 ? all_index : index);
  }
}

QWidget* FilterDialog::Selection::Control() const {
  return drop_down != nullptr ? static_cast<QWidget*>(drop_down) : static_cast<QWidget*>(radio);
}

platform::ComboBox& FilterDialog::AddDropDown(std::string_view label, std::vector<FilterChoice> choices) {
  auto* drop_down = new platform::ComboBox(body_);
  std::vector<std::string> items;
  for (const FilterChoice& choice : choices) items.push_back(choice.caption);
  drop_down->SetItems(items);
  drop_down->SetItemIndex(-1);
  drop_down->SetDeleteClears(true);
  static_cast<QFormLayout*>(body_->layout())->addRow(platform::ToQt(label), drop_down);
  selections_.push_back(Selection{drop_down, nullptr, std::move(choices), -1, -1});
  return *drop_down;
}

platform::RadioGroup& FilterDialog::AddRadioGroup(std::string_view caption, std::vector<FilterChoice> choices,
                                                  int all_index) {
  auto* radio = new platform::RadioGroup(caption, body_);
  std::vector<std::string> items;
  for (const FilterChoice& choice : choices) items.push_back(choice.caption);
  radio->SetItems(items);
  radio->SetColumns(static_cast<int>(items.size()));
  radio->SetItemIndex(all_index);
  static_cast<QFormLayout*>(body_->layout())->addRow(radio);
  selections_.push_back(Selection{nullptr, radio, std::move(choices), all_index, all_index});
  return *radio;
}

std::string FilterDialog::FilterText() const {
  std::string text;
  for (const Selection& selection : selections_) {
    int chosen = selection.Chosen();
    // With all_index 2, item 2 adds nothing even if it carries a condition. A drop-down has
    // all_index -1, so each of its items can count.
    if (chosen < 0 || chosen == selection.all_index || chosen >= static_cast<int>(selection.choices.size())) continue;
    const std::string& condition = selection.choices[static_cast<size_t>(chosen)].condition;
    if (condition.empty()) continue;
    if (!text.empty()) text += " AND ";
    text += condition;
  }
  return text;
}

void FilterDialog::Reset() {
  for (const Selection& selection : selections_) selection.Choose(-1);
  // Reset can also run while the dialog is hidden, when there is no focus to move.
  if (isVisible() && !selections_.empty()) selections_.front().Control()->setFocus();
}

// The list is switched before Finish, so if the list throws, the dialog has not yet been given
// mrOk.
void FilterDialog::Apply() {
  const std::string text = FilterText();
  if (text.empty()) {
    list_.SetFilterOff();
  } else {
    list_.SetFilterOn(text);
  }
  Finish();
}

void FilterDialog::Finish() {
  if (!selections_.empty()) selections_.front().Control()->setFocus();
  // Apply may be called without the dialog being shown modally; there is then no modal loop to
  // end.
  if (ShowingModally()) SetModalResult(platform::mrOk);
}

}  // namespace kestal
