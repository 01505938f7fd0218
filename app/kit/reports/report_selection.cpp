/*
 * Runs a report chooser built on a stack of pages: the report list, a shared options page, and
 * after them pages a module supplies. Modules first register options and reports; option_rows_
 * holds each option's widgets and values, entries_ each report with the names of the options it
 * takes. Each showing resets everything, then Next and Back move between the pages, and
 * ShowOptions shows just the rows the chosen report names. Preview reads the boxes again, calls
 * the report's maker, which gets the choices through Choice and its relatives, steps back one page
 * and shows the result. changing_page_ is shared by the page switch and the boxes, so that focus
 * lost to a switch does not count as leaving a box.
 */
#include "app/kit/reports/report_selection.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/posting_rows.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace kestal {

namespace {

// The focus went from `box` to another control of its window.
bool LeftForAnotherControl(const QWidget& box) {
  // The focus widget is null when no widget of the application has the focus, and its window
  // differs when a dialog took it. Neither counts as leaving, so a half-typed value is not read
  // just because the user looked elsewhere.
  const QWidget* now = QApplication::focusWidget();
  return now != nullptr && now != &box && now->window() == box.window();
}

}  // namespace

ReportSelectionWindow::ReadChoices ReportSelectionWindow::TableChoices(ApplicationContext& context, std::string table,
                                                                       std::string key,
                                                                       std::vector<std::string> names) {
  // Nothing is read here: the returned function opens the table anew at each call. It copies the
  // names but holds the context by reference, so the context must outlive it.
  return [&context, table, key, names] {
    auto rows = OpenCompanyTable(context.Database(), table);
    std::vector<std::pair<std::string, platform::Variant>> choices;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string caption;
      for (const std::string& name : names) {
        const std::string part = rows->FieldByName(name).AsString();
        // The blank goes in only between parts that have text. "Ann", "" and "Lee" give "Ann Lee"
        // with one blank, and an empty first part leaves no blank in front.
        if (!caption.empty() && !part.empty()) caption += " ";
        caption += part;
      }
      choices.emplace_back(caption, platform::Variant(IntegerIn(rows->FieldByName(key))));
    }
    // Captions compare byte by byte, so capitals come before small letters. The sort is stable:
    // rows with equal captions keep the order in which the table gave them.
    std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return choices;
  };
}

std::vector<std::pair<std::string, platform::Variant>> ReportSelectionWindow::NumberedChoices(
    const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, platform::Variant>> choices;
  int code = 0;
  // The code is raised before it is used, so two texts get 1 and 2. The numbers depend on position
  // alone; putting a text in the middle renumbers those after it.
  for (const std::string& text : texts) choices.emplace_back(text, platform::Variant(++code));
  return choices;
}

ReportSelectionWindow::ReportSelectionWindow(ApplicationContext& context, std::string_view form_name,
                                             std::string_view caption)
    : platform::Form(form_name, platform::FormKind::kList), context_(context) {
  SetCaption(caption);
  SetPosition(platform::FormPosition::kScreenCenter);
  // The order of adding matters: the list page becomes index 0 and the options page index 1, and a
  // module's own pages follow from 2. OnOptionsPage, OnChoicePage, ShowList and ShowOptions rely
  // on these positions.
  pages_ = new QStackedWidget(this);
  auto* list_page = new QWidget(pages_);
  auto* list_column = new QVBoxLayout(list_page);
  list_column->addWidget(new QLabel("Choose a report.", list_page));
  reports_ = new platform::ListBox(list_page);
  reports_->OnDblClick = [this] { Next(); };
  list_column->addWidget(reports_);
  pages_->addWidget(list_page);
  auto* options_page = new QWidget(pages_);
  auto* options_column = new QVBoxLayout(options_page);
  report_title_ = new QLabel(options_page);
  QFont bold = report_title_->font();
  bold.setBold(true);
  report_title_->setFont(bold);
  options_column->addWidget(report_title_);
  options_page_ = options_page;
  options_ = new QFormLayout;
  options_column->addLayout(options_);
  options_column->addStretch();
  pages_->addWidget(options_page);
  ContentLayout()->addWidget(pages_);

  auto* buttons = new QHBoxLayout;
  back_ = new platform::Button("< &Back", this);
  next_ = new platform::Button("&Next >", this);
  auto* cancel = new platform::Button("Cancel", this);
  next_->SetDefaultButton(true);
  cancel->SetCancelButton(*this);
  back_->OnClick = [this] { Back(); };
  next_->OnClick = [this] { Next(); };
  cancel->OnClick = [this] { Close(); };
  buttons->addStretch();
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(cancel);
  ContentLayout()->addLayout(buttons);
  // The reset hangs on the showing, not on construction, so it also covers options and reports the
  // module adds after this constructor has run.
  OnShow.Add([this] { StartAfresh(); });
}

void ReportSelectionWindow::AddPeriodOption() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // Each box is read when it is left for another control of the options (not when its page goes
  // away).
  period_box_ =
      std::make_unique<PeriodYearBox>(row, PeriodYearBox::Options{.reads_on_leaving = [this](const QWidget& box) {
                                        // During a page switch the box loses the focus to a
                                        // control of the same window, which would otherwise pass
                                        // for leaving it; the flag rules that out.
                                        return !changing_page_ && LeftForAnotherControl(box);
                                      }});
  layout->addWidget(&period_box_->PeriodEdit());
  layout->addWidget(&period_box_->YearEdit());
  options_->addRow("Period:", row);
  // This option carries neither a list nor a look-up, so Choice answers an empty value for it. Its
  // values come from Period() and Year().
  option_rows_.push_back({kPeriod, row});
}

platform::ComboBox& ReportSelectionWindow::AddChoiceOption(
    std::string name, std::string_view label, std::vector<std::pair<std::string, platform::Variant>> choices) {
  auto* list = new platform::ComboBox(this);
  std::vector<std::string> captions;
  std::vector<platform::Variant> values;
  // The choices are split into two parallel vectors: the caption at position i of the list stands
  // for values[i]. Whoever changes the one must change the other, as StartAfresh does.
  for (auto& [caption, value] : choices) {
    captions.push_back(caption);
    values.push_back(std::move(value));
  }
  list->SetItems(captions);
  list->SetItemIndex(-1);
  list->SetDeleteClears(true);
  options_->addRow(platform::ToQt(label), list);
  option_rows_.push_back({std::move(name), list, list, std::move(values)});
  return *list;
}

platform::ComboBox& ReportSelectionWindow::AddChoiceOption(std::string name, std::string_view label, ReadChoices read) {
  // The empty vector is spelled out with its type because a bare {} would fit both the vector and
  // the function overload. The list stays empty until StartAfresh calls the reader.
  platform::ComboBox& list =
      AddChoiceOption(std::move(name), label, std::vector<std::pair<std::string, platform::Variant>>{});
  // The call above has just appended its option, so back() is that one.
  option_rows_.back().read = std::move(read);
  return list;
}

platform::ComboBox& ReportSelectionWindow::AddTableOption(std::string name, std::string_view label, std::string table,
                                                          std::string key, std::vector<std::string> names) {
  return AddChoiceOption(std::move(name), label,
                         TableChoices(context_, std::move(table), std::move(key), std::move(names)));
}

platform::DBLookupComboBox& ReportSelectionWindow::AddLookupOption(std::string name, std::string_view label,
                                                                   const LookupTable& table) {
  auto* list = new platform::DBLookupComboBox(this);
  // The option takes ownership of the source below. Moving the unique_ptr does not move the source
  // itself, so its address holds while option_rows_ grows.
  auto records = std::make_unique<LookupSource>(context_, table.table, table.name_index);
  records->Bind(*list, table.key_field, table.list_fields);
  list->SetDropDownWidth(table.drop_down_width);
  options_->addRow(platform::ToQt(label), list);
  option_rows_.push_back({.name = std::move(name), .row = list, .lookup = list, .records = std::move(records)});
  return *list;
}

void ReportSelectionWindow::PlaceOptions(std::string_view entry, std::vector<OptionPlace> places) {
  for (Entry& listed : entries_) {
    if (listed.caption != entry) continue;
    // The first placing takes the options added so far out of the form rows, for all reports and
    // not just this one. So add the options before the first call, and give places to each report
    // that shows options. The report must be listed already, or the call ends in the exception
    // below.
    if (!placed_) TakeOptionsOutOfRows();
    listed.places = std::move(places);
    return;
  }
  throw std::logic_error("no report '" + std::string(entry) + "' to place the options of");
}

void ReportSelectionWindow::TakeOptionsOutOfRows() {
  placed_ = true;
  for (Option& option : option_rows_) {
    // The label must be fetched before takeRow: the layout can pair a label with its field only
    // while the row is still in it.
    option.label = options_->labelForField(option.row);
    const QFormLayout::TakeRowResult taken = options_->takeRow(option.row);
    delete taken.labelItem;  // the layout's items only: the widgets stay
    delete taken.fieldItem;
    for (QWidget* widget : {option.label, option.row}) {
      if (widget == nullptr) continue;
      // The geometry set later by PlaceOption is relative to the parent, so label and input both
      // become direct children of the options page.
      widget->setParent(options_page_);
      widget->hide();
    }
  }
}

void ReportSelectionWindow::PlaceOption(const Option& option, const OptionPlace& place) {
  const double scale = context_.ScreenScale();
  // Design pixels are scaled and rounded to the nearest whole pixel, halves away from zero: at
  // scale 1.25 an input height of 21 is 26.25 and becomes 26, while a left of 82 is 102.5 and
  // becomes 103.
  const auto at = [scale](int design) { return static_cast<int>(std::lround(design * scale)); };
  constexpr int kInputHeight = 21, kLabelHeight = 15, kYearWidth = 40, kListWidth = 185, kGap = 4;
  if (option.label != nullptr) {
    // The label ends one gap before the input. With the default lefts of 20 and 82 it is 82 - 20 -
    // 4 = 58 design pixels wide.
    option.label->setGeometry(at(place.label_left), at(place.top + 4), at(place.input_left - place.label_left - kGap),
                              at(kLabelHeight));
  }
  int width = kListWidth;
  if (option.name == kPeriod) {
    period_box_->PeriodEdit().setFixedWidth(at(place.second_left - place.input_left - kGap));
    period_box_->YearEdit().setFixedWidth(at(kYearWidth));
    // The spacing is what remains between the rounded positions, not the scaled gap, so the year
    // box starts exactly at its own scaled left. With lefts 82 and 109 at scale 1.25, the row
    // starts at 103, the period box is 29 wide and the year box belongs at 136, which leaves 4; a
    // scaled gap of 5 would put it one pixel off. This counts on the row's layout having no
    // margins.
    option.row->layout()->setSpacing(at(place.second_left) - at(place.input_left) -
                                     at(place.second_left - place.input_left - kGap));
    // The period row spans both boxes: with lefts 82 and 109 that is 27 + 40 = 67 design pixels,
    // in place of the list width.
    width = place.second_left - place.input_left + kYearWidth;
  }
  option.row->setGeometry(at(place.input_left), at(place.top), at(width), at(kInputHeight));
  // The page grows to hold the option, whatever the scale.
  options_page_->setMinimumSize(std::max(options_page_->minimumWidth(), at(place.input_left + width + 8)),
                                std::max(options_page_->minimumHeight(), at(place.top + kInputHeight + 8)));
}

platform::Edit& ReportSelectionWindow::AddTypedOption(std::string name, std::string_view label, TypedOption typed) {
  auto* edit = new platform::Edit(this);
  options_->addRow(platform::ToQt(label), edit);
  option_rows_.push_back({.name = name, .row = edit, .edit = edit, .typed = std::move(typed)});
  edit->OnEnter = [edit] { edit->selectAll(); };
  // The handler keeps the option's name and looks it up when it runs. A pointer or reference to
  // the element would dangle once a later option makes option_rows_ reallocate.
  edit->OnExit = [this, name, edit] {
    if (changing_page_ || !LeftForAnotherControl(*edit)) return;
    if (Option* option = FindOption(name)) ReadTyped(*option);
  };
  return *edit;
}

DateBox& ReportSelectionWindow::AddDateOption(std::string name, std::string_view label, std::string calendar_caption,
                                              std::function<platform::DateTime(std::string_view)> parse) {
  auto box = std::make_unique<DateBox>(context_, this, std::move(calendar_caption),
                                       DateBox::Options{.reads_on_leaving =
                                                            [this, name] {
                                                              // Looked up by name at each call for the same reason
                                                              // as in AddTypedOption; until the option is stored
                                                              // below, the lookup finds nothing and the box is not
                                                              // read.
                                                              const Option* option = FindOption(name);
                                                              return !changing_page_ && option != nullptr &&
                                                                     LeftForAnotherControl(option->date->DateEdit());
                                                            },
                                                        .parse = std::move(parse)});
  // The reference is taken before the box is moved into the option. The DateBox stays where it is
  // on the heap, so the reference returned to the caller remains good.
  DateBox& date = *box;
  options_->addRow(platform::ToQt(label), &date.Row());
  option_rows_.push_back({.name = std::move(name), .row = &date.Row(), .date = std::move(box)});
  return date;
}

void ReportSelectionWindow::ReadTyped(Option& option) {
  try {
    // The reader's answer replaces the typed text. If it throws, SetText is not reached and the
    // user's text stays in the box to be corrected.
    option.edit->SetText(option.typed.read(option.edit->Text()));
  } catch (...) {
    option.edit->setFocus();
    option.edit->selectAll();
    // Passed on so that Preview stops before a report is made from a refused value.
    throw;
  }
}

void ReportSelectionWindow::AddReport(std::string entry, std::vector<std::string> options,
                                      std::function<ReportDesign()> make) {
  // The caption is appended to the list box and the entry to entries_ in step, so a list index is
  // also the index of its entry. Chosen depends on that; sorting or filtering the list alone would
  // start the wrong report.
  std::vector<std::string> captions = reports_->Items();
  captions.push_back(entry);
  reports_->SetItems(captions);
  entries_.push_back({std::move(entry), std::move(options), std::move(make)});
}

void ReportSelectionWindow::AddOwnReport(std::string entry, std::vector<std::string> options,
                                         std::function<std::unique_ptr<PreviewableReport>()> make) {
  // The design maker stays empty, and Preview therefore tests make_own first; calling an empty
  // std::function would throw.
  AddReport(std::move(entry), std::move(options), nullptr);
  entries_.back().make_own = std::move(make);
}

void ReportSelectionWindow::SetChoicePage(std::string_view entry, QWidget* page,
                                          std::function<std::optional<std::string>()> chosen) {
  for (Entry& listed : entries_) {
    if (listed.caption != entry) continue;
    // Appended behind the two built-in pages, so its index is above 1, which is how OnChoicePage
    // knows it. The stack becomes the page's parent and owner.
    pages_->addWidget(page);
    listed.choice_page = page;
    listed.chosen = std::move(chosen);
    return;
  }
  throw std::logic_error("no report '" + std::string(entry) + "' to pass through a page");
}

ReportSelectionWindow::Option* ReportSelectionWindow::FindOption(std::string_view name) {
  for (Option& option : option_rows_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

platform::Variant ReportSelectionWindow::Choice(std::string_view name) const {
  for (const Option& option : option_rows_) {
    if (option.name == name && option.lookup != nullptr) return option.lookup->KeyValue();
    if (option.name != name || option.list == nullptr) continue;
    const int index = option.list->ItemIndex();
    // With nothing chosen the index is -1 and fails this test, so the call falls through to the
    // empty value. An unknown name ends there too.
    if (index >= 0 && index < static_cast<int>(option.values.size())) return option.values[static_cast<size_t>(index)];
  }
  return {};
}

int32_t ReportSelectionWindow::ChoiceKey(std::string_view name) const {
  const platform::Variant key = Choice(name);
  // No choice gives 0, so callers cannot tell it from a record whose key is 0.
  return key.IsNullOrEmpty() ? 0 : key.AsInteger();
}

std::string ReportSelectionWindow::ChoiceText(std::string_view name) const {
  for (const Option& option : option_rows_) {
    // The key decides whether there is a choice: while it is Null, text standing in the look-up
    // box is not reported.
    if (option.name == name && option.lookup != nullptr)
      return option.lookup->KeyValue().IsNull() ? "" : option.lookup->Text();
    if (option.name != name || option.list == nullptr) continue;
    const int index = option.list->ItemIndex();
    if (index >= 0 && index < static_cast<int>(option.values.size())) return option.list->Item(index);
  }
  return {};
}

bool ReportSelectionWindow::OnOptionsPage() const { return pages_->currentIndex() == 1; }

bool ReportSelectionWindow::OnChoicePage() const { return pages_->currentIndex() > 1; }

const ReportSelectionWindow::Entry& ReportSelectionWindow::Chosen() const {
  // With no report selected, -1 becomes a huge unsigned index and at() throws out_of_range. Next
  // checks the selection before it leaves the list.
  return entries_.at(static_cast<size_t>(reports_->ItemIndex()));
}

void ReportSelectionWindow::ChangePage(QWidget* page, QWidget* focus) {
  // Set before the switch, because hiding the old page takes the focus from its box and runs the
  // leaving handlers. The rollback restores the former value on return or exception alike.
  QScopedValueRollback changing(changing_page_, true);
  pages_->setCurrentWidget(page);
  if (focus != nullptr) focus->setFocus();
}

void ReportSelectionWindow::ShowList() {
  back_->setEnabled(false);
  next_->SetCaption("&Next >");
  ChangePage(pages_->widget(0), reports_);
}

void ReportSelectionWindow::ShowChoicePage() {
  QWidget* page = Chosen().choice_page;
  back_->setEnabled(true);
  next_->SetCaption("&Next >");
  ChangePage(page, page);
}

void ReportSelectionWindow::StartAfresh() {
  if (!entries_.empty()) reports_->SetItemIndex(0);
  // The list page comes up before the options are reset, so the focus has already left their boxes
  // without a reading.
  ShowList();
  for (Option& option : option_rows_) {
    // Captions and values are refilled together to keep their positions matched. Lists given fixed
    // choices have no reader and keep theirs; just their selection is cleared below.
    if (option.read) {
      std::vector<std::string> captions;
      option.values.clear();
      for (auto& [caption, value] : option.read()) {
        captions.push_back(caption);
        option.values.push_back(std::move(value));
      }
      option.list->SetItems(captions);
    }
    if (option.list != nullptr) option.list->SetItemIndex(-1);
    if (option.lookup != nullptr) option.lookup->SetKeyValue(platform::Variant::Null());
    if (option.edit != nullptr) option.edit->SetText(option.typed.start());
    if (option.date != nullptr) option.date->Show(platform::Date());
  }
  // The period box exists only if the module asked for a period option.
  if (period_box_ != nullptr) period_box_->ShowCompanyDefault(context_.Company());
}

void ReportSelectionWindow::ShowOptions(const std::string& title) {
  const Entry& entry = Chosen();
  report_title_->setText(platform::ToQt(title));
  QWidget* first = nullptr;
  for (Option& option : option_rows_) {
    bool used = false;
    // A report's option names are matched against the registered options; a name with no such
    // option simply shows nothing.
    for (const std::string& name : entry.options) used = used || name == option.name;
    if (used && placed_) {
      for (const OptionPlace& place : entry.places) {
        if (place.name == option.name) PlaceOption(option, place);
      }
    }
    option.row->setVisible(used);
    option.row->setEnabled(used);
    // Once placed, an option holds its own label, since the form layout no longer knows it.
    // Otherwise the layout is asked for it.
    if (QWidget* label = option.label != nullptr ? option.label : options_->labelForField(option.row)) {
      label->setVisible(used);
    }
    // First in the order the options were added, not the order in which the report names them. The
    // period row is a bare container, so its period box takes the focus instead.
    if (used && first == nullptr) first = option.name == kPeriod ? &period_box_->PeriodEdit() : option.row;
  }
  back_->setEnabled(true);
  next_->SetCaption("&Preview");
  ChangePage(pages_->widget(1), first != nullptr ? first : next_);
}

void ReportSelectionWindow::Next() {
  platform::RunHandler([this] {
    if (OnOptionsPage()) {
      Preview();
    } else if (OnChoicePage()) {
      // An empty answer means nothing is chosen on the module's page, and the window stays there.
      if (const std::optional<std::string> title = Chosen().chosen()) ShowOptions(*title);
    } else if (reports_->ItemIndex() >= 0) {
      if (Chosen().choice_page != nullptr) {
        ShowChoicePage();
      } else {
        ShowOptions(Chosen().caption);
      }
    }
  });
}

void ReportSelectionWindow::Back() {
  // The options page goes back to the module's page when the report has one, otherwise to the
  // list. On the list page neither branch applies and nothing happens.
  if (OnOptionsPage() && Chosen().choice_page != nullptr) {
    ShowChoicePage();
  } else if (OnOptionsPage() || OnChoicePage()) {
    ShowList();
  }
}

void ReportSelectionWindow::Preview() {
  // Checked before the options are read, so without a printer no typed value is judged and no data
  // is opened.
  if (!context_.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  const Entry& entry = Chosen();
  // Reading on leaving is not enough: a box that still has the focus has not been left, and its
  // latest text would be missed. A refused value throws here, with the options page still showing.
  for (const std::string& name : entry.options) {
    if (name == kPeriod) period_box_->Read();
    Option* option = FindOption(name);
    if (option != nullptr && option->edit != nullptr) ReadTyped(*option);
    if (option != nullptr && option->date != nullptr) option->date->Read();
  }
  // A look-up list left dropped down takes its highlighted record, the last one first.
  for (auto option = option_rows_.rbegin(); option != option_rows_.rend(); ++option) {
    if (option->lookup != nullptr && option->lookup->DroppedDown()) option->lookup->CloseUp(true);
  }
  // Declared outside the block below so that the report outlives the hourglass, which ends before
  // the preview opens. It is freed when this method returns.
  std::unique_ptr<ReportForm> report;
  std::unique_ptr<PreviewableReport> own;
  {
    platform::HourglassCursor hourglass;
    if (entry.make_own) {
      own = entry.make_own();
    } else {
      report = std::make_unique<ReportForm>(context_, entry.make());
      report->Open();
    }
  }
  // Stepping back waits until the report is made and its data open: if either throws, the options
  // page stays with its values. It comes before the preview, so the window already stands one page
  // back when the preview closes.
  Back();
  if (own != nullptr) {
    own->Preview();
  } else {
    report->Preview();
  }
}

}  // namespace kestal
