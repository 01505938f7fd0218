// DBLookupComboBox: chooses a key from a list dataset by showing other fields of its records.
//
// The list is the dataset of ListSource; KeyField names its key and ListField the fields the
// drop-down list shows as columns ("AccountName30;GLAccount"); the closed box shows the list
// field at ListFieldIndex of the record whose key is the value. Bound to a field (DataSource
// and DataField, the key field of the edited record) the value is that field's value, and a
// choice writes it there at once, putting the dataset into edit mode first; unbound, the value
// is KeyValue. Delete makes the value null. Letters typed into the closed box choose the first
// record whose shown field starts with them (letter case ignored). The list is read when it
// drops down (and for the typed search), from the first record to the last, and the list
// dataset is put back on its record afterwards; the shown text is looked up without moving it.
#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

class QLineEdit;
class QTableWidget;
class QToolButton;

namespace platform {

class DBLookupComboBox : public QFrame, public DataAware {
  Q_OBJECT

 public:
  explicit DBLookupComboBox(QWidget* parent = nullptr);
  ~DBLookupComboBox() override;

  void SetListSource(TDataSource* source);
  void SetKeyField(std::string name) { key_field_ = std::move(name); }
  // ";"-separated fields of the list dataset.
  void SetListField(std::string names);
  void SetListFieldIndex(int index);
  void SetDropDownWidth(int width) { drop_down_width_ = width; }
  void SetDropDownRows(int rows) { drop_down_rows_ = rows; }
  void SetHint(std::string_view hint);
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool read_only) { link_.SetReadOnly(read_only); }

  // The value: the bound field's, or the unbound box's own (Null when none).
  Variant KeyValue() const;
  // Sets the value (bound: writes the field, putting its dataset into edit mode).
  void SetKeyValue(const Variant& value);
  // The text the closed box shows.
  std::string Text() const;
  // The width at which the closed box shows `text` whole.
  int WidthToShow(std::string_view text) const;

  bool DroppedDown() const;
  void DropDown();
  // Closes the list; with accept, the highlighted entry becomes the value.
  void CloseUp(bool accept);
  // The entries of the dropped-down list and the choice of one, as a click does.
  int ListCount() const { return static_cast<int>(rows_.size()); }
  std::string ListText(int row, int column) const;
  void ChooseRow(int row);

  // The user chose an entry (or cleared the value with Delete).
  NotifyEvent OnClick;
  NotifyEvent OnCloseUp;
  KeyHandler OnKeyDown;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    Variant key;
    std::vector<std::string> texts;
  };
  // The list dataset's link: a change of the list shows the text again.
  class ListLink : public TDataLink {
   public:
    explicit ListLink(DBLookupComboBox& box) : box_(box) {}

   protected:
    void ActiveChanged() override { box_.ShowValue(); }
    void DataSetChanged() override { box_.ShowValue(); }
    void RecordChanged(TField*) override {}

   private:
    DBLookupComboBox& box_;
  };

  TDataSet* ListDataSet() const { return list_link_.DataSet(); }
  void ReadList();
  void ShowValue();
  // Makes a value the choice of the user: writes it, shows it, runs OnClick.
  void Choose(const Variant& value);
  void SearchTyped(const QString& typed);

  ListLink list_link_;
  std::string key_field_;
  std::vector<std::string> list_fields_;
  int list_field_index_ = 0;
  int drop_down_width_ = 0;
  int drop_down_rows_ = 7;
  Variant own_value_ = Variant::Null();
  std::vector<Row> rows_;
  QString search_;
  QLineEdit* display_ = nullptr;
  QToolButton* button_ = nullptr;
  QFrame* popup_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace platform
