/*
 * Wires the shared behaviour of the two kinds of window onto DocumentWindow's events. OrderWindow
 * makes its boxes and registers its checks when constructed; BuildOrderHeader and AddOrderLines
 * then add the parts the module lays out. The handlers read the header and lines at the moment
 * they run, and while Fixed is true the field validations compare new values with those kept in
 * held_. OrderTakeWindow hands its take to the base and, in TakeLinesFrom, ties the picker and the
 * keys to controls its header made.
 */
#include "app/kit/documents/order_window_parts.h"

#include <stdexcept>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/window_opener.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// The line's "Completed": 1 set, 0 cleared, -1 toggled.
void SetCompleted(cairn::TCairnTable& line, int how) {
  if (line.IsEmpty() && !platform::IsEditing(line.State())) return;
  if (!platform::IsEditing(line.State())) line.Edit();
  platform::TField& completed = line.FieldByName("Completed");
  // 1 gives true and 0 gives false whatever was stored, while -1 gives the opposite of the stored
  // value.
  completed.SetAsBoolean(how == 1 || (how == -1 && !completed.AsBoolean()));
}

struct OrderLineColumns {
  int unit_amount = 0;  // the unit cost or price
  int override_description = 0;
  int completed = 0;
};

// The lines' keys (see the file comment); `fixed` tells whether the order's lines are fixed now.
void UseOrderLineKeys(DocumentWindow& window, OrderLineColumns columns, std::function<bool()> fixed) {
  DetailLines& lines = *window.Detail();
  window.OnKeyDown.Add([&lines, columns, fixed](platform::KeyEvent& key) {
    if (key.handled || !IsPlainEnter(key) || !lines.GridHasFocus()) return;
    const int column = lines.Grid().SelectedIndex();
    // OrderWindow passes 3, 5 and 8 here: Enter in 3 goes to 5, Enter in 5, 6 or 7 goes to 8, and
    // Enter in another column is left alone.
    if (column == columns.unit_amount) {
      key.handled = true;
      lines.SelectColumn(columns.override_description);
    } else if (column >= columns.override_description && column < columns.completed) {
      // A fixed order's line goes on to Completed; any other to the next line, as Enter from the
      // last column does.
      lines.SelectColumn(columns.completed);
      key.handled = fixed();
    }
  });
  // AddOrderLines makes Completed a read-only column, so these keys, not typing in the cell,
  // change it. The text is lower-cased first, so Y and N count too, and other keys pass on
  // unhandled.
  window.OnKeyDown.Add([&lines, columns](platform::KeyEvent& key) {
    if (key.handled || !lines.GridHasFocus() || lines.Grid().SelectedIndex() != columns.completed) return;
    const QString typed = key.text.toLower();
    if (typed == "y" || typed == "n" || typed == " ") {
      key.handled = true;
      platform::RunHandler([&lines, &typed] { SetCompleted(lines.Table(), typed == "y" ? 1 : typed == "n" ? 0 : -1); });
    }
  });
}

}  // namespace

CodedBox::CodedBox(DocumentWindow& window, platform::ComboBox& box, std::string field,
                   const std::vector<std::string>& texts, CodedBoxRule rule)
    : window_(window), box_(box), field_(std::move(field)), texts_(texts), rule_(std::move(rule)) {
  box_.SetItems(texts_);
  box_.OnChange = [this] { Chosen(); };
}

void CodedBox::Show() {
  const int code = IntegerIn(window_.Header().FieldByName(field_));
  showing_ = true;
  // Codes count from 1 and list positions from 0: with three texts, code 2 selects position 1,
  // while 0 or 4 selects -1, no text. showing_ is up meanwhile so that a change the box reports is
  // not taken for a choice and written to the header.
  box_.SetItemIndex(code >= 1 && code <= static_cast<int>(texts_.size()) ? code - 1 : -1);
  showing_ = false;
}

void CodedBox::Chosen() {
  if (showing_) return;
  const int chosen = box_.ItemIndex() + 1;
  if (chosen < 1) return;
  platform::RunHandler([this, chosen] {
    cairn::TCairnTable& header = window_.Header();
    if (!platform::IsEditing(header.State())) header.Edit();
    if (rule_.allowed && !rule_.allowed(chosen)) {
      Show();
      // A rule that sets allowed must set refusal too, since an empty std::function throws when
      // called. The code becomes a position again: code 2 names texts_[1].
      platform::MessageBox(rule_.refusal(texts_[static_cast<size_t>(chosen) - 1]), platform::MessageIcon::kError);
      return;
    }
    header.FieldByName(field_).SetAsInteger(chosen);
    if (rule_.chosen) rule_.chosen();
  });
}

// Qt links two widgets a call, so the pairs go front to back: A, B, C gives A-B, then B-C. A list
// of none or one sets nothing.
void ChainTabOrder(const std::vector<QWidget*>& controls) {
  for (size_t n = 1; n < controls.size(); ++n) QWidget::setTabOrder(controls[n - 1], controls[n]);
}

// The window keeps a reference to kind, not a copy, and its handlers go on reading it, so the kind
// must outlive the window. The parties, status_texts and freight_texts pointers are dereferenced
// here and must be set.
OrderWindow::OrderWindow(ApplicationContext& context, const OrderKind& kind)
    : DocumentWindow(context, kind.document), kind_(kind), parties_(AddLookupSlots(*kind.parties)) {
  for (const NamedLookup& named : kind_.named_lookups) named_.push_back(&AddLookupSlots(*named.table));
  party_row_ = PartySlot(parties_, kind_.party_field, kind_.party_box, SlotRules{.suspended_field = "Suspended"});
  for (size_t n = 0; n < named_.size(); ++n) {
    named_rows_.push_back(named_[n]->AddNamed(this, kind_.named_lookups[n].key_field, kind_.named_lookups[n].box_name));
  }
  // Needs the look-ups added above, and throws through Named when the kind lists no CarrierID.
  cboCarrier = &NamedList("CarrierID");
  printed_ = Bound(new platform::DBCheckBox(kind_.printed_caption, this), kind_.printed_field);
  printed_->setObjectName(QString::fromStdString("chk" + kind_.printed_field));
  cboOrderStatus = new platform::ComboBox(this);
  cboOrderStatus->setObjectName("cboOrderStatus");
  cboFrtPaymentMethod = new platform::ComboBox(this);
  cboFrtPaymentMethod->setObjectName("cboFrtPaymentMethod");
  AddressLabel();  // the module's header lays it out

  OnFirstChecks.Add([this] {
    parties_.Require(kind_.party_field, kind_.party_required);
    if (Header().FieldByName("FrtPaymentMethod").IsNull()) {
      Refuse(cboFrtPaymentMethod, "Field 'Freight Payment Method' must have a value");
    }
    RequireLines(kind_.lines_required);
    parties_.CheckStillExists(kind_.party_field, true);
    for (size_t n = 0; n < named_.size(); ++n) named_[n]->CheckStillExists(kind_.named_lookups[n].key_field, false);
  });
  OnSaveChecks.Add([this] {
    const DocumentKind& document = kind_.document;
    CheckUniqueNumber({.table = document.table,
                       .index = document.number_field,
                       .number_field = document.number_field,
                       .key_field = document.key_field},
                      editOrderNo, document.key_violation);
  });
  // copy_kept_ is true only while CopyDocument copies an order of the kept status, so an ordinary
  // new order passes through unchanged.
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& order) {
    if (copy_kept_) order.FieldByName("OrderStatus").SetAsInteger(kind_.kept_status);
  });
  HoldFixedValues();
  HeaderEvents().Validate(kind_.document.number_field).Add([this](platform::TField& number) {
    if (Fixed() && TextIn(number) != held_.order_no) throw std::runtime_error(kind_.number_fixed);
  });
  HeaderEvents().Validate(kind_.party_field).Add([this](platform::TField& party) { ValidateParty(party); });
  Detail()->Events().BeforeInsert.Add([this](platform::TDataSet&) {
    if (Fixed()) throw std::runtime_error(kind_.lines_not_added);
  });
  Detail()->Events().BeforeDelete.Add([this](platform::TDataSet&) {
    if (Fixed()) throw std::runtime_error(kind_.lines_not_deleted);
  });
  // A line put back by Cancel is appended again: only an edited line changes its item.
  Detail()->Events().Validate(kind_.item_key).Add([this](platform::TField& item) {
    if (Fixed() && Lines()->State() == platform::dsEdit && IntegerIn(item) != held_.item) {
      throw std::runtime_error(kind_.item_fixed);
    }
  });
  status_box_ = std::make_unique<CodedBox>(
      *this, *cboOrderStatus, "OrderStatus", *kind_.status_texts,
      CodedBoxRule{.allowed =
                       [this](int status) {
                         return kind_.status_allowed(status, IntegerIn(Header().FieldByName(kind_.taken_count)));
                       },
                   .refusal = [this](const std::string& text) { return kind_.status_refusal(text); },
                   .chosen =
                       [this] {
                         // The quantities on back order follow the status.
                         if (Fixed()) Lines()->Refresh();
                       }});
  freight_box_ = std::make_unique<CodedBox>(*this, *cboFrtPaymentMethod, "FrtPaymentMethod", *kind_.freight_texts);
  OnRecordShown.Add([this] {
    status_box_->Show();
    freight_box_->Show();
  });
  UseOrderLineKeys(*this, {kUnitAmountColumn, kOverrideColumn, kCompletedColumn}, [this] { return Fixed(); });
}

// Read from the header on each call, not cached, so the handlers that ask follow the record the
// window stands on.
bool OrderWindow::Fixed() const { return IntegerIn(Header().FieldByName(kind_.taken_count)) > 0; }

HeaderCell OrderWindow::OrderNoCell() {
  return HeaderCell::Field("Order no.", kind_.document.number_field, 80, &editOrderNo);
}

HeaderCell OrderWindow::AmountCell() { return HeaderCell::Field("Amount", "OrderAmount", 100, &editOrderAmount); }

// Gives the index that named_, named_rows_ and kind_.named_lookups share, where entry n of each is
// the same look-up. A key the kind does not list ends the search at named_.size() and throws, so
// no caller indexes past the vectors.
size_t OrderWindow::Named(const std::string& key_field) const {
  size_t n = 0;
  while (n < named_.size() && kind_.named_lookups[n].key_field != key_field) ++n;
  if (n == named_.size()) throw std::logic_error("The order has no look-up of " + key_field);
  return n;
}

QWidget* OrderWindow::NamedRow(const std::string& key_field) const { return named_rows_[Named(key_field)]; }

platform::DBLookupComboBox& OrderWindow::NamedList(const std::string& key_field) const {
  return named_[Named(key_field)]->List(key_field);
}

// Besides answering, this moves the read table to the party and shows or hides txtAddress. Party 0
// is tested first, so an order without a party hides the address with no search made. The pointer
// is to the read table itself, so its row is the party's only until the table is moved again.
cairn::TCairnTable* OrderWindow::ShownParty() {
  const int32_t party = IntegerIn(Header().FieldByName(kind_.party_field));
  cairn::TCairnTable& parties = Read().Get(kind_.party_table);
  const bool chosen = party != 0 && parties.Locate(kind_.party_field, platform::Variant(party), {});
  txtAddress->setVisible(chosen);
  return chosen ? &parties : nullptr;
}

// The rows must hold the cells of OrderNoCell and AmountCell: these pass the addresses of
// editOrderNo and editOrderAmount, which start null and are used as soon as BuildHeader returns.
void OrderWindow::BuildOrderHeader(const std::vector<HeaderRow>& rows) {
  BuildHeader(rows, 5);
  editOrderAmount->setReadOnly(true);
  editOrderAmount->setFocusPolicy(Qt::NoFocus);
  editOrderAmount->setAlignment(Qt::AlignRight);
  AddRequired(editOrderNo, kind_.document.number_field);
}

// The columns must keep the order of the enum Column, since the key handlers go by position:
// ItemOvDesc stands sixth, which is kOverrideColumn, 5. The module's item column takes position 1.
platform::DBGrid& OrderWindow::AddOrderLines(LineColumn item) {
  platform::DBGrid& grid = Detail()->AddGrid(ContentLayout(),
                                             {{.field = "QtyOrdered", .width = 64},
                                              std::move(item),
                                              {.field = kind_.item_description, .width = 200, .read_only = true},
                                              {.field = kind_.unit_amount, .width = 76},
                                              {.field = "ExtAmount", .width = 84, .read_only = true},
                                              {.field = "ItemOvDesc", .width = 200},
                                              {.field = kind_.taken_quantity, .width = 70, .read_only = true},
                                              {.field = "QtyOnBackorder", .width = 64, .read_only = true},
                                              {.field = "Completed", .width = 64, .read_only = true}},
                                             cboFrtPaymentMethod);
  Detail()->AddRequired(kind_.item_key, kind_.item_label);
  // What another copy's posting of a document taken from the order wrote is no change of this window's.
  Detail()->Snapshot().KeepStored(kind_.taken_quantity);
  return grid;
}

void OrderWindow::HoldFixedValues() {
  auto hold = [this](platform::TDataSet& order) {
    held_.order_no = TextIn(order.FieldByName(kind_.document.number_field));
    held_.party = IntegerIn(order.FieldByName(kind_.party_field));
  };
  HeaderEvents().AfterEdit.Add(hold);
  HeaderEvents().AfterInsert.Add(hold);
  // A changed party becomes the held one: after a change from 7 to 9, ValidateParty compares with
  // 9.
  HeaderEvents().Changed(kind_.party_field).Add([this](platform::TField& party) { held_.party = IntegerIn(party); });
  Detail()->Events().AfterEdit.Add(
      [this](platform::TDataSet& line) { held_.item = IntegerIn(line.FieldByName(kind_.item_key)); });
}

void OrderWindow::ValidateParty(const platform::TField& party) {
  if (IntegerIn(party) == held_.party || Copying() || !Fixed()) return;
  // Esc is offered only when the box differs from the stored number: with 101 stored and 205 typed
  // the line is added, but with 101 still in the box it is not.
  const bool typed_over = editPartyNo->Text() != TextIn(Header().FieldByName(kind_.party_number));
  Refuse(editPartyNo, kind_.party_fixed + (typed_over ? "\rPress Esc to reset" : ""));
}

void OrderWindow::CopyDocument(int32_t key) {
  auto source = OpenReadOnlyTable(Context(), kind_.document.table);
  // Settled before the base copies, because the OnNewRecord handler reads it; a key that is not
  // found gives false.
  copy_kept_ = source->Locate(kind_.document.key_field, platform::Variant(key), {}) &&
               IntegerIn(source->FieldByName("OrderStatus")) == kind_.kept_status;
  copy_source_ = key;
  try {
    DocumentWindow::CopyDocument(key);
  } catch (...) {
    // Cleared on failure too: a copy_kept_ left true would give the kept status to the next
    // ordinary new order.
    copy_source_ = 0;
    copy_kept_ = false;
    throw;
  }
  copy_source_ = 0;
  copy_kept_ = false;
}

OrderTakeWindow::OrderTakeWindow(ApplicationContext& context, const DocumentKind& kind, TakeKind take)
    : DocumentWindow(context, kind), take_(std::move(take)) {
  Detail()->SetFixed();
  UseTake(take_);
}

HeaderCell OrderTakeWindow::OrderCell(std::string caption, std::string field, int width) {
  // The cell gets the addresses of both pointers, which start null. TakeLinesFrom dereferences
  // them, so the header with this cell must be built first.
  return HeaderCell::Picked(std::move(caption), std::move(field), width, &editOrderNo, &btnOrderNo);
}

HeaderCell OrderTakeWindow::PartyNameCell(int span) {
  lblPartyName = new platform::Label("", this);
  return HeaderCell::Control("", lblPartyName, span);
}

platform::DBGrid& OrderTakeWindow::TakeLinesFrom(OrderTakeControls controls) {
  const TakenLineColumns& columns = controls.columns;
  platform::DBGrid& grid =
      Detail()->AddGrid(ContentLayout(),
                        {{.field = columns.quantity, .width = columns.quantity_width},
                         {.field = "QtyOnOrder", .width = columns.quantity_width, .read_only = true},
                         {.field = columns.item_no, .width = columns.item_width, .read_only = true},
                         {.field = columns.description, .width = columns.description_width, .read_only = true},
                         {.field = columns.unit_amount, .width = 84},
                         {.field = "ItemOvDesc", .width = columns.description_width}},
                        controls.back_to);
  platform::SpeedButton& picker = *btnOrderNo;
  picker.setToolTip(QString::fromStdString(controls.picker_tip));
  picker.OnClick = [this] { platform::RunHandler([this] { PickOrder(); }); };
  // Copied here because controls.typing is moved away below, while the handler needs the name each
  // time a record is shown.
  const std::string picker_form = controls.typing.picker_form;
  OnRecordShown.Add(
      [this, &picker, picker_form] { picker.setEnabled(!Posted() && WindowRegistered(Context(), picker_form)); });
  TypeSourcesBy(std::move(controls.typing));
  UsePickerKey(*this, *editOrderNo, [this] { PickOrder(); });
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // In the lines Enter skips what the order gives (on order, item, description).
    if (key.handled || !IsPlainEnter(key) || !Detail()->GridHasFocus()) return;
    // Columns 0 to 3 jump to 4, the unit amount; in 4 or 5 this handler leaves Enter unhandled.
    if (Detail()->Grid().SelectedIndex() >= kUnitAmountColumn) return;
    key.handled = true;
    Detail()->SelectColumn(kUnitAmountColumn);
  });
  return grid;
}

}  // namespace kestal
