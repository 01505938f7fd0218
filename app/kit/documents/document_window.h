// DocumentWindow: the entry window of a document with lines (a voucher, an invoice, a receipt),
// over EntryWindow. A module's document window says its kind (DocumentKind), its header cells,
// its grid's columns, its checks and its totals; the rest is here.
//
// The kind names the header table and its key, the lines table, the control table a new
// document's key (and number) are drawn from, the date, and the words of its caption and of its
// posted refusal. A new document gets, in this order: a key neither a document nor a line holds
// (so lines typed under it never join another document), its number from the number family, the
// control row written; today's date; not posted; the new document's ledger period and year
// (core/gl_period.h); then the kind's own values. Its ledger period is checked before it is saved
// (an empty year or period refused in its place where the kind says so).
//
// The header is a table of cells, row by row, each a caption (ended with ":") and its control in
// a grid: a field (with a "..." button of the module's), a date with its calendar button, the period with its year
// after a "/", the red "POSTED" mark, a read-only box the window fills, or any control of the module's. Controls keep
// their widths and the rest of each row stays empty, so nothing moves as marks and buttons come
// and go. The first column's captions line up on the left; every other caption stands right
// before its control. Below the header stand the lines' grid (AddLinesGrid) and the OK and Cancel
// row (AddButtons): every document window has them, under the same names, so a module declares
// only its own controls.
//
// The caption: a new document is "New <kind>" until the fields that name it are set, then, as a
// stored one, the kind's prefix and shown field ("JV 1001"); a copy is "New (copied) <kind>" until
// then (and until a field is typed). The posted mark shows while the document is posted, and the
// lines are read-only then; OnRecordShown runs after each showing of the record for the module's
// own marks.
//
// A document taken from another (UseTake, core/document_take.h): TakeSource hands the header as
// the window holds it to the take service and shows what it stored, the header editing its row
// again with the fields the source gave (a stored document's record lock passes to the take and
// back; a new one's row is written by it). A refusal leaves the header as it was; a new document's
// key that another took meanwhile is refused at the key box. Cancel puts back what the takes
// changed (the window stays open when it cannot); a source left that could not be counted is
// shown as a warning, or, where the kind asks so (retry_unclaimed), counted again behind a
// Retry/Cancel prompt and shown as the warning when cancelled.
//
// A source typed by its number or picked (TypeSourcesBy): the header's field of the source's number
// (the same name in both) is checked when typed: refused when no source has it ("<What> not
// found"), when two have it ("<What> no. '<no.>' is held by more than one <what>...\rChoose the
// <what> from the list or press Esc to undo": only the picker tells them apart), and when the
// source's status is not the open one ("<What> '<no.>' status is '<text>'...\rEnter a different
// <what> no. or press Esc to undo"); a number that passes is taken once it stands in the header
// (a refused take puts the number the header held back). The picker (PickSource, by form name;
// nothing while none is registered or the document is posted) takes the source chosen there.
// OnSourceTaken runs after each take.
//
// Copy (CopyDocument, through DocumentCopyTarget for the lists): the source document is read
// afresh ("<copy_gone>" when it is not there), the module's OnCopyChecks may refuse it, then the
// window inserts a new document (its own key, number and defaults), takes the kind's copied header
// fields in order (so a party's defaults come first and the copied values over them) and appends
// each source line with the kind's copied line fields, the line checks passed by (Copying()); the
// totals are counted again and the window shows itself. Cancel then deletes every line written,
// as for any new document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/control_record.h"
#include "app/kit/core/document_take.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "platform/dataset/event.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

struct DocumentKind {
  std::string form;     // "frmJV"
  std::string caption;  // the window's caption at first: "Journal Voucher"
  std::string table;    // "JV"
  const FieldList* fields = nullptr;
  std::string key_field;  // "JVID"
  std::string lines_table;
  const FieldList* line_fields = nullptr;
  std::string line_field = "Seq";

  // A new document.
  std::string control_table;      // "JVCtl"
  std::string next_key;           // "NextJVID"
  std::string number_field = {};  // "JVNumber" (empty: no number drawn)
  std::string next_number = {};   // "NextJVNumber"
  NumberFamily numbers = {1001, 10'000'000};
  std::optional<NumberFamily> keys = std::nullopt;  // none: the key as stored
  // When set, the draw is tried again while another copy holds the control table, a bounded
  // number of times, then refused with this message (core/control_record.h).
  std::string busy_message = {};
  std::string date_field;  // "TransDate"
  // A document of the ledger: it has a posted flag ("Posted"), a period and a year (an order
  // has none).
  bool ledger = true;
  FieldValues new_values = {};  // the kind's own defaults: {"Source", "GL"}
  EntryWindow::EmptyPeriod empty_period = EntryWindow::EmptyPeriod::kAsZero;

  // The caption: "<new_caption>", "<copied_caption>", or "<shown_prefix><shown_field>" once the
  // fields of `named_by` (";"-separated; empty: the shown field) are set.
  std::string new_caption;
  std::string copied_caption = {};
  std::string shown_prefix;
  std::string shown_field;
  std::string named_by = {};

  std::string posted_message;
  // The header field whose box a key violation focuses, and the message ("" keeps the engine's).
  std::string key_box;
  std::string key_violation = {};

  // Copy: the header fields taken in this order, the lines' fields, and the refusal when the
  // source is gone.
  std::vector<std::string> copied_fields = {};
  std::vector<std::string> copied_line_fields = {};
  std::string copy_gone = {};
};

// The posted refusal of a document that is undone by entering it again with the opposite amount:
// "Posted <documents> cannot be changed...\r\rTo undo <a_document> after posting, you must
// "reverse" it (enter it again with the opposite amount)." ("receipts", "a receipt").
std::string ReverseToUndoMessage(std::string_view documents, std::string_view a_document);

// What a list asks of the entry window it made to copy a document.
class DocumentCopyTarget {
 public:
  virtual ~DocumentCopyTarget() = default;
  // Makes the window a new document copied from the one whose key is `key`, and shows it; raises
  // the refusal (the caller then releases the window).
  virtual void CopyDocument(int32_t key) = 0;
};

// How a document's source is typed and picked (see the file comment).
struct SourceTyping {
  std::string picker_form;  // "frmSalesOrderSearch"
  std::string status_field = "OrderStatus";
  int open_status = 2;
  // The text a refused status is named by ("" names it by its number).
  std::function<std::string(int status)> status_text;
};

// One cell of the header (see the file comment).
struct HeaderCell {
  enum class Kind { kField, kPicked, kDate, kPeriod, kPosted, kShown, kControl, kGap };
  Kind kind = Kind::kGap;
  std::string caption = {};
  std::string field = {};
  int width = 0;  // pixels at scale 1; 0: as wide as the cell
  int span = 1;   // grid columns of the control
  platform::DBEdit** edit = nullptr;
  platform::SpeedButton** button = nullptr;
  platform::Edit** box = nullptr;
  QWidget* control = nullptr;
  bool visible = true;  // a cell the company does without takes no room

  // The same cell, shown only when `shown`.
  HeaderCell ShownIf(bool shown_now) const {
    HeaderCell cell = *this;
    cell.visible = shown_now;
    return cell;
  }

  // An edit of the header field.
  static HeaderCell Field(std::string caption, std::string field, int width, platform::DBEdit** edit, int span = 1);
  // An edit of the header field with a "..." button beside it, which the module wires.
  static HeaderCell Picked(std::string caption, std::string field, int width, platform::DBEdit** edit,
                           platform::SpeedButton** button);
  // A date with its calendar button (none when `button` is null).
  static HeaderCell Date(std::string caption, std::string field, platform::DBEdit** edit,
                         platform::SpeedButton** button);
  // The ledger period and its year.
  static HeaderCell Period(std::string caption = "Period");
  static HeaderCell Posted(int span = 1);
  // A box the window fills (never typed in).
  static HeaderCell Shown(std::string caption, int width, platform::Edit** edit);
  static HeaderCell Control(std::string caption, QWidget* control, int span = 1);
  // Empty columns.
  static HeaderCell Gap(int columns = 1);
};
using HeaderRow = std::vector<HeaderCell>;

class DocumentWindow : public EntryWindow, public DocumentCopyTarget {
  Q_OBJECT

 public:
  DocumentWindow(ApplicationContext& context, const DocumentKind& kind);
  ~DocumentWindow() override;

  const DocumentKind& Kind() const { return kind_; }

  // ---- What the module says.
  // The header's cells, row by row; `stretch_column` (of the grid, counting captions) takes what
  // width is left (-1: the last).
  void BuildHeader(const std::vector<HeaderRow>& rows, int stretch_column = -1);
  // The lines' grid with `columns`, below the header (DBGrid1); `back_to` is the header control
  // Shift+Tab from the first cell goes back to.
  platform::DBGrid& AddLinesGrid(std::vector<LineColumn> columns, QWidget* back_to);
  // The OK and Cancel buttons (btnOK, btnCancel) on the right of a row below what the module
  // added, `beside` (the document's totals) on its left.
  void AddButtons(QWidget* beside = nullptr);
  // A party of the document (a vendor, a customer) typed by its number: the slot's box, list and
  // button on one row (lookup_slots.h), the box as wide as a number; they are editPartyNo,
  // cboParty and btnParty.
  QWidget* PartySlot(LookupSlots& lookups, const std::string& key_field, const std::string& box_name,
                     SlotRules rules = {});
  // The document's date (the kind's date field) with its calendar button: editDate, btnDate.
  HeaderCell DateCell(std::string caption = "Date");
  // The party's address (txtAddress), made on the first call; AddressCell puts it in a header row.
  platform::Label* AddressLabel();
  HeaderCell AddressCell(int span) { return HeaderCell::Control("", AddressLabel(), span); }
  // What the module counts from the stored lines (totals, taxes, choices): `count` runs as a
  // record is reached, not as a field is typed (`lines_changed` false), and after the lines
  // change (true).
  void CountFromLines(std::function<void(bool lines_changed)> count);
  // Refuses the save with `message`, the grid focused, while the document has no stored line.
  void RequireLines(const std::string& message);
  // The document's lines are taken from documents of another kind (see the file comment).
  void UseTake(const TakeKind& kind);
  // The source is typed by its number and picked as `typing` says (after UseTake).
  void TypeSourcesBy(SourceTyping typing);
  // The picker: the source chosen there is taken (see the file comment).
  void PickSource();
  // After each take of a source.
  platform::Event<> OnSourceTaken;

  // The module's refusal of a copy's source (raise to refuse it).
  platform::Event<platform::TDataSet&> OnCopyChecks;
  // After the record was shown (caption, posted mark, lines' state): the module's own marks.
  platform::Event<> OnRecordShown;

  // ---- The document.
  void CopyDocument(int32_t key) override;
  // Lines a copy writes as they were stored: the module's line checks pass them by.
  bool Copying() const { return copying_; }
  // Shows the record's caption, posted mark and lines' state, then OnRecordShown.
  void ShowRecordState();
  // Takes the source `source_id` (see the file comment); raises the refusal.
  void TakeSource(int32_t source_id);
  // The source the document was taken from when the window was shown (0: none).
  int32_t ShownSource() const { return shown_source_; }
  // Sets header fields as the take does: their checks of a typed value see Taking().
  void PutTaken(const FieldValues& values);
  bool Taking() const { return taking_; }

  // What every document window has: its lines' grid, its OK and Cancel buttons, its period and
  // year, its posted mark.
  platform::DBGrid* DBGrid1 = nullptr;
  platform::Button* btnOK = nullptr;
  platform::Button* btnCancel = nullptr;
  platform::DBEdit* editGLPeriod = nullptr;
  platform::DBEdit* editGLYear = nullptr;
  platform::Label* lblPosted = nullptr;
  // Its date and the date's calendar button (DateCell).
  platform::DBEdit* editDate = nullptr;
  platform::SpeedButton* btnDate = nullptr;
  // Its party, where it has one: the number box (PartySlot's, or a box the window fills), the list
  // and button it is chosen with (PartySlot), and the party's address (AddressLabel).
  platform::Edit* editPartyNo = nullptr;
  platform::DBLookupComboBox* cboParty = nullptr;
  platform::SpeedButton* btnParty = nullptr;
  platform::Label* txtAddress = nullptr;

 private:
  void NewDocument(platform::TDataSet& document);
  bool Named() const;
  // The header editing its stored row again, holding `values`; false when it cannot.
  bool EditStored(const FieldValues& values);
  void CancelTakes();
  // A source left whose claim could not be counted: the warning, or the Retry/Cancel prompt.
  void ShowUnclaimed(const std::string& warning);
  void ValidateSourceNumber(platform::TField& number);
  void TakeTypedSource();
  // Takes the source `source_id` unless the header names it already; `number` is put in the header
  // when given.
  void TakeChosen(int32_t source_id, const std::string* number);
  int32_t SourceID() const;

  const DocumentKind& kind_;
  bool header_built_ = false;
  bool copying_ = false;
  bool copied_ = false;
  bool copy_caption_held_ = false;
  QWidget* key_box_ = nullptr;
  std::unique_ptr<DocumentTake> take_;
  int32_t shown_source_ = 0;
  bool taking_ = false;
  SourceTyping typing_;
  std::string source_number_;  // the number of the source the header holds
  int32_t typed_source_ = 0;   // checked, to be taken once its number is set
};

}  // namespace kestal
