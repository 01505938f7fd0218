#include "app/kit/documents/order_window_parts.h"

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/entry/detail_lines.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// The line's "Completed": 1 set, 0 cleared, -1 toggled.
void SetCompleted(cairn::TCairnTable& line, int how) {
  if (line.IsEmpty() && !platform::IsEditing(line.State())) return;
  if (!platform::IsEditing(line.State())) line.Edit();
  platform::TField& completed = line.FieldByName("Completed");
  completed.SetAsBoolean(how == 1 || (how == -1 && !completed.AsBoolean()));
}

}  // namespace

CodedBox::CodedBox(DocumentWindow& window, platform::ComboBox& box, std::string field,
                   const std::vector<std::string>& texts, CodedBoxRule rule)
    : window_(window), box_(box), field_(std::move(field)), texts_(texts), rule_(std::move(rule)) {
  box_.SetItems(texts_);
  box_.OnChange = [this] { Chosen(); };
}

void CodedBox::Show() {
  const int code = IntegerIn(window_.Header().FieldByName(field_));
  showing_ = true;
  box_.SetItemIndex(code >= 1 && code <= static_cast<int>(texts_.size()) ? code - 1 : -1);
  showing_ = false;
}

void CodedBox::Chosen() {
  if (showing_) return;
  const int chosen = box_.ItemIndex() + 1;
  if (chosen < 1) return;
  platform::RunHandler([this, chosen] {
    cairn::TCairnTable& header = window_.Header();
    if (!platform::IsEditing(header.State())) header.Edit();
    if (rule_.allowed && !rule_.allowed(chosen)) {
      Show();
      platform::MessageBox(rule_.refusal(texts_[static_cast<size_t>(chosen) - 1]), platform::MessageIcon::kError);
      return;
    }
    header.FieldByName(field_).SetAsInteger(chosen);
    if (rule_.chosen) rule_.chosen();
  });
}

void UseOrderLineKeys(DocumentWindow& window, OrderLineColumns columns, std::function<bool()> fixed) {
  DetailLines& lines = *window.Detail();
  window.OnKeyDown.Add([&lines, columns, fixed](platform::KeyEvent& key) {
    if (key.handled || !IsPlainEnter(key) || !lines.GridHasFocus()) return;
    const int column = lines.Grid().SelectedIndex();
    if (column == columns.unit_amount) {
      key.handled = true;
      lines.SelectColumn(columns.override_description);
    } else if (column >= columns.override_description && column < columns.completed) {
      // A fixed order's line goes on to Completed; any other to the next line, as Enter from the
      // last column does.
      lines.SelectColumn(columns.completed);
      key.handled = fixed();
    }
  });
  window.OnKeyDown.Add([&lines, columns](platform::KeyEvent& key) {
    if (key.handled || !lines.GridHasFocus() || lines.Grid().SelectedIndex() != columns.completed) return;
    const QString typed = key.text.toLower();
    if (typed == "y" || typed == "n" || typed == " ") {
      key.handled = true;
      platform::RunHandler([&lines, &typed] { SetCompleted(lines.Table(), typed == "y" ? 1 : typed == "n" ? 0 : -1); });
    }
  });
}

}  // namespace kestal
