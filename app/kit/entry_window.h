// EntryWindow: the window that enters or changes one record of a table, with its detail lines.
//
// Made by its list for one record and freed when it closes; modeless. Enter moves to the next
// control (not in a grid, a memo or on a button). Its tables get the context's edit-error
// handler, and are refreshed when it opens unless the session detects changes strictly.
//
// Saving (OK) posts a line being edited and the header, flushes the tables, positions the list
// on the saved key and closes. Before the header is posted the required fields are checked in
// screen order (the first empty one is focused and the save fails with "Field '<label>' must
// have a value"), then the module's own checks run. A key violation while saving focuses the
// key control and fails with the window's own message.
//
// Closing with nothing being edited frees the window; a new record nobody changed is cancelled
// without a question; otherwise "Do you want to save changes?" (Yes saves, No cancels, Cancel
// keeps the window open). Cancelling puts back the lines as they were before the first change
// (LineSnapshot), then cancels the header.
//
// On a screen scaled other than 1 the first showing multiplies the client size by the scale.
//
// A document already posted cannot be changed: its header refuses to enter edit mode with the
// module's information message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/application_context.h"
#include "app/kit/line_snapshot.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/event.h"
#include "platform/ui/form.h"

class QAbstractButton;

namespace kestal {

// The end of every refusal of a detail line: the line stays for the person to mend or undo.
inline constexpr char kLineUndo[] = "...\rMake changes or press Esc to undo";

class EntryWindow : public platform::Form {
  Q_OBJECT

 public:
  // The header table (ApplicationContext::NewTable) need not be open; the window opens and owns
  // it.
  EntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
              std::unique_ptr<cairn::TCairnTable> header);
  ~EntryWindow() override;

  ApplicationContext& Context() const { return context_; }
  cairn::TCairnTable& Header() const { return *header_; }
  cairn::TCairnTable* Lines() const { return lines_.get(); }
  platform::TDataSource& LinesSource() { return lines_source_; }
  platform::TDataSource& HeaderSource() { return header_source_; }

  // ---- What the module says.
  // A field that must have a value; fields are checked in the order they are added (screen
  // order). `label` names it in the message (empty: the field's display label).
  void AddRequired(QWidget* control, std::string field_name, std::string label = {});
  // A field every detail line must have; the refusal ends with kLineUndo.
  void AddRequiredLine(std::string field_name, std::string label = {});
  // The field whose true value marks a posted document, and the message shown when it is edited.
  void SetPostedField(std::string field_name, std::string message);
  // The key's fields (";"-separated) and, for a key violation while saving, the control focused
  // and the message ("Account no. already exists").
  void SetKey(std::string fields, QWidget* control, std::string violation_message);
  // A master without a control record: a new record's key is drawn as the largest key + 1 when it
  // is saved, and drawn again when another copy saved that key meanwhile.
  void DrawKeyOnSave(std::string key_field) { drawn_key_field_ = std::move(key_field); }
  // The detail lines (the window owns them; a master link on the header's source keeps them to
  // the document): stored as they are typed, snapshot before the first change and put back on
  // Cancel. `line_field` numbers the lines (entries numbered 0 are not put back).
  void SetLines(std::unique_ptr<cairn::TCairnTable> lines, std::string line_field);
  // A year field typed with two digits; a date field typed through the context's ParseDateText,
  // with "+" and "-" moving it a day.
  void UseTwoDigitYear(platform::TField& year);
  void UseDateKeys(platform::TField& date, QWidget* control);
  // A calendar button beside a date field: the context's calendar, preset with the date or today.
  void UseCalendarButton(platform::TField& date, QAbstractButton* button);
  // The ledger period check before the save: the company's ranges over the record's year and
  // period fields; `control` is focused on a refusal.
  void CheckPeriodOnSave(std::string year_field, std::string period_field, QWidget* control);

  // The module's checks before the header is posted (raise to refuse the save; EAbort silently).
  platform::Event<> OnSaveChecks;
  // After a save: the saved key, for the list to show the record.
  platform::Event<const platform::Variant&> OnSaved;

  // ---- Records.
  // Starts a new record (the module's new-record handler fills its defaults).
  void Insert();
  // Moves the header to the record with that key; false when there is none.
  bool LocateKey(const platform::Variant& key);
  // OK: saves and closes; false when the save was refused (its message shown).
  bool Save();
  // Cancel: puts the lines back, cancels the header, closes.
  void CancelEdits();
  bool Editing() const;

 private:
  void SaveOrRaise();
  void CheckRequired();
  void CheckPeriod();
  void BeforeHeaderEdit();
  void BeforeLineChange();
  void RestoreLines();
  void CloseQuery(bool& can_close);

  ApplicationContext& context_;
  std::unique_ptr<cairn::TCairnTable> header_;
  platform::TDataSource header_source_;
  struct Required {
    QWidget* control;
    std::string field_name;
    std::string label;
  };
  std::vector<Required> required_;
  std::vector<Required> required_lines_;
  std::string posted_field_, posted_message_;
  std::string key_fields_, key_message_;
  std::string drawn_key_field_;
  QWidget* key_control_ = nullptr;
  std::unique_ptr<cairn::TCairnTable> lines_;
  platform::TDataSource lines_source_;
  std::string line_field_;
  LineSnapshot snapshot_;
  std::string year_field_, period_field_;
  QWidget* period_control_ = nullptr;
  bool saving_ = false;
};

}  // namespace kestal
