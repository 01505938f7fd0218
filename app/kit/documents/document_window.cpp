/*
 * Drives an entry window for a document with a header row and detail lines, from new record to
 * copy or take from a source document. A kind description supplies the table, field and caption
 * names, and the constructor hooks the header's events before any control exists. BuildHeader must
 * therefore run before the record state can be shown, and UseTake before anything that reads a
 * source. Header events lead to ShowRecordState, which sets the caption, the posted mark and the
 * lines' state. Takes drop the header's edit, let the take service write, then reopen the stored
 * row, with the taking flag telling field checks that the values are not typed.
 */
#include "app/kit/documents/document_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/controls/control_row.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/window_opener.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/message_box.h"

namespace kestal {

std::string ReverseToUndoMessage(std::string_view documents, std::string_view a_document) {
  return "Posted " + std::string(documents) + " cannot be changed...\r\rTo undo " + std::string(a_document) +
         " after posting, you must \"reverse\" it (enter it again with the opposite amount).";
}

namespace {

// A caption ended with ":" as every header caption is.
std::string Captioned(const std::string& caption) { return caption.back() == ':' ? caption : caption + ":"; }

// Decides whether a naming field counts as filled in: null, empty text and the text "0" do not.
// The test is on the text, so an integer key of 0 is unset while a text number "00" is set.
bool FieldSet(const platform::TField& field) {
  if (field.IsNull()) return false;
  const std::string text = field.AsString();
  return !text.empty() && text != "0";
}

// Controls packed from the left; what width is left stays empty.
// Hides the controls of a layout item.
void HideAll(QLayoutItem* item) {
  // A layout item holds a widget or a nested layout, and a layout has no visibility of its own, so
  // the walk goes down to the widgets inside it.
  if (item->widget() != nullptr) item->widget()->setVisible(false);
  if (item->layout() != nullptr) {
    for (int n = 0; n < item->layout()->count(); ++n) HideAll(item->layout()->itemAt(n));
  }
}

}  // namespace

// The cell keeps the address of the caller's pointer, not an edit. BuildHeader writes through it
// later, so that pointer variable must still exist then, and its value is not set before.
HeaderCell HeaderCell::Field(std::string caption, std::string field, int width, platform::DBEdit** edit, int span) {
  return {.kind = Kind::kField,
          .caption = std::move(caption),
          .field = std::move(field),
          .width = width,
          .span = span,
          .edit = edit};
}

HeaderCell HeaderCell::Picked(std::string caption, std::string field, int width, platform::DBEdit** edit,
                              platform::SpeedButton** button) {
  HeaderCell cell = Field(std::move(caption), std::move(field), width, edit);
  cell.kind = Kind::kPicked;
  cell.button = button;
  return cell;
}

HeaderCell HeaderCell::Date(std::string caption, std::string field, platform::DBEdit** edit,
                            platform::SpeedButton** button) {
  // The date reuses the picked cell at a fixed 90 pixels; changing the kind afterwards is what
  // makes BuildHeader attach the calendar to the button.
  HeaderCell cell = Picked(std::move(caption), std::move(field), 90, edit, button);
  cell.kind = Kind::kDate;
  return cell;
}

HeaderCell HeaderCell::Period(std::string caption) { return {.kind = Kind::kPeriod, .caption = std::move(caption)}; }

HeaderCell HeaderCell::Posted(int span) { return {.kind = Kind::kPosted, .span = span}; }

HeaderCell HeaderCell::Shown(std::string caption, int width, platform::Edit** edit) {
  return {.kind = Kind::kShown, .caption = std::move(caption), .width = width, .box = edit};
}

HeaderCell HeaderCell::Control(std::string caption, QWidget* control, int span) {
  return {.kind = Kind::kControl, .caption = std::move(caption), .span = span, .control = control};
}

HeaderCell HeaderCell::Gap(int columns) { return {.kind = Kind::kGap, .span = columns}; }

// The kind is kept by reference, so the caller's DocumentKind must outlive the window.
DocumentWindow::DocumentWindow(ApplicationContext& context, const DocumentKind& kind)
    : EntryWindow(context, kind.form, kind.caption, kind.table, kind.fields), kind_(kind) {
  // The fourth argument joins the document key and the line field: with key "JVID" and line field
  // "Seq" it is "JVID;Seq".
  SetLines(kind.lines_table, kind.line_fields, kind.key_field, kind.key_field + ";" + kind.line_field, kind.line_field);
  if (kind.ledger) SetPostedField("Posted", kind.posted_message);
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& document) { NewDocument(document); });
  // A non-null field means one value changed, which ends the hold on the copied caption. A null
  // field is a record-level notice and leaves the hold in place.
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    if (field != nullptr) copy_caption_held_ = false;
    ShowRecordState();
  });
  // Entering insert also lands here and drops the hold, which is why CopyDocument sets it as
  // nearly its last step.
  HeaderSourceEvents().StateChange.Add([this] {
    copy_caption_held_ = false;
    ShowRecordState();
  });
  OnShow.Add([this] { ShowRecordState(); });
}

DocumentWindow::~DocumentWindow() {
  OnCopyChecks.Clear();
  OnRecordShown.Clear();
}

// Places cells with a running column: a caption takes one column and its control takes the cell's
// span. Two captioned cells of span 1 thus use columns 0 and 1, then 2 and 3. Edits are remembered
// by field name so the key box can be found at the end; if a field appears twice, the later edit
// is the one remembered.
void DocumentWindow::BuildHeader(const std::vector<HeaderRow>& rows, int stretch_column) {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  std::map<std::string, platform::DBEdit*> edits;
  auto edit = [&](const std::string& field, int width) {
    platform::DBEdit* made = BoundEdit(header, field, width);
    edits[field] = made;
    return made;
  };
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    int column = 0;
    for (const HeaderCell& cell : rows[static_cast<size_t>(row)]) {
      if (cell.kind == HeaderCell::Kind::kGap) {
        column += cell.span;
        continue;
      }
      QWidget* caption = nullptr;
      // Captioned reads the last character, which an empty string does not have, so an empty
      // caption must be skipped here. Such a cell starts directly with its control and uses one
      // column less.
      if (!cell.caption.empty()) {
        auto* label = new platform::Label(Captioned(cell.caption), header);
        caption = label;
        // The first column's captions line up on the left; a caption after a box stands against
        // its own, however wide a cell of another row made its column.
        if (column > 0) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, row, column++);
      }
      // The count is taken after the caption was added, so the items from this index on are the
      // cell's own control, which is what hiding the cell needs.
      const int first = grid->count();
      switch (cell.kind) {
        case HeaderCell::Kind::kField: {
          platform::DBEdit* made = edit(cell.field, cell.width);
          if (cell.edit != nullptr) *cell.edit = made;
          // A fixed width is aligned left so that a wider column does not stretch or centre it. At
          // width 0 no alignment is given and the edit fills its cell.
          if (cell.width > 0) {
            grid->addWidget(made, row, column, 1, cell.span, Qt::AlignLeft);
          } else {
            grid->addWidget(made, row, column, 1, cell.span);
          }
          break;
        }
        case HeaderCell::Kind::kPicked:
        case HeaderCell::Kind::kDate: {
          platform::DBEdit* made = edit(cell.field, cell.width);
          if (cell.edit != nullptr) *cell.edit = made;
          platform::SpeedButton* button = nullptr;
          // The button is made only when the caller gave a place to keep it. Only a date's button
          // is wired here; a picked field's button is left to the caller.
          if (cell.button != nullptr) {
            button = new platform::SpeedButton("...", header);
            if (cell.kind == HeaderCell::Kind::kDate) UseCalendarButton(Header().FieldByName(cell.field), button);
            *cell.button = button;
          }
          grid->addLayout(PackedRow({made, button}), row, column, 1, cell.span);
          break;
        }
        case HeaderCell::Kind::kPeriod:
          editGLPeriod = edit("GLPeriod", 40);
          editGLPeriod->setMaxLength(2);
          editGLYear = edit("GLYear", 52);
          grid->addLayout(PackedRow({editGLPeriod, new platform::Label("/", header), editGLYear}), row, column, 1,
                          cell.span);
          break;
        case HeaderCell::Kind::kPosted:
          lblPosted = new platform::Label("POSTED", header);
          lblPosted->setStyleSheet("color: red; font-weight: bold;");
          // Hidden until ShowRecordState finds the record posted.
          lblPosted->setVisible(false);
          grid->addWidget(lblPosted, row, column, 1, cell.span);
          break;
        case HeaderCell::Kind::kShown: {
          auto* shown = new platform::Edit(header);
          shown->setReadOnly(true);
          // Without a focus policy the box is passed over by Tab and by clicks.
          shown->setFocusPolicy(Qt::NoFocus);
          shown->setFixedWidth(cell.width);
          if (cell.box != nullptr) *cell.box = shown;
          grid->addWidget(shown, row, column, 1, cell.span, Qt::AlignLeft);
          break;
        }
        case HeaderCell::Kind::kControl:
          grid->addWidget(cell.control, row, column, 1, cell.span);
          break;
        case HeaderCell::Kind::kGap:
          break;
      }
      // A hidden cell still advances the column below, so the cells after it keep the grid columns
      // they would have had.
      if (!cell.visible) {
        if (caption != nullptr) caption->setVisible(false);
        for (int item = first; item < grid->count(); ++item) HideAll(grid->itemAt(item));
      }
      column += cell.span;
    }
  }
  if (stretch_column >= 0) grid->setColumnStretch(stretch_column, 1);
  ContentLayout()->addWidget(header);

  // The kind's key box is looked up by field name among the edits just made. Without a matching
  // cell the pointer is null, and SetKey receives that null.
  auto key_box = edits.find(kind_.key_box);
  key_box_ = key_box == edits.end() ? nullptr : key_box->second;
  SetKey(kind_.key_field, key_box_, kind_.key_violation);
  // The period check needs an edit to point at, so it is set up only when some row held a period
  // cell.
  if (editGLPeriod != nullptr) CheckPeriodOnSave("GLYear", "GLPeriod", editGLPeriod, kind_.empty_period);
  // Set last: from here on ShowRecordState does its work instead of returning at once.
  header_built_ = true;
}

platform::DBGrid& DocumentWindow::AddLinesGrid(std::vector<LineColumn> columns, QWidget* back_to) {
  DBGrid1 = &Detail()->AddGrid(ContentLayout(), std::move(columns), back_to);
  return *DBGrid1;
}

void DocumentWindow::AddButtons(QWidget* beside) {
  // Stays null when nothing stands beside the buttons, and AddOkCancelRow is then given no row to
  // join.
  QHBoxLayout* row = nullptr;
  if (beside != nullptr) {
    row = new QHBoxLayout;
    row->addWidget(beside);
    ContentLayout()->addLayout(row);
  }
  const DialogButtons buttons = AddOkCancelRow(row);
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;
}

// Both handlers hold their own copy of the function, so state captured by value in it is not
// shared between them; capture by reference or pointer to share it.
void DocumentWindow::CountFromLines(std::function<void(bool lines_changed)> count) {
  HeaderSourceEvents().DataChange.Add([this, count](platform::TField* field) {
    // A null field with the header not being edited means a record was reached. Typing gives a
    // field, and notices during an edit or insert fail the state test, so neither starts a count
    // here.
    if (field == nullptr && !platform::IsEditing(Header().State())) count(false);
  });
  Detail()->OnLinesChanged.Add([count] { count(true); });
}

// The member pointers refer to controls held by the given lookups, so they are usable only as long
// as those controls exist.
QWidget* DocumentWindow::PartySlot(LookupSlots& lookups, const std::string& key_field, const std::string& box_name,
                                   SlotRules rules) {
  QWidget* row = lookups.Add(this, key_field, box_name, std::move(rules));
  editPartyNo = &lookups.Box(key_field);
  editPartyNo->setFixedWidth(80);
  cboParty = &lookups.List(key_field);
  btnParty = &lookups.Button(key_field);
  return row;
}

// Later calls return the same label. A widget has one place in a layout, so use it in a single
// header cell.
platform::Label* DocumentWindow::AddressLabel() {
  if (txtAddress == nullptr) {
    txtAddress = new platform::Label("", this);
    txtAddress->setObjectName("txtAddress");
  }
  return txtAddress;
}

HeaderCell DocumentWindow::DateCell(std::string caption) {
  // The addresses of the two members go into the cell; both stay null until BuildHeader has placed
  // it.
  return HeaderCell::Date(std::move(caption), kind_.date_field, &editDate, &btnDate);
}

void DocumentWindow::RequireLines(const std::string& message) {
  // A posted document passes without a check, whether or not it has lines.
  if (Posted()) return;
  bool any = false;
  Detail()->ForEachStored([&any](platform::TDataSet&) { any = true; });
  if (!any) Refuse(&Detail()->Grid(), message);
}

// Creates the take service that the source methods dereference without a test, so call it before
// TypeSourcesBy, PickSource or TakeSource. It adds its handlers anew on each call and is meant to
// be called once.
void DocumentWindow::UseTake(const TakeKind& kind) {
  take_ = std::make_unique<DocumentTake>(Context().Database(), kind, Detail()->Snapshot());
  OnCancelEdits.Add([this] { CancelTakes(); });
  OnShow.Add([this] {
    const platform::TField& source = Header().FieldByName(take_->Kind().source_key);
    // The source at the time of showing is remembered because later takes change the header's own
    // field; CancelTakes hands this value to the service.
    shown_source_ = source.IsNull() ? 0 : source.AsInteger();
  });
}

// Splits typing into two events: the check before the value is set looks up the source, and the
// change after it performs the take. The number seen at show is kept as the one to put back when a
// take fails.
void DocumentWindow::TypeSourcesBy(SourceTyping typing) {
  typing_ = std::move(typing);
  const std::string& number_field = take_->Kind().source_number;
  HeaderEvents().Validate(number_field).Add([this](platform::TField& number) { ValidateSourceNumber(number); });
  HeaderEvents().Changed(number_field).Add([this](platform::TField&) { TakeTypedSource(); });
  OnShow.Add([this] { source_number_ = Header().FieldByName(take_->Kind().source_number).AsString(); });
}

int32_t DocumentWindow::SourceID() const {
  const platform::TField& source = Header().FieldByName(take_->Kind().source_key);
  return source.IsNull() ? 0 : source.AsInteger();
}

void DocumentWindow::ValidateSourceNumber(platform::TField& number) {
  // PutTaken writes this same field, and those values come from a take or restore an earlier one,
  // so they are not looked up again.
  if (Taking()) return;
  // Cleared before any refusal, so a number that fails cannot leave the previous source waiting to
  // be taken.
  typed_source_ = 0;
  const TakeKind& kind = take_->Kind();
  std::string what = kind.what;
  // The cast to unsigned char matters because tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(what.begin(), what.end(), what.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string typed = number.AsString();
  auto sources = OpenCompanyTable(Context().Database(), kind.source, kind.source_number);
  // With the table ordered by number, equal bounds leave just the rows carrying the typed number:
  // none means not found, two or more means ambiguous.
  sources->SetRange({platform::Variant(typed)}, {platform::Variant(typed)});
  sources->First();
  if (typed.empty() || sources->Eof()) throw std::runtime_error(kind.what + " not found");
  // The key and status are read before moving on, since the step to a second row changes which
  // record the fields show.
  const int32_t source_id = sources->FieldByName(kind.source_key).AsInteger();
  const platform::TField& status_field = sources->FieldByName(typing_.status_field);
  const int status = status_field.IsNull() ? 0 : status_field.AsInteger();
  sources->Next();
  if (!sources->Eof()) {
    throw std::runtime_error(kind.what + " no. '" + typed + "' is held by more than one " + what + "..." + "\r" +
                             "Choose the " + what + " from the list or press Esc to undo");
  }
  // With the default open status 2, a source at 3 is refused. Without a status_text function, or
  // when it returns nothing, the message names the status as '3'.
  if (status != typing_.open_status) {
    const std::string text = typing_.status_text ? typing_.status_text(status) : std::string();
    throw std::runtime_error(kind.what + " '" + typed + "'" + " status is '" +
                             (text.empty() ? std::to_string(status) : text) + "'..." + "\rEnter a different " + what +
                             " no. or press Esc to undo");
  }
  typed_source_ = source_id;
}

void DocumentWindow::TakeTypedSource() {
  // The source is taken once the number stands in the header: taking it moves the header to its
  // stored row, which may not happen while the field is still being set.
  if (Taking() || typed_source_ == 0) return;
  // The pending source is cleared before the take, so a further change of the number during it
  // finds nothing to take.
  const int32_t source_id = std::exchange(typed_source_, 0);
  try {
    TakeChosen(source_id, nullptr);
  } catch (...) {
    // Puts back the number of the source the header still holds. Going through PutTaken keeps this
    // write from being checked and taken as if it were typed.
    PutTaken({{take_->Kind().source_number, platform::Variant(source_number_)}});
    throw;
  }
}

void DocumentWindow::PickSource() {
  if (Posted() || !WindowRegistered(Context(), typing_.picker_form)) return;
  const TakeKind& kind = take_->Kind();
  platform::Variant key(SourceID());
  // The picker starts from the current source, 0 when there is none; when Pick returns false the
  // header has not been touched.
  if (!Pick(Context(), typing_.picker_form, key)) return;
  if (!platform::IsEditing(Header().State())) Header().Edit();
  const int32_t source_id = key.IsNull() ? 0 : key.AsInteger();
  auto sources = OpenCompanyTable(Context().Database(), kind.source);
  // A null, zero or negative key is refused without a search. Locating by key also works for
  // sources that share a number, which typing has to refuse.
  if (source_id <= 0 || !sources->Locate(kind.source_key, key, {})) throw std::runtime_error(kind.what + " not found");
  const std::string number = sources->FieldByName(kind.source_number).AsString();
  TakeChosen(source_id, &number);
}

void DocumentWindow::TakeChosen(int32_t source_id, const std::string* number) {
  const std::string& number_field = take_->Kind().source_number;
  // The same source is not taken twice. A pick still restores its number, in case the field held
  // something else; a typed number is already there, so null is passed for it.
  if (source_id == SourceID()) {
    if (number != nullptr) PutTaken({{number_field, platform::Variant(*number)}});
    return;
  }
  TakeSource(source_id);
  OnSourceTaken();
  // Read after OnSourceTaken, so a number changed by one of its handlers is also what a later
  // failed take falls back to.
  source_number_ = Header().FieldByName(number_field).AsString();
}

// Moves the header from the window to the take service and back. For a stored document the edit is
// cancelled first, giving up its record lock to the take. A new document stays in insert until the
// take succeeds, so a refusal leaves its typed values in place.
void DocumentWindow::TakeSource(int32_t source_id) {
  cairn::TCairnTable& header = Header();
  if (!platform::IsEditing(header.State())) header.Edit();
  const bool inserting = header.State() == platform::dsInsert;
  // Copied before any cancel, which would discard what was typed. The state is likewise read
  // first, since cancelling changes it.
  const FieldValues typed = StoredValues(header);
  if (platform::IsEditing(Lines()->State())) Lines()->Cancel();
  if (!inserting) header.Cancel();
  DocumentTake::Taken taken;
  try {
    taken = take_->Take(typed, inserting, source_id);
  } catch (const TargetKeyTaken& clash) {
    Refuse(key_box_, clash.what());
  } catch (...) {
    // A stored header was cancelled above, so it is reopened with the typed values. The result is
    // ignored because the take's own failure is the one to report.
    if (!inserting) EditStored(typed);
    throw;
  }
  // The take has written the new row itself. Dropping the pending insert keeps the window from
  // posting the same document a second time, and EditStored then opens the written row.
  if (inserting) header.Cancel();
  if (!EditStored(taken.header)) throw std::runtime_error(take_->Kind().target_what + " not found");
  ShowUnclaimed(taken.warning);
}

void DocumentWindow::ShowUnclaimed(const std::string& warning) {
  if (warning.empty()) return;
  // Without the retry option, or with no source id above 0 left to count, the warning is simply
  // shown.
  if (!take_->Kind().retry_unclaimed || take_->Unclaimed() <= 0) {
    platform::MessageBox(warning, platform::MessageIcon::kWarning);
    return;
  }
  const int32_t source = take_->Unclaimed();
  try {
    RetryWhileAsked([&] { CountTakeClaim(Context().Database(), take_->Kind(), source); }, warning, AskRetry);
  } catch (const std::exception&) {
    // Cancelled: the count stays as it was until the source is counted again, and the user knows.
    platform::MessageBox(warning, platform::MessageIcon::kWarning);
  }
}

void DocumentWindow::PutTaken(const FieldValues& values) {
  // The earlier flag is kept and restored rather than set to false, so a call made inside another
  // leaves Taking() true until the outer one ends.
  const bool was_taking = std::exchange(taking_, true);
  try {
    for (const auto& [field, value] : values) Header().FieldByName(field).SetValue(value);
  } catch (...) {
    taking_ = was_taking;
    throw;
  }
  taking_ = was_taking;
}

// Refreshes the header, finds the row by the key among the values, and edits it before writing
// them. The key comes first because moving to another row must not happen with an edit open. If
// the values lack the key field, the current row is the one edited.
bool DocumentWindow::EditStored(const FieldValues& values) {
  try {
    cairn::TCairnTable& header = Header();
    header.Refresh();
    for (const auto& [field, value] : values) {
      if (field == kind_.key_field && !LocateKey(value)) return false;
    }
    header.Edit();
    PutTaken(values);
    Lines()->Refresh();
    return true;
  } catch (const std::exception&) {
    // What failed first is what is shown; the header shows the record as it is stored.
    return false;
  }
}

void DocumentWindow::CancelTakes() {
  if (!take_->Stored()) return;  // the lines the kit puts back name the sources they named
  // Kept for the failure path, since the cancel below discards the header's edits.
  const FieldValues typed = StoredValues(Header());
  if (platform::IsEditing(Lines()->State())) Lines()->Cancel();
  // The header's record lock passes to the cancel.
  if (platform::IsEditing(Header().State())) Header().Cancel();
  std::string warning;
  try {
    warning = take_->Cancel(shown_source_);
  } catch (...) {
    // Reopens the header with what was typed and passes the failure on, so the user can continue
    // from the same values.
    EditStored(typed);
    throw;
  }
  // The service changed stored rows behind the window, so both tables are read again before any
  // warning is shown.
  Header().Refresh();
  Lines()->Refresh();
  ShowUnclaimed(warning);
}

void DocumentWindow::NewDocument(platform::TDataSet& document) {
  // Draws key and number from one control record, so both advance together when it is posted. It
  // is shared by the two ways of running the draw below.
  auto draw = [&](ControlRecord& control) {
    document.FieldByName(kind_.key_field).SetAsInteger(Detail()->UnusedKey(control, kind_.next_key, kind_.keys));
    if (kind_.number_field.empty()) return 0;
    const int32_t number = control.Next(kind_.next_number, kind_.numbers);
    platform::TField& field = document.FieldByName(kind_.number_field);
    // The number field may be text or integer: 1001 is stored as "1001" in the first case and as
    // the integer in the second.
    if (field.DataType() == platform::ftString) {
      field.SetAsString(std::to_string(number));
    } else {
      field.SetAsInteger(number);
    }
    return 0;
  };
  // Without a busy message there is a single attempt and a failure goes to the caller. Otherwise
  // DrawFromControl runs the same draw with retries.
  if (kind_.busy_message.empty()) {
    ControlRecord control(Context().Database(), kind_.control_table);
    draw(control);
    control.Post();
  } else {
    DrawFromControl(Context().Database(), kind_.control_table, kind_.busy_message, draw);
  }
  document.FieldByName(kind_.date_field).SetAsDateTime(platform::Date());
  // These follow the date and may replace it. For a ledger kind, the posted flag, period and year
  // are set afterwards and win over a value given here.
  for (const auto& [field, value] : kind_.new_values) document.FieldByName(field).SetValue(value);
  if (!kind_.ledger) return;
  document.FieldByName("Posted").SetAsBoolean(false);
  const DefaultPeriod defaults = NewDocumentPeriod(Context().Company());
  document.FieldByName("GLPeriod").SetAsInteger(defaults.period);
  document.FieldByName("GLYear").SetAsInteger(defaults.year);
}

bool DocumentWindow::Named() const {
  std::vector<platform::TField*> fields;
  Header().GetFieldList(fields, kind_.named_by.empty() ? kind_.shown_field : kind_.named_by);
  // Every naming field must be set: with "A;B", a filled A and an empty B still count as unnamed.
  return std::all_of(fields.begin(), fields.end(), [](const platform::TField* field) { return FieldSet(*field); });
}

void DocumentWindow::ShowRecordState() {
  if (!header_built_) return;
  cairn::TCairnTable& header = Header();
  const bool inserting = header.State() == platform::dsInsert;
  // The hold is tested first because a copy may be named at once by its drawn number. Once a field
  // is typed the hold ends, and a named copy changes to its prefix and shown field, such as "JV
  // 1001".
  if (inserting && copy_caption_held_) {
    SetCaption(kind_.copied_caption);
  } else if (inserting && !Named()) {
    SetCaption(copied_ ? kind_.copied_caption : kind_.new_caption);
  } else {
    SetCaption(kind_.shown_prefix + header.FieldByName(kind_.shown_field).AsString());
  }
  const bool posted = Posted();
  if (lblPosted != nullptr) lblPosted->setVisible(posted);
  Detail()->ShowState(posted);
  OnRecordShown();
}

void DocumentWindow::CopyDocument(int32_t key) {
  // A separate read-only table is used so that finding the source does not move the window's own
  // header.
  std::unique_ptr<cairn::TCairnTable> source = Context().NewTable(kind_.table);
  source->SetReadOnly(true);
  source->Open();
  if (!source->Locate(kind_.key_field, platform::Variant(key), {})) throw std::runtime_error(kind_.copy_gone);
  // Runs before the insert, so a refusal here leaves no new document and draws no number.
  OnCopyChecks(*source);
  // All source lines are read into memory before the first one is written, and the reading table
  // is gone by the end of the block.
  std::vector<FieldValues> copied_lines;
  {
    std::unique_ptr<cairn::TCairnTable> stored = Context().NewTable(kind_.lines_table);
    stored->SetReadOnly(true);
    stored->Open();
    stored->SetRange({platform::Variant(key)}, {platform::Variant(key)});
    for (stored->First(); !stored->Eof(); stored->Next()) {
      FieldValues line;
      for (const std::string& field : kind_.copied_line_fields)
        line.emplace_back(field, stored->FieldByName(field).Value());
      copied_lines.push_back(std::move(line));
    }
  }
  cairn::TCairnTable& header = Header();
  cairn::TCairnTable& lines = *Lines();
  // The header's controls stay enabled: its master link must follow it to the new document.
  lines.DisableControls();
  // Set before the insert so that every line posted below sees Copying(), and cleared on both the
  // normal and the failing way out.
  copying_ = true;
  copied_ = true;
  try {
    Insert();
    for (const std::string& name : kind_.copied_fields) {
      const platform::TField& from = source->FieldByName(name);
      platform::TField& to = header.FieldByName(name);
      // The insert has already set defaults, so a null in the source must clear them: a default of
      // 5 does not survive an empty source field. A target that is already null is left alone and
      // raises no change.
      if (!from.IsNull()) {
        to.SetValue(from.Value());
      } else if (!to.IsNull()) {
        to.Clear();
      }
    }
    // The first line's insert takes the (empty) copy of the new document's lines, so Cancel
    // deletes every line written here.
    for (const FieldValues& line : copied_lines) {
      lines.Append();
      for (const auto& [field, value] : line) lines.FieldByName(field).SetValue(value);
      lines.Post();
    }
  } catch (...) {
    copying_ = false;
    lines.EnableControls();
    throw;
  }
  copying_ = false;
  lines.EnableControls();
  lines.First();
  // Raised by hand after the controls are enabled again, so counts registered through
  // CountFromLines run once over the finished lines.
  Detail()->OnLinesChanged();
  ShowRecordState();
  // ShowRecordState may have just shown the document's number, because the hold was dropped while
  // fields were being set. The copied caption is put back and the hold set before Show, whose
  // handler shows the state again.
  SetCaption(kind_.copied_caption);
  copy_caption_held_ = true;
  Show();
}

}  // namespace kestal
