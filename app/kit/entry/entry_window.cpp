/*
 * Carries one header record from opening to closing: the constructor opens the table and hangs the
 * checks on its events, and later steps only enter edit, post or cancel. Every save runs through
 * SaveOrRaise, which posts the line being edited, then the header, whose BeforePost handler runs
 * the checks. A check refuses by throwing, so the order of calls decides what has already happened
 * when a save stops. Save and CloseQuery turn those exceptions into a window that stays open. The
 * handlers and the data source hold pointers into the window, so the destructor takes them apart
 * before the table closes.
 */
#include "app/kit/entry/entry_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QTabWidget>
#include <QWidget>
#include <stdexcept>

#include "app/kit/controls/screen_scale.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/entry/lookup_slots.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Both states hold values that are not yet posted; any other state counts as not editing.
bool EditingState(const platform::TDataSet& dataset) {
  return dataset.State() == platform::dsEdit || dataset.State() == platform::dsInsert;
}

// Null and "" count alike, so a text field typed in and then cleared still fails the required
// check. Spaces are not trimmed here.
bool Empty(const platform::TField& field) { return field.IsNull() || field.AsString().empty(); }

}  // namespace

EntryWindow::EntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                         std::string_view table_name, const FieldList* fields)
    : platform::Form(form_name, platform::FormKind::kEntry),
      context_(context),
      read_(context),
      header_(context.NewTable(table_name)) {
  SetCaption(caption);
  UseDialogMargins(*this);
  SetKeyPreview(true);
  SetEnterMovesFocus(true);
  // The field list and the edit-error handler are put on before Open, so both are in place for the
  // first record shown.
  ApplyFieldList(*header_, fields, context_, read_);
  context_.AttachEditError(*header_);
  header_source_.SetDataSet(header_.get());
  header_->Open();
  if (!context_.Session().StrictChangeDetection()) header_->Refresh();
  // Made after Open and Refresh, so handlers added to these lists do not run for the opening
  // itself.
  header_events_ = std::make_unique<DataSetEvents>(*header_);
  header_source_events_ = std::make_unique<DataSourceEvents>(header_source_);
  // Added here, before a module can reach the events, which is what puts these two handlers first
  // in their lists.
  header_events_->BeforeEdit.Add([this](platform::TDataSet&) { RefuseWhenPosted(); });
  header_events_->BeforePost.Add([this](platform::TDataSet&) {
    // Cleared for each post, so a skip asked for in one save does not carry over; a first check
    // must call SkipLaterChecks every time it wants it.
    later_checks_skipped_ = false;
    OnFirstChecks();
    // Leaves this handler only: the BeforePost handlers a module has added still run.
    if (later_checks_skipped_) return;
    CheckRequired();
    CheckPeriod();
    OnSaveChecks();
  });
  OnCloseQuery.Add([this](bool& can_close) { CloseQuery(can_close); });
  OnFirstShow.Add([this] {
    const double scale = context_.ScreenScale();
    // At a scale of 1.25 a window of 800 by 600 becomes 1000 by 750.
    if (scale != 1.0) SetClientSize(QSize(Scaled(width(), scale), Scaled(height(), scale)));
    // Comes after the scaling, so the size remembered is the scaled one.
    RememberClientSize();
  });
}

EntryWindow::~EntryWindow() {
  // The window built on this one is gone already: nothing may call back into it, and the
  // controls bound to the sources go with the window's children, after this.
  OnFirstChecks.Clear();
  OnSaveChecks.Clear();
  OnSaved.Clear();
  OnCancelEdits.Clear();
  header_source_events_->Clear();
  header_events_->Clear();
  // The slots' destructor unhooks controls that are children of the window, so it must run while
  // those children still exist, which is before the base class is destroyed.
  lookups_.clear();
  lines_.reset();
  header_source_events_.reset();
  header_events_.reset();
  // Controls still bound to the source are cut off from the header before it closes.
  header_source_.SetDataSet(nullptr);
  header_->Close();
}

cairn::TCairnTable* EntryWindow::Lines() const { return lines_ != nullptr ? &lines_->Table() : nullptr; }

platform::DBEdit* EntryWindow::BoundEdit(QWidget* parent, std::string_view field_name) {
  auto* edit = Bound(new platform::DBEdit(parent), field_name);
  // Every edit of a field is named after it, so no window names its edits by hand.
  edit->setObjectName(QString::fromStdString("edit" + std::string(field_name)));
  platform::TField& field = header_->FieldByName(field_name);
  if (field.DataType() == platform::ftDate || field.DataType() == platform::ftDateTime) UseDateKeys(field, edit);
  return edit;
}

platform::DBEdit* EntryWindow::BoundEdit(QWidget* parent, std::string_view field_name, int fixed_width) {
  platform::DBEdit* edit = BoundEdit(parent, field_name);
  if (fixed_width > 0) edit->setFixedWidth(fixed_width);
  return edit;
}

// The edit is made on the widget that owns the layout, so `form` must already be set on a widget;
// until then parentWidget() is null.
platform::DBEdit* EntryWindow::AddField(QFormLayout* form, std::string_view caption, std::string_view field_name) {
  platform::DBEdit* edit = BoundEdit(form->parentWidget(), field_name);
  form->addRow(QString::fromStdString(std::string(caption)), edit);
  return edit;
}

DialogButtons EntryWindow::AddOkCancelRow(QBoxLayout* row) {
  return kestal::AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { Save(); },
                                                   .on_cancel =
                                                       [this] {
                                                         // Cancelling first leaves nothing in edit, so the
                                                         // CloseQuery that Close sets off returns without
                                                         // asking.
                                                         if (Editing()) CancelEdits();
                                                         Close();
                                                       },
                                                   .ok_caption = "&OK",
                                                   .cancel_caption = "&Cancel",
                                                   .ok_is_default = false,
                                                   .row = row});
}

void EntryWindow::AddRequired(QWidget* control, std::string field_name, std::string label) {
  required_.push_back({control, std::move(field_name), std::move(label)});
}

void EntryWindow::SetPostedField(std::string field_name, std::string message) {
  posted_field_ = std::move(field_name);
  posted_message_ = std::move(message);
}

// False when no posted field was named and while the header is closed, so the field is read from
// an open table only.
bool EntryWindow::Posted() const {
  return !posted_field_.empty() && header_->Active() && header_->FieldByName(posted_field_).AsBoolean();
}

// The same fields find a record (LocateKey, TakeArguments) and give the key passed to OnSaved
// after a save. Without this call LocateKey throws, TakeArguments does nothing and a save does not
// run OnSaved.
void EntryWindow::SetKey(std::string fields, QWidget* control, std::string violation_message) {
  key_fields_ = std::move(fields);
  key_control_ = control;
  key_message_ = std::move(violation_message);
}

DetailLines& EntryWindow::SetLines(std::string_view table_name, const FieldList* fields, std::string master_fields,
                                   std::string order, std::string line_field) {
  // A second call destroys the first DetailLines, and references to it end there.
  lines_ = std::make_unique<DetailLines>(*this, table_name, fields, std::move(master_fields), std::move(order),
                                         std::move(line_field));
  return *lines_;
}

LookupSlots& EntryWindow::AddLookupSlots(LookupTable table) {
  // Each LookupSlots has its own allocation, so the reference returned, and the address its
  // handlers hold, stay valid when the vector grows.
  lookups_.push_back(std::make_unique<LookupSlots>(*this, std::move(table)));
  return *lookups_.back();
}

void EntryWindow::UseDateKeys(platform::TField& date, QWidget* control) {
  platform::TField* field = &date;
  // The handler sits on the window, which previews keys for all its controls, so it has to ask
  // whether `control` has the focus.
  OnKeyDown.Add([this, field, control](platform::KeyEvent& key) {
    if (key.handled || QApplication::focusWidget() != control) return;
    if (key.text != QLatin1String("+") && key.text != QLatin1String("-")) return;
    key.handled = true;
    // Edit comes before the value is set: on a posted header the BeforeEdit refusal ends the key
    // press here.
    if (!EditingState(*field->DataSet())) header_source_.Edit();
    // An empty date takes today without a step: on 10 March the first "+" gives 10 March, the
    // second 11 March.
    platform::DateTime day = field->IsNull() ? platform::Date() : field->AsDateTime();
    if (!field->IsNull()) day += key.text == QLatin1String("+") ? 1 : -1;
    field->SetAsDateTime(day);
  });
}

void EntryWindow::UseCalendarButton(platform::TField& date, QAbstractButton* button) {
  platform::TField* field = &date;
  connect(button, &QAbstractButton::clicked, this, [this, field] {
    // RunHandler takes the exceptions, so a refusal such as that of a posted document does not
    // leave the slot through Qt.
    platform::RunHandler([this, field] {
      // A stored 0 is taken as no date, as null is.
      platform::DateTime day = field->IsNull() || field->AsDateTime() == 0 ? platform::Date() : field->AsDateTime();
      // Asked before the record enters edit, so a calendar left without a date changes nothing.
      if (!context_.PickDate(field->DisplayLabel(), day)) return;
      if (!EditingState(*field->DataSet())) header_source_.Edit();
      field->SetAsDateTime(day);
    });
  });
}

void EntryWindow::CheckPeriodOnSave(std::string year_field, std::string period_field, QWidget* control,
                                    EmptyPeriod empty) {
  year_field_ = std::move(year_field);
  period_field_ = std::move(period_field);
  period_control_ = control;
  empty_period_ = empty;
}

void EntryWindow::ShowFieldAs(std::string_view field_name, std::function<std::string(bool display_text)> text) {
  // Replaces an earlier handler of the field. `text` is not given the field, so it must hold
  // whatever it reads.
  header_->FieldByName(field_name).OnGetText = [text = std::move(text)](platform::TField&, std::string& result,
                                                                        bool display_text) {
    result = text(display_text);
  };
}

void EntryWindow::Refuse(QWidget* control, const std::string& message) {
  FocusShown(control);
  throw std::runtime_error(message);
}

void EntryWindow::CheckUniqueNumber(const UniqueNumber& number, QWidget* control, const std::string& message) {
  if (NumberHeldElsewhere(context_.Database(), number, *header_)) Refuse(control, message);
}

void EntryWindow::Insert() {
  // The lines' snapshot belongs to the record being left, so it is dropped before Append moves the
  // header on.
  if (lines_ != nullptr) lines_->ForgetSnapshot();
  header_->Append();
}

void EntryWindow::StartOrRelease(const std::function<void()>& start) {
  try {
    start();
  } catch (const std::exception&) {
    // The caller gets the exception `start` threw and must be done with the window by then.
    Release();
    throw;
  }
}

void EntryWindow::StartCopy(const platform::TDataSet& source, std::span<const char* const> fields,
                            std::string_view caption) {
  Insert();
  StartOrRelease([&] {
    // Append has already run the new-record handlers, so a copied value replaces a default they
    // set. Each field needs the same name in both tables.
    for (const char* field : fields) Header().FieldByName(field).SetValue(source.FieldByName(field).Value());
  });
  SetCaption(caption);
}

bool EntryWindow::LocateKey(const platform::Variant& key) {
  if (key_fields_.empty()) throw std::logic_error("the entry window has no key fields");
  return header_->Locate(key_fields_, key, {});
}

void EntryWindow::TakeArguments(const WindowArguments& arguments) {
  // Opened without its key, the window stays on the record Open left it on.
  if (key_fields_.empty() || !arguments.Has(key_fields_)) return;
  LocateKey(arguments.Get(key_fields_));
}

bool EntryWindow::Editing() const { return EditingState(*header_) || (lines_ != nullptr && lines_->Editing()); }

bool EntryWindow::Save() {
  return platform::RunHandler([this] {
    SaveOrRaise();
    // Reached only when nothing was refused. It makes CloseQuery return at once, so Close asks no
    // question.
    saving_ = true;
    Close();
    saving_ = false;
  });
}

void EntryWindow::TellSaved(const platform::Variant& key) {
  try {
    OnSaved(key);
  } catch (const std::exception&) {
    // The list not finding the record again does not undo the save.
  }
}

void EntryWindow::SaveOrRaise() {
  // A line that is refused throws here, with the header not yet posted.
  if (lines_ != nullptr) lines_->PostEdited();
  if (EditingState(*header_)) {
    try {
      // Only a new record draws a key. With 41 as the largest it is saved as 42, or as 43 when
      // another copy took 42 meanwhile.
      if (header_->State() == platform::dsInsert && !drawn_key_field_.empty()) {
        PostWithNextKey(*header_, context_.Database(), header_->TableName(), drawn_key_field_);
      } else {
        header_->Post();
      }
    } catch (const std::exception& error) {
      // Only the engine's key violation is reworded, and only when SetKey gave a message; the
      // refusals of the checks pass through as they are.
      if (!key_message_.empty() && IsEngineError(error, cairn::CAIRN_KEYVIOL)) {
        FocusShown(key_control_);
        throw std::runtime_error(key_message_);
      }
      throw;
    }
  }
  // Runs even when the header was not in edit, since a line may have been the only thing changed.
  header_->FlushBuffers();
  if (lines_ != nullptr) lines_->Saved();
  // Read after the post, so a key drawn during the save is the one passed on.
  if (!key_fields_.empty()) TellSaved(header_->FieldValues(key_fields_));
}

void EntryWindow::CancelEdits() {
  OnCancelEdits();
  // The lines are kept to the header by its master fields, so they are put back while it still
  // stands on their record.
  if (lines_ != nullptr) lines_->PutBack();
  if (EditingState(*header_)) header_->Cancel();
}

void EntryWindow::CheckRequired() {
  for (const Required& required : required_) {
    platform::TField& field = header_->FieldByName(required.field_name);
    if (Empty(field)) {
      FocusShown(required.control);
      const std::string& label = required.label.empty() ? field.DisplayLabel() : required.label;
      throw std::runtime_error("Field '" + label + "' must have a value");
    }
  }
}

void EntryWindow::CheckPeriod() {
  if (year_field_.empty()) return;
  // RefuseWhenPosted guards only the start of an edit, so a record can still arrive here with its
  // posted field true; its period is then not checked.
  if (Posted()) return;
  CompanyPeriods company = CompanyPeriods::Of(context_.Company());
  platform::TField& year = header_->FieldByName(year_field_);
  platform::TField& period = header_->FieldByName(period_field_);
  PeriodVerdict verdict;
  try {
    // A null goes in as nullopt here, which keeps it apart from a typed 0; in the other branch
    // both become 0.
    if (empty_period_ == EmptyPeriod::kRefused) {
      auto value = [](const platform::TField& field) {
        return field.IsNull() ? std::nullopt : std::optional<int32_t>(field.AsInteger());
      };
      verdict = CheckGLPeriod(company, value(year), value(period),
                              PeriodLabels{.year = year.DisplayLabel(), .period = period.DisplayLabel()});
    } else {
      verdict = CheckGLPeriod(company, year.IsNull() ? 0 : year.AsInteger(), period.IsNull() ? 0 : period.AsInteger());
    }
  } catch (const PeriodRefused&) {
    FocusShown(period_control_);
    throw;
  }
  // A period outside the expected range is a question, not a refusal: OK lets the save go on, and
  // any other answer ends it through Abort with no second message.
  if (verdict == PeriodVerdict::kOutsideExpected &&
      platform::MessageBox(kExpectedRangeWarning, platform::MessageIcon::kWarning, platform::MessageButtons::kOkCancel,
                           {.caption = "Warning", .default_button = platform::mrCancel}) != platform::mrOk) {
    FocusShown(period_control_);
    platform::Abort();
  }
}

void EntryWindow::RefuseWhenPosted() {
  if (Posted()) {
    platform::MessageBox(posted_message_, platform::MessageIcon::kInformation);
    // Abort throws, which keeps the header out of edit; the message has been shown already.
    platform::Abort();
  }
}

void EntryWindow::CloseQuery(bool& can_close) {
  // `can_close` is left as it came wherever closing may go on; only a refusal sets it to false.
  if (saving_ || !Editing()) return;
  const bool lines_changed = lines_ != nullptr && lines_->Changed();
  // Meant for new records only: an existing record put in edit but not changed still gets the
  // question, and so does a new one whose lines changed.
  if (header_->State() == platform::dsInsert && !header_->Modified() && !lines_changed) {
    CancelEdits();
    return;
  }
  switch (platform::MessageBox("Do you want to save changes?", platform::MessageIcon::kWarning,
                               platform::MessageButtons::kYesNoCancel)) {
    case platform::mrYes:
      try {
        SaveOrRaise();
      } catch (const platform::EAbort&) {
        // No message here: EAbort is the silent refusal, while other errors are shown below.
        can_close = false;
      } catch (const std::exception& error) {
        can_close = false;
        platform::Application::Instance().HandleException(error);
      }
      break;
    case platform::mrNo:
      CancelEdits();
      break;
    default:
      can_close = false;
      break;
  }
}

}  // namespace kestal
