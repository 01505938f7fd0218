// NumberNameBox: a record of another table (an item, a customer, an account) chosen by its
// number or by its name: a box the number is typed in and, beside it, a look-up list of names.
//
//   typing      every key released in the box looks its text up as an exact number (letter case
//               counts): found, the list shows that record; not found, the list is emptied;
//   leaving     the box with a number no record has keeps the focus there with the text
//               selected, empties the list and raises the caller's message ("Item no. '<text>'
//               not found"); CheckTyped, which OK runs first, does the same when the box holds a
//               number no record is chosen for;
//   the list    choosing a name writes that record's number into the box; Delete in the list
//               empties both.
// The chosen record is the key (0 when none). The records are read afresh by ReadAfresh (a dialog
// does so when it shows).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

// The message of a number no record has, from the text typed.
using NotFoundMessage = std::function<std::string(const std::string& typed)>;

class NumberNameBox : public QWidget {
  Q_OBJECT

 public:
  // The records of `table` (its key, number and names fields, the names' index and list width).
  NumberNameBox(ApplicationContext& context, LookupTable table, NotFoundMessage not_found, QWidget* parent);
  ~NumberNameBox() override;

  platform::Edit& Box() const { return *box_; }
  platform::DBLookupComboBox& Names() const { return *names_; }

  // The chosen record's key, 0 when none.
  int32_t Key() const;
  // Chooses the record of `key` and writes its number into the box (0, or a key no record has:
  // both emptied).
  void SetKey(int32_t key);
  // Empties both.
  void Clear();
  // The leaving check (see the file comment): raises when the box names no record.
  void CheckTyped();
  // The records read again.
  void ReadAfresh();

 private:
  // The key of the record numbered `number`, 0 when none.
  int32_t KeyOfNumber(const std::string& number);
  std::string NumberOf(int32_t key);

  LookupTable table_;
  NotFoundMessage not_found_;
  std::unique_ptr<cairn::TCairnTable> records_;
  // The names list reads a copy of its own, so its reading never moves the look-ups'.
  std::unique_ptr<cairn::TCairnTable> listed_;
  platform::TDataSource listed_source_;
  platform::Edit* box_ = nullptr;
  platform::DBLookupComboBox* names_ = nullptr;
};

}  // namespace kestal
