// What the windows of orders share, whatever they order (sales orders, purchase orders): boxes over
// the coded fields of the header (status, freight payment method), and the keys of the lines.
//
// A coded box lists the texts of a header field stored as codes (1 for the first text). It shows
// the stored code (nothing for a code without a text) whenever the window shows the record
// (Show). Choosing a text puts the header in edit mode and stores its code, unless the module's
// rule refuses it: the box then shows the stored code again and the refusal is shown as an error.
// The module's follow-up runs after an accepted choice.
//
// The lines' keys (UseOrderLineKeys), over the columns of a line of an order: Enter passes what is
// computed, from the unit cost or price to the override description; from there on it goes to
// "Completed" while the order's lines are fixed (by shipments or receipts), else to the next line
// as Enter from the last column does. In "Completed", "y" sets it, "n" clears it and the space bar
// toggles it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/documents/document_window.h"
#include "platform/ui/controls.h"

namespace kestal {

// What a coded box checks and does on a choice (see the file comment).
struct CodedBoxRule {
  // Whether `code` may be chosen now (none: any).
  std::function<bool(int code)> allowed = {};
  // The refusal of the chosen text.
  std::function<std::string(const std::string& text)> refusal = {};
  // After an accepted choice.
  std::function<void()> chosen = {};
};

class CodedBox {
 public:
  CodedBox(DocumentWindow& window, platform::ComboBox& box, std::string field, const std::vector<std::string>& texts,
           CodedBoxRule rule = {});
  CodedBox(const CodedBox&) = delete;
  CodedBox& operator=(const CodedBox&) = delete;

  // Shows the stored code.
  void Show();

 private:
  void Chosen();

  DocumentWindow& window_;
  platform::ComboBox& box_;
  std::string field_;
  std::vector<std::string> texts_;
  CodedBoxRule rule_;
  bool showing_ = false;
};

struct OrderLineColumns {
  int unit_amount = 0;  // the unit cost or price
  int override_description = 0;
  int completed = 0;
};
// The lines' keys (see the file comment); `fixed` tells whether the order's lines are fixed now.
void UseOrderLineKeys(DocumentWindow& window, OrderLineColumns columns, std::function<bool()> fixed);

}  // namespace kestal
