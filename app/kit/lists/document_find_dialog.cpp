#include "app/kit/lists/document_find_dialog.h"

#include <QFormLayout>
#include <stdexcept>
#include <utility>

#include "platform/ui/qt_text.h"

namespace kestal {

DocumentFindDialog::DocumentFindDialog(DataListWindow& list, DocumentFindSetup setup)
    : FindDialog(list, setup.form_name, setup.caption, {}),
      master_field_(setup.master.key_field),
      number_field_(setup.number_field),
      words_(std::move(setup.words)) {
  const std::string number_what = setup.master.number_what.empty() ? setup.master.what : setup.master.number_what;
  const std::string master_label = setup.master_label.empty() ? setup.master.what + ":" : setup.master_label;
  const std::string number_label = setup.number_label.empty() ? words_.document + " no.:" : setup.number_label;
  master_ = new NumberNameBox(
      list.Context(), std::move(setup.master),
      [number_what](const std::string& typed) { return number_what + " '" + typed + "' not found"; }, this);
  Rows().addRow(platform::ToQt(master_label), master_);
  AddInput(number_label, std::move(setup.number_field));
  OnShow.Add([this] { master_->ReadAfresh(); });
  OnClose.Add([this](platform::CloseAction&) {
    master_->Clear();
    master_->Box().setFocus();
  });
}

bool DocumentFindDialog::Locate(const std::string& fields, const platform::Variant& values) {
  try {
    return List().Data().Locate(fields, values, {});
  } catch (const std::exception&) {
    // A number that is no value of the field (letters in a number) finds nothing either.
    return false;
  }
}

void DocumentFindDialog::FindTyped() {
  if (master_->Names().DroppedDown()) master_->Names().CloseUp(true);
  master_->CheckTyped();
  const int32_t master = master_->Key();
  const std::string number = Number().Text();
  const std::string name = master_->Names().Text();
  auto refuse = [](platform::Edit& box, const std::string& message) {
    box.setFocus();
    box.SelectAll();
    throw std::runtime_error(message);
  };
  if (master > 0 && !number.empty()) {
    if (!Locate(master_field_ + ";" + number_field_, platform::VarArrayOf({master, number}))) {
      refuse(Number(), words_.document + " '" + number + "' not found for '" + name + "'");
    }
  } else if (!number.empty()) {
    if (!Locate(number_field_, platform::Variant(number)))
      refuse(Number(), words_.document + " '" + number + "' not found");
  } else if (master > 0) {
    if (!Locate(master_field_, platform::Variant(master))) {
      refuse(master_->Box(), "No " + words_.documents + " found for '" + name + "'");
    }
  }
  Done();
}

}  // namespace kestal
