// FindDialog: the modal dialog that moves a list to the record with a typed key.
//
// Made once. OK locates the typed values in the list's rows by the dialog's key fields and
// closes; a key that is not found focuses and selects the first input and fails with the
// module's message naming the key, the dialog staying open. Empty inputs close without moving.
// Closing clears the inputs and focuses the first one. A dialog that finds otherwise (a document
// by its master and its number, document_find_dialog.h) gives OK its own work (FindTyped).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class QFormLayout;

namespace kestal {

class DataListWindow;

class FindDialog : public platform::Form {
  Q_OBJECT

 public:
  // `not_found` makes the message from the typed texts, in input order.
  FindDialog(DataListWindow& list, std::string_view form_name, std::string_view caption,
             std::function<std::string(const std::vector<std::string>& typed)> not_found);

  // An input for one key field (in the order the key's fields are located).
  platform::Edit& AddInput(std::string_view label, std::string field_name, int max_length = 0);
  platform::Edit& Input(int index) const { return *inputs_.at(static_cast<size_t>(index)).edit; }

  // The OK button's work: locate and close, or fail with the message.
  virtual void FindTyped();

 protected:
  DataListWindow& List() const { return list_; }
  // The rows of the dialog's inputs.
  QFormLayout& Rows() const;
  // Ends the showing after a find (or nothing to find).
  void Done();

 private:
  struct KeyInput {
    platform::Edit* edit;
    std::string field_name;
  };
  void ClearInputs();

  DataListWindow& list_;
  QWidget* body_ = nullptr;
  std::vector<KeyInput> inputs_;
  std::function<std::string(const std::vector<std::string>&)> not_found_;
};

}  // namespace kestal
