/*
 * Runs the life of one record's window over a header table and optional detail lines that are
 * stored as they are typed. Handlers set on the tables do the checking, so much of the control
 * arrives through an Edit or Post and not by a direct call. A line change first puts the header
 * into edit mode and then takes a snapshot of the lines. SaveOrRaise posts, flushes and forgets
 * that snapshot, while CancelEdits restores the lines from it. CloseQuery chooses between the two
 * when the window closes with work pending.
 */
#include "app/kit/entry_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/kit/control_record.h"
#include "app/kit/gl_period.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

bool EditingState(const platform::TDataSet& dataset) {
  return dataset.State() == platform::dsEdit || dataset.State() == platform::dsInsert;
}

bool Empty(const platform::TField& field) { return field.IsNull() || field.AsString().empty(); }

// Null is accepted, and a control that is not visible, such as one on a tab page that is not in
// front, is skipped.
void Focus(QWidget* control) {
  if (control != nullptr && control->isVisible()) control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

EntryWindow::EntryWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                         std::unique_ptr<cairn::TCairnTable> header)
    : platform::Form(form_name, platform::FormKind::kEntry), context_(context), header_(std::move(header)) {
  SetCaption(caption);
  SetKeyPreview(true);
  SetEnterMovesFocus(true);
  context_.AttachEditError(*header_);
  header_source_.SetDataSet(header_.get());
  if (!header_->Active()) header_->Open();
  if (!context_.Session().StrictChangeDetection()) header_->Refresh();
  header_->BeforeEdit = [this](platform::TDataSet&) { BeforeHeaderEdit(); };
  // Each check refuses by throwing, which stops the post and skips the checks after it, so the
  // module's own checks run with the required fields already filled.
  header_->BeforePost = [this](platform::TDataSet&) {
    CheckRequired();
    CheckPeriod();
    OnSaveChecks();
  };
  OnCloseQuery.Add([this](bool& can_close) { CloseQuery(can_close); });
  OnFirstShow.Add([this] {
    // A client area 400 wide at a scale of 1.5 becomes 600. The size is remembered after the
    // scaling, not before.
    const double scale = context_.ScreenScale();
    if (scale != 1.0) {
      SetClientSize(
          QSize(static_cast<int>(std::lround(width() * scale)), static_cast<int>(std::lround(height() * scale))));
    }
    RememberClientSize();
  });
}

EntryWindow::~EntryWindow() {
  // Controls bound to the sources go with the window's children, after this; nothing they hold
  // may point at the tables any more.
  if (lines_ != nullptr) {
    lines_source_.SetDataSet(nullptr);
    lines_->Close();
  }
  header_source_.SetDataSet(nullptr);
  header_->Close();
}

void EntryWindow::AddRequired(QWidget* control, std::string field_name, std::string label) {
  required_.push_back({control, std::move(field_name), std::move(label)});
}

void EntryWindow::AddRequiredLine(std::string field_name, std::string label) {
  required_lines_.push_back({nullptr, std::move(field_name), std::move(label)});
}

void EntryWindow::SetPostedField(std::string field_name, std::string message) {
  posted_field_ = std::move(field_name);
  posted_message_ = std::move(message);
}

void EntryWindow::SetKey(std::string fields, QWidget* control, std::string violation_message) {
  key_fields_ = std::move(fields);
  key_control_ = control;
  key_message_ = std::move(violation_message);
}

void EntryWindow::SetLines(std::unique_ptr<cairn::TCairnTable> lines, std::string line_field) {
  lines_ = std::move(lines);
  line_field_ = std::move(line_field);
  context_.AttachEditError(*lines_, true);
  if (!lines_->Active()) lines_->Open();
  if (!context_.Session().StrictChangeDetection()) lines_->Refresh();
  lines_source_.SetDataSet(lines_.get());
  // Edit, insert and delete share this handler, so whichever comes first starts the header's edit
  // and takes the snapshot.
  auto before_change = [this](platform::TDataSet&) { BeforeLineChange(); };
  lines_->BeforeEdit = before_change;
  lines_->BeforeInsert = before_change;
  lines_->BeforeDelete = before_change;
  // This also runs for the post SaveOrRaise makes, so an unfinished line stops the save before the
  // header is posted.
  lines_->BeforePost = [this](platform::TDataSet&) {
    for (const Required& required : required_lines_) {
      platform::TField& field = lines_->FieldByName(required.field_name);
      if (Empty(field)) {
        const std::string& label = required.label.empty() ? field.DisplayLabel() : required.label;
        throw std::runtime_error("Field '" + label + "' must have a value" + kLineUndo);
      }
    }
  };
}

void EntryWindow::UseTwoDigitYear(platform::TField& year) {
  year.OnSetText = [](platform::TField& field, const std::string& text) {
    field.SetAsInteger(YearFromTwoDigits(text));
  };
  // The grid or label form is the whole year, the form being edited has two digits: 2005 displays
  // as "2005" and is edited as "05".
  year.OnGetText = [](platform::TField& field, std::string& text, bool display_text) {
    if (field.IsNull()) {
      text.clear();
    } else if (display_text) {
      text = std::to_string(field.AsInteger());
    } else {
      char two[8];
      std::snprintf(two, sizeof two, "%02d", field.AsInteger() % 100);
      text = two;
    }
  };
}

void EntryWindow::UseDateKeys(platform::TField& date, QWidget* control) {
  date.OnSetText = [this](platform::TField& field, const std::string& text) {
    // Text made up only of blanks and separators, such as "  /  /  ", counts as no date and clears
    // the field.
    if (text.find_first_not_of(" /.-") == std::string::npos) {
      field.Clear();
    } else {
      field.SetAsDateTime(context_.ParseDateText(text));
    }
  };
  platform::TField* field = &date;
  OnKeyDown.Add([this, field, control](platform::KeyEvent& key) {
    if (key.handled || QApplication::focusWidget() != control) return;
    if (key.text != QLatin1String("+") && key.text != QLatin1String("-")) return;
    key.handled = true;
    // When this starts an edit on a posted document, BeforeHeaderEdit aborts and the date stays as
    // it was.
    if (!EditingState(*field->DataSet())) header_source_.Edit();
    platform::DateTime day = field->IsNull() ? platform::Date() : field->AsDateTime();
    // On an empty date the first key gives today, whichever key it was; stepping starts with the
    // next one. From 31 January "+" gives 1 February.
    if (!field->IsNull()) day += key.text == QLatin1String("+") ? 1 : -1;
    field->SetAsDateTime(day);
  });
}

void EntryWindow::UseCalendarButton(platform::TField& date, QAbstractButton* button) {
  platform::TField* field = &date;
  connect(button, &QAbstractButton::clicked, this, [this, field] {
    // An exception must not travel out through Qt's signal delivery, so the work runs inside
    // RunHandler.
    platform::RunHandler([this, field] {
      platform::DateTime day = field->IsNull() || field->AsDateTime() == 0 ? platform::Date() : field->AsDateTime();
      // Edit mode starts only after a date is picked, so a cancelled calendar leaves the record
      // unedited.
      if (!context_.PickDate(field->DisplayLabel(), day)) return;
      if (!EditingState(*field->DataSet())) header_source_.Edit();
      field->SetAsDateTime(day);
    });
  });
}

void EntryWindow::CheckPeriodOnSave(std::string year_field, std::string period_field, QWidget* control) {
  year_field_ = std::move(year_field);
  period_field_ = std::move(period_field);
  period_control_ = control;
}

void EntryWindow::Insert() {
  // A snapshot left from an earlier record would stop BeforeLineChange from taking a new one, and
  // Cancel would then put that record's lines back.
  if (lines_ != nullptr) snapshot_.Forget();
  header_->Append();
}

bool EntryWindow::LocateKey(const platform::Variant& key) {
  // SetKey has to be called first. Its absence is a programming error, kept apart from a key that
  // is not found, which returns false.
  if (key_fields_.empty()) throw std::logic_error("the entry window has no key fields");
  return header_->Locate(key_fields_, key, {});
}

// A taken snapshot counts as editing because stored line changes may still need undoing when
// neither table is in an edit state.
bool EntryWindow::Editing() const {
  return EditingState(*header_) || (lines_ != nullptr && EditingState(*lines_)) || snapshot_.Taken();
}

bool EntryWindow::Save() {
  return platform::RunHandler([this] {
    SaveOrRaise();
    // The flag lets CloseQuery pass without a question. A refused save throws before this point,
    // so the window stays open.
    saving_ = true;
    Close();
    saving_ = false;
  });
}

void EntryWindow::SaveOrRaise() {
  if (lines_ != nullptr && EditingState(*lines_)) lines_->Post();
  if (EditingState(*header_)) {
    try {
      // Only a new record draws a key; a changed one keeps the key it has.
      if (header_->State() == platform::dsInsert && !drawn_key_field_.empty()) {
        PostWithNextKey(*header_, context_.Database(), header_->TableName(), drawn_key_field_);
      } else {
        header_->Post();
      }
    } catch (const std::exception& error) {
      if (!key_message_.empty() && IsEngineError(error, cairn::CAIRN_KEYVIOL)) {
        Focus(key_control_);
        throw std::runtime_error(key_message_);
      }
      // Rethrowing keeps the exception's type, so CloseQuery can still tell a silent EAbort from
      // an error to show.
      throw;
    }
  }
  header_->FlushBuffers();
  if (lines_ != nullptr) lines_->FlushBuffers();
  // Forgotten only after the posts and flushes succeed; after an earlier failure Cancel can still
  // put the lines back.
  snapshot_.Forget();
  if (!key_fields_.empty()) {
    // Read after the post, since a new record's key may have been drawn there.
    platform::Variant key = header_->FieldValues(key_fields_);
    try {
      OnSaved(key);
    } catch (const std::exception&) {
      // The list not finding the record again does not undo the save.
    }
  }
}

// The header is cancelled last because the lines are linked to it: leaving a new record first
// would move the link away from the lines being restored.
void EntryWindow::CancelEdits() {
  if (lines_ != nullptr) {
    if (EditingState(*lines_)) lines_->Cancel();
    RestoreLines();
  }
  if (EditingState(*header_)) header_->Cancel();
}

void EntryWindow::CheckRequired() {
  for (const Required& required : required_) {
    platform::TField& field = header_->FieldByName(required.field_name);
    if (Empty(field)) {
      Focus(required.control);
      const std::string& label = required.label.empty() ? field.DisplayLabel() : required.label;
      throw std::runtime_error("Field '" + label + "' must have a value");
    }
  }
}

// CheckGLPeriod has three outcomes here: a refusal throws and goes on to the caller once the
// control is focused, a period outside the expected range asks the user, and any other verdict
// passes. A null year or period is tested as 0. Cancel is the default button, so pressing Enter at
// the warning does not accept the period.
void EntryWindow::CheckPeriod() {
  if (year_field_.empty()) return;
  if (!posted_field_.empty() && header_->FieldByName(posted_field_).AsBoolean()) return;
  CompanyPeriods company = CompanyPeriods::Of(context_.Company());
  platform::TField& year = header_->FieldByName(year_field_);
  platform::TField& period = header_->FieldByName(period_field_);
  PeriodVerdict verdict;
  try {
    verdict = CheckGLPeriod(company, year.IsNull() ? 0 : year.AsInteger(), period.IsNull() ? 0 : period.AsInteger());
  } catch (const PeriodRefused&) {
    Focus(period_control_);
    throw;
  }
  if (verdict == PeriodVerdict::kOutsideExpected &&
      platform::MessageBox(kExpectedRangeWarning, platform::MessageIcon::kWarning, platform::MessageButtons::kOkCancel,
                           {.caption = "Warning", .default_button = platform::mrCancel}) != platform::mrOk) {
    Focus(period_control_);
    platform::Abort();
  }
}

void EntryWindow::BeforeHeaderEdit() {
  if (!posted_field_.empty() && header_->FieldByName(posted_field_).AsBoolean()) {
    platform::MessageBox(posted_message_, platform::MessageIcon::kInformation);
    // The abort keeps the header out of edit mode. BeforeLineChange goes through the same Edit, so
    // it blocks line changes on a posted document too.
    platform::Abort();
  }
}

void EntryWindow::BeforeLineChange() {
  // A line change is a change of the document: the header's checks (posted) apply to it.
  if (!EditingState(*header_)) header_->Edit();
  // One snapshot serves the whole edit: after changing one of three lines and deleting another,
  // Cancel still has all three as they were. It follows the header's Edit, so a refusal there
  // leaves no snapshot behind.
  if (!snapshot_.Taken()) {
    if (!context_.Session().StrictChangeDetection()) lines_->Refresh();
    snapshot_.Take(*lines_);
  }
}

void EntryWindow::RestoreLines() {
  if (!snapshot_.Taken()) return;
  // The restore's own deletes and inserts are no user's changes.
  auto before_edit = std::move(lines_->BeforeEdit);
  auto before_insert = std::move(lines_->BeforeInsert);
  auto before_delete = std::move(lines_->BeforeDelete);
  lines_->BeforeEdit = lines_->BeforeInsert = lines_->BeforeDelete = nullptr;
  try {
    snapshot_.Restore(*lines_, line_field_);
  } catch (...) {
    // A failed restore must also give the handlers back, or later line changes would go without
    // the posted check and the snapshot.
    lines_->BeforeEdit = std::move(before_edit);
    lines_->BeforeInsert = std::move(before_insert);
    lines_->BeforeDelete = std::move(before_delete);
    throw;
  }
  lines_->BeforeEdit = std::move(before_edit);
  lines_->BeforeInsert = std::move(before_insert);
  lines_->BeforeDelete = std::move(before_delete);
}

void EntryWindow::CloseQuery(bool& can_close) {
  if (saving_ || !Editing()) return;
  // A line change alone makes a new record worth asking about, even when no header field was
  // modified.
  if (header_->State() == platform::dsInsert && !header_->Modified() && !snapshot_.Taken()) {
    CancelEdits();
    return;
  }
  switch (platform::MessageBox("Do you want to save changes?", platform::MessageIcon::kWarning,
                               platform::MessageButtons::kYesNoCancel)) {
    case platform::mrYes:
      try {
        // Save is not used here because it calls Close, and a close is already under way.
        SaveOrRaise();
      } catch (const platform::EAbort&) {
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
