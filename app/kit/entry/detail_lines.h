// DetailLines: the lines of the document an entry window shows, typed in a grid.
//
// What must stay true:
//   - Lines are stored as they are typed, each under the header's key (the master link keeps
//     the table to the document, and a new line takes the master fields' values).
//   - Before the first change of any line (edit, insert or delete) every line of the document
//     is copied (LineSnapshot, read anew first unless the session detects changes strictly);
//     later changes take no new copy. Cancelling the document puts the copy back; for a new
//     document the copy is empty, so the lines it wrote go and nothing of it is left behind.
//   - A line change edits the header first, so the header's refusals (posted, source) stop
//     changes of its lines too.
//   - A line is refused, in this order, when a required field is empty ("Field '<label>' must
//     have a value...\rMake changes or press Esc to undo", the column of that field selected),
//     then by the window's own checks (OnLineChecks); a line without a number then gets the
//     document's largest stored number + 1.
//
// The grid: columns of fields presented by the lines' field list (their titles its labels).
// A picker column shows an ellipsis; the button, Enter or a double-click in it, or reaching it
// by keys or a click, opens its picker on the line's key and stores the chosen key in the line.
// Enter offers it only while the line has no key there: once chosen, Enter goes on along the line.
// Page Down, Ctrl+Insert and the pop-up's "New" append a line and select its first column;
// Ctrl+Delete and the pop-up's "Delete" delete the current line; the pop-up is offered only
// while the document may change. Shift+Tab from the first column of the first line goes back to
// the header's control given. Enter moves to the next column and from the last column to the
// first of the next line, appending one after the last. Read-only while the document is posted.
// OnLinesChanged runs after every line stored or deleted (totals are counted again there). The
// first showing fits the columns to the screen (screen_scale.h) and keeps the grid wide enough
// to show them all, ten lines high.
//
// Fixed lines (SetFixed): lines made from another document (a receipt's, one per line of its
// order) are changed but never added or deleted by the user: an append (Page Down, Ctrl+Insert,
// Enter past the last line) or a delete ends silently, before the document enters edit mode, and
// the pop-up offers neither. The window (ReplaceLines) or a take (core/document_take.h) puts new
// lines in place of the old ones, after the copy Cancel puts back (Snapshot).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/control_record.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/line_snapshot.h"
#include "app/kit/registry/window_arguments.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/event.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/menus.h"

class QBoxLayout;

namespace kestal {

class EntryRecord;

struct LineColumn {
  std::string field = {};
  int width = 0;           // pixels at scale 1
  std::string title = {};  // empty: the field's label
  bool read_only = false;
  // A picker column: the picker's form, and the key field of the line it sets.
  std::string picker = {};
  std::string picked_key = {};
  // What the picker is handed before each choice (window_opener.h's Pick with arguments): the
  // rows it narrows to, its caption. None: the picker as it stands.
  std::function<WindowArguments()> picker_arguments = {};
};

class DetailLines {
 public:
  DetailLines(EntryRecord& window, std::string_view table_name, const FieldList* fields, std::string master_fields,
              std::string order, std::string line_field);
  ~DetailLines();
  DetailLines(const DetailLines&) = delete;
  DetailLines& operator=(const DetailLines&) = delete;

  cairn::TCairnTable& Table() const { return *table_; }
  platform::TDataSource& Source() { return source_; }
  DataSetEvents& Events() { return *events_; }

  // ---- What the module says.
  // The grid of the lines with `columns`, added to `layout` (stretching); `back_to` is the
  // header control Shift+Tab from the first cell goes back to.
  platform::DBGrid& AddGrid(QBoxLayout* layout, std::vector<LineColumn> columns, QWidget* back_to);
  // A field every line must have (checked in the order added); `label` names it (empty: the
  // field's label).
  void AddRequired(std::string field_name, std::string label = {});
  // Lines the user may change but not add or delete (see the file comment).
  void SetFixed();
  bool Fixed() const { return fixed_; }

  // The module's checks of a line before it is stored (raise to refuse it).
  platform::Event<> OnLineChecks;
  // After a line was stored or deleted.
  platform::Event<> OnLinesChanged;

  // ---- Lines.
  platform::DBGrid& Grid() const { return *grid_; }
  // Appends a line and selects its first column in the focused grid.
  void Append();
  // Deletes the current line (a line that cannot go, its refusal shown already, stays).
  void DeleteLine();
  // The picker of the current column (or of `column`) on the current line.
  void PickInColumn(int column);
  // Selects a column without offering its picker.
  void SelectColumn(int column);
  bool GridHasFocus() const;
  // The document's largest stored line number (0 without lines).
  int32_t LastLineNumber();
  // The next value of the control record's `next_field` that neither a document nor a line has
  // yet, for a new document's key. Lines are stored as they are typed, under that key: a key
  // drawn from a control row set back would mix the new lines into another document.
  int32_t UnusedKey(ControlRecord& control, std::string_view next_field,
                    std::optional<NumberFamily> family = std::nullopt);
  // Runs `visit` on each stored line of the document, read anew.
  void ForEachStored(const std::function<void(platform::TDataSet& line)>& visit);
  // Puts new lines in place of the document's lines, also where lines are fixed: the document
  // enters edit mode and the copy Cancel puts back is taken (when it was not yet), the stored lines
  // go, and `write` appends the new ones to the lines' table (each new line takes the master
  // fields; the line checks run as each is posted). The lines stand on the first one afterwards.
  void ReplaceLines(const std::function<void(cairn::TCairnTable& lines)>& write);
  // The copy of the lines Cancel puts back (taken at the first change).
  LineSnapshot& Snapshot() { return snapshot_; }

  // ---- What the entry window asks.
  bool Editing() const;
  bool Changed() const { return snapshot_.Taken(); }
  // Stores the line being typed before the document is saved; a new line nobody typed in goes.
  void PostEdited();
  // After the document was saved: the lines are flushed and the copy forgotten.
  void Saved();
  // Cancel: the line being typed dropped, the copy put back.
  void PutBack();
  void ForgetSnapshot() { snapshot_.Forget(); }
  // The grid follows the document: read-only while it is posted.
  void ShowState(bool posted);

 private:
  void BeforeChange();
  void CheckLine();
  void RangeStored();
  int ColumnOf(std::string_view field) const;
  void KeyDown(platform::KeyEvent& key);

  EntryRecord& window_;
  std::unique_ptr<cairn::TCairnTable> table_;
  platform::TDataSource source_;
  std::unique_ptr<DataSetEvents> events_;
  std::unique_ptr<cairn::TCairnTable> stored_ = {};  // the same lines as stored, for numbers and totals
  std::string master_fields_;
  std::string line_field_;
  LineSnapshot snapshot_;
  struct Required {
    std::string field_name;
    std::string label;
  };
  std::vector<Required> required_;
  std::vector<LineColumn> columns_;
  platform::DBGrid* grid_ = nullptr;
  platform::PopupMenu* popup_ = nullptr;
  QWidget* back_to_ = nullptr;
  bool choosing_column_ = false;
  bool fixed_ = false;
};

}  // namespace kestal
