// EntryWindow: the window that enters or changes one record of a table, with its detail lines.
//
// Made for one record (through the window registry, by its form name) and freed when it closes;
// modeless. Enter moves to the next control (not in a grid, a memo or on a button). Its tables
// get the context's edit-error handler, and are read anew when it opens unless the session
// detects changes strictly. Its fields are presented as its table's field list says.
//
// Saving (OK) posts a line being edited and the header, flushes the tables, positions the list
// on the saved key and closes. Before the header is posted: the module's first checks
// (OnFirstChecks), the required fields in screen order (the first empty one is focused and the
// save fails with "Field '<label>' must have a value"), the ledger period when the window has one
// (an empty year or period refused in its place where the window asks so), then the module's
// other checks (OnSaveChecks). A key violation while saving focuses the key control and fails
// with the window's own message.
//
// Closing with nothing being edited frees the window; a new record nobody changed is cancelled
// without a question; otherwise "Do you want to save changes?" (Yes saves, No cancels, Cancel
// keeps the window open). Cancelling puts back the lines as they were before the first change
// (DetailLines), then cancels the header. The OK and Cancel row (AddOkCancelRow) runs these.
//
// On a screen scaled other than 1 the first showing multiplies the client size by the scale.
//
// A control a check focuses is shown first: the tab page it stands on (in any page control of the
// window) becomes the current one.
//
// A document already posted cannot be changed: its header refuses to enter edit mode with the
// module's information message.
//
// The kit holds the handlers of the header, its fields and its data source (HeaderEvents,
// HeaderSourceEvents); a window adds its own to those events and never assigns a handler. Every
// event is a list of handlers run in the order they were added, the kit's first: a module's
// handler of HeaderEvents().BeforeEdit runs after the posted refusal, one of BeforePost after
// the checks above.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/application_context.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/unique_number.h"
#include "app/kit/entry/entry_record.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/event.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

class QAbstractButton;
class QBoxLayout;
class QFormLayout;

namespace kestal {

class DetailLines;
class LookupSlots;
struct LookupTable;

class EntryWindow : public platform::Form, public TakesArguments, public EntryRecord, public EntryOpening {
  Q_OBJECT

 public:
  // The header is the company table `table_name`, with the fields `fields` presents (none: the
  // table's own); the window opens and owns it.
  EntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
              std::string_view table_name, const FieldList* fields = nullptr);
  ~EntryWindow() override;

  platform::Form& EntryForm() override { return *this; }
  EntryWindow& OpenedEntry() override { return *this; }
  ApplicationContext& Context() const override { return context_; }
  cairn::TCairnTable& Header() const override { return *header_; }
  platform::TDataSource& HeaderSource() override { return header_source_; }
  DataSetEvents& HeaderEvents() override { return *header_events_; }
  DataSourceEvents& HeaderSourceEvents() override { return *header_source_events_; }
  // The detail lines and their table, when the window has them.
  DetailLines* Detail() const override { return lines_.get(); }
  cairn::TCairnTable* Lines() const;
  // Read-only tables the window's look-ups and checks read.
  ReadTables& Read() override { return read_; }

  // ---- What the module says.
  // An edit of the header field `field_name` under `caption` in `form` (a typed date gets the
  // "+" and "-" keys).
  platform::DBEdit* AddField(QFormLayout* form, std::string_view caption, std::string_view field_name);
  // An edit of the header field `field_name` (made on `parent`, placed by the window), named
  // "edit<field_name>" (AddField's too).
  platform::DBEdit* BoundEdit(QWidget* parent, std::string_view field_name);
  // The same at `fixed_width` when that is above 0: a short field keeps its width, and the window
  // grows rather than cutting its text.
  platform::DBEdit* BoundEdit(QWidget* parent, std::string_view field_name, int fixed_width);
  // A data-aware control of the window's own kind bound to the header field.
  template <class Control>
  Control* Bound(Control* control, std::string_view field_name) {
    control->SetDataSource(&header_source_);
    control->SetDataField(std::string(field_name));
    return control;
  }
  // The OK and Cancel row: OK saves, Cancel puts the record back and closes. `row` is a row of
  // the window's to end with them; none: a row of their own at the foot.
  DialogButtons AddOkCancelRow(QBoxLayout* row = nullptr);
  // A field that must have a value; fields are checked in the order they are added (screen
  // order). `label` names it in the message (empty: the field's label).
  void AddRequired(QWidget* control, std::string field_name, std::string label = {});
  // The field whose true value marks a posted document, and the message shown when it is edited.
  void SetPostedField(std::string field_name, std::string message);
  bool Posted() const override;
  // The key's fields (";"-separated) and, for a key violation while saving, the control focused
  // and the message ("Account no. already exists").
  void SetKey(std::string fields, QWidget* control, std::string violation_message);
  // A master without a control record: a new record's key is drawn as the largest key + 1 when it
  // is saved, and drawn again when another copy saved that key meanwhile.
  void DrawKeyOnSave(std::string key_field) { drawn_key_field_ = std::move(key_field); }
  // The detail lines (see detail_lines.h): the company table `table_name` presented by `fields`,
  // kept to the header by `master_fields` (the same names in both), in `order` (their index
  // fields, the master fields first), numbered by `line_field`.
  DetailLines& SetLines(std::string_view table_name, const FieldList* fields, std::string master_fields,
                        std::string order, std::string line_field);
  // Key fields of the header typed as the numbers of another table's records (lookup_slots.h);
  // the window owns them.
  LookupSlots& AddLookupSlots(LookupTable table);
  // "+" and "-" in `control` move the date one day (an empty date first becomes today).
  void UseDateKeys(platform::TField& date, QWidget* control);
  // A calendar button beside a date field: the context's calendar, preset with the date or today.
  void UseCalendarButton(platform::TField& date, QAbstractButton* button);
  // How the period check takes an empty year or period: as 0 (refused as before the fiscal year),
  // or refused in its place with "Field '<label>' must have a value" (core/gl_period.h).
  enum class EmptyPeriod { kAsZero, kRefused };
  // The ledger period check before the save: the company's ranges over the record's year and
  // period fields; `control` is focused on a refusal.
  void CheckPeriodOnSave(std::string year_field, std::string period_field, QWidget* control,
                         EmptyPeriod empty = EmptyPeriod::kAsZero);
  // The header field shown (and edited) as `text` says, where its value is not what is read.
  void ShowFieldAs(std::string_view field_name, std::function<std::string(bool display_text)> text);

  // ---- Checks.
  // Focuses `control`, its tab page shown first, and refuses with `message`.
  [[noreturn]] void Refuse(QWidget* control, const std::string& message);
  // Refuses with `message` at `control` when another record holds the header's number in its
  // scope (core/unique_number.h).
  void CheckUniqueNumber(const UniqueNumber& number, QWidget* control, const std::string& message);

  // The module's checks before the header is posted (raise to refuse the save; EAbort silently):
  // the first ones before the required fields and the period, the others after them.
  platform::Event<> OnFirstChecks;
  platform::Event<> OnSaveChecks;
  // From a first check: the record is saved as it stands, the required fields, the period and the
  // other checks passed by (a record of a kind that names no party and no period, such as a void
  // cheque).
  void SkipLaterChecks() { later_checks_skipped_ = true; }
  // After a save: the saved key, for the list to show the record.
  platform::Event<const platform::Variant&> OnSaved;
  // First thing when the window cancels its edits, before its lines are put back: tables of the
  // window's own that follow its lines put back what they wrote while nothing has moved yet.
  platform::Event<> OnCancelEdits;

  // ---- Records.
  // Starts a new record (the module's new-record handler fills its defaults).
  void Insert();
  // Runs `start`, what a record needs to start in this window (a new record's number and key, a
  // copy's fields): when it fails, the window made for that record goes along (it is released)
  // and the refusal is raised.
  void StartOrRelease(const std::function<void()>& start);
  // Starts a new record holding the `fields` of the record `source` stands on (what the new
  // record drew for itself stays its own), captioned `caption` ("New (copied) Item"); a copy that
  // cannot start takes the window along (StartOrRelease).
  void StartCopy(const platform::TDataSet& source, std::span<const char* const> fields, std::string_view caption);
  // Moves the header to the record with that key; false when there is none.
  bool LocateKey(const platform::Variant& key);
  // The key's fields among the arguments: the window moves to that record.
  void TakeArguments(const WindowArguments& arguments) override;
  // OK: saves and closes; false when the save was refused (its message shown).
  bool Save();
  // Saves as OK does but keeps the window open (a new master saved before rows of another
  // table can name it); raises the refusal.
  void SaveAndStay() { SaveOrRaise(); }
  // Cancel: puts the lines back, cancels the header, closes.
  void CancelEdits();
  bool Editing() const;
  // Tells the list the window was opened from that the record was saved (or changed otherwise):
  // errors of the list are ignored.
  void TellSaved(const platform::Variant& key);

 private:
  void SaveOrRaise();
  void CheckRequired();
  void CheckPeriod();
  void RefuseWhenPosted();
  void CloseQuery(bool& can_close);

  ApplicationContext& context_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> header_;
  platform::TDataSource header_source_;
  std::unique_ptr<DataSetEvents> header_events_;
  std::unique_ptr<DataSourceEvents> header_source_events_;
  struct Required {
    QWidget* control;
    std::string field_name;
    std::string label;
  };
  std::vector<Required> required_;
  std::string posted_field_, posted_message_;
  std::string key_fields_, key_message_;
  std::string drawn_key_field_;
  QWidget* key_control_ = nullptr;
  std::unique_ptr<DetailLines> lines_;
  std::vector<std::unique_ptr<LookupSlots>> lookups_;
  std::string year_field_, period_field_;
  QWidget* period_control_ = nullptr;
  EmptyPeriod empty_period_ = EmptyPeriod::kAsZero;
  bool saving_ = false;
  bool later_checks_skipped_ = false;
};

}  // namespace kestal
