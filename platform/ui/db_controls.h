// Data-aware controls: each shows one field of the current record of a data source's dataset
// and, unless read-only, changes it.
//
// DBEdit shows the field's display text; while it has the focus and may change the field it
// shows the edit text instead, fitted into the field's edit mask. Typing, deleting or pasting
// first puts the dataset into edit mode (nothing is typed when that is refused); the text goes
// into the field (through its set-text handling, so its checks and conversion errors apply)
// when the control is left or the record is posted. A menu, pop-up or drop-down opened over the
// control, or another window, takes the focus for a while without leaving the control: what was
// typed stays, with the caret where it was. Leaving with a text the field refuses shows the error
// and keeps the focus in the control. Escape after typing takes the field's text back. A string
// field limits the length of the text to its size.
//
// Check boxes, radio groups and memos work the same way; a check box or a radio group writes
// its field at once when it is clicked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/field_data_link.h"
#include "platform/ui/range_controls.h"

namespace platform {

// The binding every data-aware control has: a data source and a field name.
class DataAware {
 public:
  explicit DataAware(QWidget* control) : link_(control) {}
  virtual ~DataAware() = default;
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  TField* Field() const { return link_.Field(); }
  FieldDataLink& Link() { return link_; }

 protected:
  FieldDataLink link_;
};

// The field's display text as a label.
class DBText : public QLabel, public DataAware {
  Q_OBJECT

 public:
  explicit DBText(QWidget* parent = nullptr);
  std::string Text() const;
};

class DBEdit : public Edit, public DataAware {
  Q_OBJECT

 public:
  explicit DBEdit(QWidget* parent = nullptr);
  // A read-only edit shows the button-face colour and is left out of the tab order.
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool read_only);

 protected:
  void DefaultKeyPress(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void WriteField();
  bool Editing() const;
  bool focused_ = false;
};

// A check box of a Boolean field (a null field shows unchecked).
class DBCheckBox : public QCheckBox, public DataAware {
  Q_OBJECT

 public:
  explicit DBCheckBox(std::string_view caption = {}, QWidget* parent = nullptr);
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool read_only) { link_.SetReadOnly(read_only); }

 protected:
  void nextCheckState() override;

 private:
  void ShowField();
};

// A radio group whose items store values in the field: Values[i] for item i (the item's
// caption where no value is given), compared with and written as the field's text.
class DBRadioGroup : public RadioGroup, public DataAware {
  Q_OBJECT

 public:
  explicit DBRadioGroup(std::string_view caption = {}, QWidget* parent = nullptr);
  void SetValues(std::vector<std::string> values);
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool read_only) { link_.SetReadOnly(read_only); }
  // The value of the chosen item ("" for none).
  std::string Value() const;

 protected:
  // A choice is written into the field at once (after the dataset went into edit mode).
  bool AcceptChoice(int index) override;

 private:
  std::string ValueOf(int index) const;
  void ShowField();
  std::vector<std::string> values_;
  bool showing_ = false;
};

// A memo of a memo or string field. The field keeps line ends as "\r\n".
class DBMemo : public Memo, public DataAware {
  Q_OBJECT

 public:
  explicit DBMemo(QWidget* parent = nullptr);
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool read_only);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void ShowField();
  bool showing_ = false;
};

// A picture of a graphic (BLOB) field, stretched over the control. The field holds the
// picture file's bytes (a bitmap, or any format Qt reads).
class DBImage : public Image, public DataAware {
  Q_OBJECT

 public:
  explicit DBImage(QWidget* parent = nullptr);
  // Puts the dataset into edit mode and stores the file's bytes in the field; false when the
  // file cannot be read or holds no picture (the field is left as it was).
  bool LoadPicture(const std::string& path);
  // Puts the dataset into edit mode and empties the field.
  void ClearPicture();

 private:
  void ShowField();
};

}  // namespace platform
