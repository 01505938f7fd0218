/*
 * Builds a filter dialog out of selections and turns their state into a list's view. Each Add
 * method makes a control and wraps it in a Selection, which knows how to give its term, clear
 * itself, and remember and restore its state. Showing the dialog remembers all selections, and
 * closing it with any result but OK restores them. OK runs Apply, which closes open lists, checks
 * every selection, builds the view and hands it to the list before Finish sets the result. Callers
 * reach a selection by name through Find, and an unknown name throws.
 */
#include "app/kit/lists/filter_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/filter_text.h"
#include "platform/ui/qt_text.h"

namespace kestal {

// One selection of the dialog: its control, the term it stands for, and what showing, Cancel,
// Reset and OK do with it.
struct FilterDialog::Selection {
  // Selections are owned through pointers to this base, so the destructor has to be virtual for
  // the derived members, such as a look-up's data source, to be destroyed.
  virtual ~Selection() = default;
  virtual QWidget* Control() const = 0;
  virtual std::string Term() const = 0;
  virtual void Remember() = 0;
  virtual void PutBack() = 0;
  virtual void Clear() = 0;
  // OK's check before anything is set (raises with the control focused).
  virtual void Check() {}
  // A dropped-down list closed, its highlighted entry taken.
  virtual void CloseUp() {}
  // The records its list shows read again (each showing).
  virtual void ReadAfresh() {}
  // The value getters throw by default, and a kind of selection overrides just those it can
  // answer. Asking a text box for a key is thus a programming error that shows at once, not a
  // silent 0.
  virtual int32_t Key() const { throw std::logic_error("the selection '" + name + "' has no key"); }
  virtual void SetKey(int32_t) { throw std::logic_error("the selection '" + name + "' has no key"); }
  virtual std::optional<int32_t> Number() const {
    throw std::logic_error("the selection '" + name + "' has no number");
  }
  virtual int ChoiceIndex() const { throw std::logic_error("the selection '" + name + "' has no choices"); }

  std::string name;
};

namespace {

// Keys of 0 and below mean nothing chosen and give an empty term; a key of 7 gives the condition
// that the field equals 7.
std::string KeyTerm(const std::string& name, int32_t key) { return key > 0 ? FilterTerm(name, key) : std::string(); }

// A drop-down list or a radio group of fixed choices.
struct ChoiceSelection : FilterDialog::Selection {
  // One of these two pointers is set by the Add method that makes the selection, and the other
  // stays null; the methods below tell the two cases apart by testing drop_down.
  platform::ComboBox* drop_down = nullptr;
  platform::RadioGroup* radio = nullptr;
  std::vector<FilterChoice> choices;
  // The radio item that selects nothing. It stays -1 for a drop-down, where it equals the index of
  // an empty list.
  int all_index = -1;
  int remembered = -1;

  QWidget* Control() const override {
    return drop_down != nullptr ? static_cast<QWidget*>(drop_down) : static_cast<QWidget*>(radio);
  }
  // Both kinds report "nothing chosen" as -1. With all_index 0, a radio group standing on item 0
  // answers -1 and one standing on item 2 answers 2.
  int ChoiceIndex() const override {
    const int chosen = drop_down != nullptr ? drop_down->ItemIndex() : radio->ItemIndex();
    return chosen == all_index ? -1 : chosen;
  }
  // The reverse of ChoiceIndex: -1 empties a drop-down but moves a radio group to its all_index
  // item, so a remembered -1 restores either kind correctly.
  void Choose(int index) const {
    if (drop_down != nullptr) {
      drop_down->SetItemIndex(index);
    } else {
      radio->SetItemIndex(index < 0 ? all_index : index);
    }
  }
  std::string Term() const override {
    const int chosen = ChoiceIndex();
    // An index outside the choices gives no condition, which also covers the -1 of an empty
    // selection.
    if (chosen < 0 || chosen >= static_cast<int>(choices.size())) return {};
    return choices[static_cast<size_t>(chosen)].condition;
  }
  void Remember() override { remembered = ChoiceIndex(); }
  void PutBack() override { Choose(remembered); }
  void Clear() override { Choose(-1); }
  void CloseUp() override {
    if (drop_down != nullptr && drop_down->DroppedDown()) drop_down->CloseUp();
  }
};

// Wraps the number box and name list of a NumberNameBox as one selection. The key decides the
// term; the typed text matters only for Check and for restoring the box.
struct NumberNameSelection : FilterDialog::Selection {
  NumberNameBox* box = nullptr;
  int32_t remembered_key = 0;
  std::string remembered_text;

  QWidget* Control() const override { return &box->Box(); }
  std::string Term() const override { return KeyTerm(name, Key()); }
  int32_t Key() const override { return box->Key(); }
  void SetKey(int32_t key) override { box->SetKey(key); }
  void Remember() override {
    remembered_key = box->Key();
    remembered_text = box->Box().Text();
  }
  void PutBack() override {
    box->SetKey(remembered_key);
    // The text is put back separately only when there was no key. With a key, SetKey has already
    // made the box show the matching number.
    if (remembered_key <= 0) box->Box().SetText(remembered_text);
  }
  void Clear() override { box->Clear(); }
  void Check() override { box->CheckTyped(); }
  void CloseUp() override {
    if (box->Names().DroppedDown()) box->Names().CloseUp(true);
  }
  void ReadAfresh() override { box->ReadAfresh(); }
};

// Owns the data source that links its list to the table, so the source lives exactly as long as
// the selection. The destructor of FilterDialog depends on this.
struct LookupSelection : FilterDialog::Selection {
  platform::DBLookupComboBox* list = nullptr;
  cairn::TCairnTable* table = nullptr;
  platform::TDataSource source;
  int32_t remembered = 0;

  QWidget* Control() const override { return list; }
  std::string Term() const override { return KeyTerm(name, Key()); }
  int32_t Key() const override {
    const platform::Variant key = list->KeyValue();
    return key.IsNullOrEmpty() ? 0 : key.AsInteger();
  }
  // A key of 0 or below is written as Null, which Key reads back as 0, so clearing and restoring
  // "none" take the same path.
  void SetKey(int32_t key) override { list->SetKeyValue(key > 0 ? platform::Variant(key) : platform::Variant::Null()); }
  void Remember() override { remembered = Key(); }
  void PutBack() override { SetKey(remembered); }
  void Clear() override { SetKey(0); }
  void CloseUp() override {
    if (list->DroppedDown()) list->CloseUp(true);
  }
  void ReadAfresh() override { table->Refresh(); }
};

constexpr char kAll[] = "<All>";

// Combines the number edit with its "All" box. While "All" is ticked the text is only a display
// and is not parsed, so kAll never reaches Typed through Number or Check.
struct UpDownSelection : FilterDialog::Selection {
  platform::UpDownEdit* edit = nullptr;
  platform::CheckBox* all = nullptr;
  UpDownChoice numbers;
  bool remembered_all = true;
  std::string remembered_text = kAll;

  QWidget* Control() const override { return &edit->EditBox(); }
  // What the box shows for the state of "All".
  void ShowAll() const {
    if (all->Checked()) {
      edit->SetText(kAll);
    } else {
      // Without a function for the module's number, the box falls back to the lower bound.
      edit->SetPosition(numbers.unticked ? numbers.unticked() : numbers.min);
    }
  }
  // Reads the text as a whole number, or gives none. Blanks around it are dropped, and the parse
  // must use up all the rest: with bounds 0 to 2050, " 12 " gives 12, while "12a", "2051" and a
  // number too big for int32_t give none.
  std::optional<int32_t> Typed() const {
    std::string text = edit->Text();
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < numbers.min || value > numbers.max) return std::nullopt;
    return value;
  }
  std::optional<int32_t> Number() const override {
    if (all->Checked()) return std::nullopt;
    return Typed();
  }
  std::string Term() const override {
    const std::optional<int32_t> number = Number();
    return number ? FilterTerm(name, *number) : std::string();
  }
  void Check() override {
    // A ticked "All" passes whatever the text is. Otherwise the focus and the marked text are set
    // before the throw, so the user can type over the refused entry.
    if (all->Checked() || Typed()) return;
    edit->EditBox().setFocus();
    edit->EditBox().SelectAll();
    throw std::runtime_error(numbers.what + " must be a whole number from " + std::to_string(numbers.min) + " to " +
                             std::to_string(numbers.max));
  }
  void Remember() override {
    remembered_all = all->Checked();
    remembered_text = edit->Text();
  }
  void PutBack() override {
    all->SetChecked(remembered_all);
    // The text goes in after the tick, so the remembered text is what the box ends up showing,
    // even one that was not a valid number.
    edit->SetText(remembered_text);
  }
  void Clear() override {
    all->SetChecked(numbers.all_at_reset);
    // The tick is set first because ShowAll reads it to decide between "<All>" and the module's
    // number.
    ShowAll();
  }
};

struct CheckSelection : FilterDialog::Selection {
  platform::CheckBox* box = nullptr;
  // The value the field must hold when the box is ticked. An unticked box sets no condition at
  // all; it does not ask for the opposite value.
  platform::Variant value;
  bool remembered = false;

  QWidget* Control() const override { return box; }
  std::string Term() const override { return box->Checked() ? FilterTerm(name, value) : std::string(); }
  void Remember() override { remembered = box->Checked(); }
  void PutBack() override { box->SetChecked(remembered); }
  void Clear() override { box->SetChecked(false); }
};

struct TextSelection : FilterDialog::Selection {
  platform::Edit* edit = nullptr;
  std::string remembered;

  QWidget* Control() const override { return edit; }
  std::string Term() const override {
    const std::string text = edit->Text();
    // Only an empty text selects nothing. The text is used as it stands, without trimming.
    return text.empty() ? std::string() : FilterTerm(name, text);
  }
  void Remember() override { remembered = edit->Text(); }
  void PutBack() override { edit->SetText(remembered); }
  void Clear() override { edit->SetText(""); }
};

}  // namespace

FilterDialog::FilterDialog(FilteredList& list, std::string_view form_name, std::string_view caption)
    : platform::Form(form_name, platform::FormKind::kDialog), list_(list), read_(list.Context()) {
  SetCaption(caption);
  UseDialogMargins(*this);
  SetKeyPreview(true);
  SetEnterMovesFocus(true);
  body_ = new QWidget(this);
  body_->setLayout(new QFormLayout);
  ContentLayout()->addWidget(body_);
  auto* buttons = new QHBoxLayout;
  auto* reset = new platform::Button("&Reset", this);
  reset->OnClick = [this] { Reset(); };
  buttons->addWidget(reset);
  ContentLayout()->addLayout(buttons);
  // The OK and Cancel buttons join the row that already holds Reset. Cancel only sets the result
  // and, for a modeless showing, closes the window; the putting back is left to the close handler,
  // so every way of closing shares it.
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { Apply(); },
                                    .on_cancel =
                                        [this] {
                                          SetModalResult(platform::mrCancel);
                                          if (closes_modeless_ && !ShowingModally() && isVisible()) Close();
                                        },
                                    .row = buttons});
  OnShow.Add([this] {
    // Shown without a modal loop, the last showing's result must not pass for this one's.
    if (closes_modeless_ && !ShowingModally()) SetModalResult(platform::mrNone);
    for (const auto& selection : selections_) {
      // The lists are read again before the state is remembered, so Cancel returns to what the
      // selection held after the reread.
      selection->ReadAfresh();
      selection->Remember();
    }
  });
  // Closing any way but OK (Cancel, Escape, the close box) puts the remembered selections back.
  OnClose.Add([this](platform::CloseAction&) {
    // This test relies on Finish setting mrOk before it calls Close; in the other order an
    // accepted filter would be put back.
    if (GetModalResult() == platform::mrOk) return;
    for (const auto& selection : selections_) selection->PutBack();
  });
}

FilterDialog::~FilterDialog() {
  // The look-up lists go with the dialog's controls, after the sources they read.
  for (const auto& selection : selections_) {
    // The selections are members and die before the base class deletes the child controls. Without
    // this unlinking, a list would still point at a data source that is gone.
    if (auto* lookup = dynamic_cast<LookupSelection*>(selection.get())) lookup->list->SetListSource(nullptr);
  }
}

// Takes ownership and adds one form row, with the control across the whole row when the label is
// empty. The order of the calls fixes the display order, the default order of the terms and which
// selection gets the focus first. The returned reference stays valid as more are added, since each
// selection is its own heap object.
FilterDialog::Selection& FilterDialog::Add(std::unique_ptr<Selection> selection, std::string_view label) {
  auto* form = static_cast<QFormLayout*>(body_->layout());
  if (label.empty()) {
    form->addRow(selection->Control());
  } else {
    form->addRow(platform::ToQt(label), selection->Control());
  }
  selections_.push_back(std::move(selection));
  return *selections_.back();
}

platform::ComboBox& FilterDialog::AddDropDown(std::string_view label, std::vector<FilterChoice> choices) {
  auto selection = std::make_unique<ChoiceSelection>();
  auto* drop_down = new platform::ComboBox(body_);
  std::vector<std::string> items;
  for (const FilterChoice& choice : choices) items.push_back(choice.caption);
  drop_down->SetItems(items);
  drop_down->SetItemIndex(-1);
  drop_down->SetDeleteClears(true);
  // The label doubles as the name, so ChoiceIndex, Term and SetTermOrder must be given exactly the
  // label text.
  selection->name = std::string(label);
  selection->drop_down = drop_down;
  selection->choices = std::move(choices);
  Add(std::move(selection), label);
  return *drop_down;
}

platform::RadioGroup& FilterDialog::AddRadioGroup(std::string_view caption, std::vector<FilterChoice> choices,
                                                  int all_index) {
  auto selection = std::make_unique<ChoiceSelection>();
  auto* radio = new platform::RadioGroup(caption, body_);
  std::vector<std::string> items;
  for (const FilterChoice& choice : choices) items.push_back(choice.caption);
  radio->SetItems(items);
  // As many columns as items puts the choices side by side in one row.
  radio->SetColumns(static_cast<int>(items.size()));
  radio->SetItemIndex(all_index);
  selection->name = std::string(caption);
  selection->radio = radio;
  selection->choices = std::move(choices);
  selection->all_index = all_index;
  selection->remembered = -1;
  // The group shows its own caption, so the row gets no label.
  Add(std::move(selection), {});
  return *radio;
}

NumberNameBox& FilterDialog::AddNumberNameBox(std::string_view label, std::string name, LookupTable table,
                                              std::function<std::string(const std::string& typed)> not_found) {
  auto selection = std::make_unique<NumberNameSelection>();
  selection->name = std::move(name);
  selection->box = new NumberNameBox(list_.Context(), std::move(table), std::move(not_found), body_);
  NumberNameBox& box = *selection->box;
  // The row is added here and not through Add, because Control gives only the number box, which
  // takes the focus, while the form must hold the whole NumberNameBox.
  static_cast<QFormLayout*>(body_->layout())->addRow(platform::ToQt(label), &box);
  selections_.push_back(std::move(selection));
  return box;
}

platform::DBLookupComboBox& FilterDialog::AddLookupList(std::string_view label, std::string name, LookupTable table) {
  auto selection = std::make_unique<LookupSelection>();
  selection->name = std::move(name);
  // The table comes from the dialog's read_ and is kept as a plain pointer, so that ReadAfresh can
  // refresh it at each showing.
  selection->table = &read_.Get(table.table, table.name_index);
  selection->source.SetDataSet(selection->table);
  auto* list = new platform::DBLookupComboBox(body_);
  list->SetListSource(&selection->source);
  list->SetKeyField(table.key_field);
  list->SetListField(table.list_fields);
  list->SetDropDownWidth(table.drop_down_width);
  selection->list = list;
  Add(std::move(selection), label);
  return *list;
}

platform::UpDownEdit& FilterDialog::AddUpDownBox(std::string_view label, std::string name, UpDownChoice numbers) {
  auto selection = std::make_unique<UpDownSelection>();
  // The click handlers below capture this reference. It stays good after the move into
  // selections_, because moving the unique_ptr does not move the object it points to.
  UpDownSelection& chosen = *selection;
  chosen.name = std::move(name);
  chosen.numbers = std::move(numbers);
  auto* row = new QWidget(body_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  chosen.edit = new platform::UpDownEdit(row);
  chosen.edit->SetRange(chosen.numbers.min, chosen.numbers.max);
  chosen.all = new platform::CheckBox("All", row);
  chosen.all->SetChecked(chosen.numbers.all_at_reset);
  // Needs the range and the tick set above, as it may write the starting number into the box.
  chosen.ShowAll();
  layout->addWidget(chosen.edit);
  layout->addWidget(chosen.all);
  layout->addStretch();
  chosen.all->OnClick = [&chosen] { chosen.ShowAll(); };
  // The arrows untick "All" (which puts the module's number in).
  chosen.edit->OnClick = [&chosen](bool) {
    if (chosen.all->Checked()) chosen.all->SetChecked(false);
  };
  // The row widget holds both the edit and its "All" box, while Control names only the edit, so
  // this also goes round Add.
  static_cast<QFormLayout*>(body_->layout())->addRow(platform::ToQt(label), row);
  selections_.push_back(std::move(selection));
  return *chosen.edit;
}

platform::CheckBox& FilterDialog::AddCheckBox(std::string_view caption, std::string name, platform::Variant value) {
  auto selection = std::make_unique<CheckSelection>();
  selection->name = std::move(name);
  selection->value = std::move(value);
  selection->box = new platform::CheckBox(caption, body_);
  platform::CheckBox& box = *selection->box;
  Add(std::move(selection), {});
  return box;
}

platform::Edit& FilterDialog::AddTextBox(std::string_view label, std::string name, int max_length) {
  auto selection = std::make_unique<TextSelection>();
  selection->name = std::move(name);
  selection->edit = new platform::Edit(body_);
  selection->edit->SetMaxLength(max_length);
  platform::Edit& edit = *selection->edit;
  Add(std::move(selection), label);
  return edit;
}

// Gives the first selection of that name in display order, so a second one with the same name
// cannot be reached by name, though FilterText still adds its term.
FilterDialog::Selection* FilterDialog::Find(std::string_view name) const {
  for (const auto& selection : selections_) {
    if (selection->name == name) return selection.get();
  }
  return nullptr;
}

int32_t FilterDialog::Key(std::string_view name) const {
  const Selection* selection = Find(name);
  if (selection == nullptr) throw std::logic_error("the filter has no selection '" + std::string(name) + "'");
  return selection->Key();
}

// Works only for the number box and the look-up list; other kinds throw from the base class. It
// changes the dialog alone, and the list keeps its view until one is applied.
void FilterDialog::SetKey(std::string_view name, int32_t key) {
  Selection* selection = Find(name);
  if (selection == nullptr) throw std::logic_error("the filter has no selection '" + std::string(name) + "'");
  selection->SetKey(key);
}

std::optional<int32_t> FilterDialog::Number(std::string_view name) const {
  const Selection* selection = Find(name);
  if (selection == nullptr) throw std::logic_error("the filter has no selection '" + std::string(name) + "'");
  return selection->Number();
}

int FilterDialog::ChoiceIndex(std::string_view name) const {
  const Selection* selection = Find(name);
  if (selection == nullptr) throw std::logic_error("the filter has no selection '" + std::string(name) + "'");
  return selection->ChoiceIndex();
}

std::string FilterDialog::Term(std::string_view name) const {
  const Selection* selection = Find(name);
  if (selection == nullptr) throw std::logic_error("the filter has no selection '" + std::string(name) + "'");
  return selection->Term();
}

// Puts the terms named in term_order_ first and the rest after them in display order. With
// selections A, B and C and the order "C", the terms come out as C, A, B. An ordered name that no
// selection has is skipped, and a name should stand only once in the order, as each mention adds
// the term again.
std::string FilterDialog::FilterText() const {
  std::vector<std::string> terms;
  std::vector<const Selection*> placed;
  for (const std::string& name : term_order_) {
    if (const Selection* selection = Find(name)) {
      terms.push_back(selection->Term());
      placed.push_back(selection);
    }
  }
  for (const auto& selection : selections_) {
    // Selections are compared by address, not by name, so one that shares its name with a placed
    // selection is not lost.
    if (std::find(placed.begin(), placed.end(), selection.get()) == placed.end()) terms.push_back(selection->Term());
  }
  return JoinFilterTerms(terms);
}

ListView FilterDialog::View() const {
  // A view builder replaces everything below: neither the joined terms nor the record test then
  // decides whether the filter is on.
  if (build_view_) return build_view_(*this);
  const std::string text = FilterText();
  // The test is made here only to see whether there is one. Apply makes it again for the list, so
  // the module's function runs twice on OK and should give the same answer both times.
  const bool tested = static_cast<bool>(RecordFilter());
  return ListView{.filter_on = !text.empty() || tested, .filter_text = text};
}

// Clears the controls but leaves the remembered state and the list alone, so Cancel after Reset
// still brings the former selections back. The focus moves only while the dialog shows, as
// drill-downs also reset it when it is hidden.
void FilterDialog::Reset() {
  for (const auto& selection : selections_) selection->Clear();
  if (isVisible() && !selections_.empty()) selections_.front()->Control()->setFocus();
}

void FilterDialog::Apply() {
  // Every list closes before the first check, since taking a highlighted entry can change what
  // Check and View read.
  for (const auto& selection : selections_) selection->CloseUp();
  // A failed check throws out of Apply here, before the list is touched, so the old view stays and
  // the dialog remains open.
  for (const auto& selection : selections_) selection->Check();
  const ListView view = View();
  // The record test is handed over before the view, the same order OpenDrillDown keeps.
  list_.SetRecordFilter(RecordFilter());
  list_.ApplyView(view);
  Finish();
}

// Ends an accepted showing. A modal showing gets only its result here; Close is called just for a
// dialog marked with SetClosesModeless that is visible outside a modal loop.
void FilterDialog::Finish() {
  if (!selections_.empty()) selections_.front()->Control()->setFocus();
  SetModalResult(platform::mrOk);
  if (closes_modeless_ && !ShowingModally() && isVisible()) Close();
}

}  // namespace kestal
