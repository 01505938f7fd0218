// What the windows of orders and of the documents taken from them share, whatever they order.
//
// OrderWindow, the window of an order (a sales order, a purchase order), over DocumentWindow. The
// module says its OrderKind (the document, its party, the look-ups chosen by name, the lines'
// fields, the count of the documents taken from it and what they forbid), lays out its header
// with the cells and controls made here (BuildOrderHeader), and adds the lines' grid
// (AddOrderLines) with its item column. The rest is here:
//   - The grid's columns (Column): quantity, item no., description, unit cost or price, extension,
//     override description, quantity taken (received, shipped), on back order, completed.
//   - The lines' keys: Enter passes what is computed, from the unit cost or price to the override
//     description; from there on it goes to "Completed" while the order is fixed, else to the next
//     line as Enter from the last column does. In "Completed", "y" sets it, "n" clears it and the
//     space bar toggles it.
//   - An order some document was taken from (its count above 0) is fixed: lines are neither added
//     nor deleted, no edited line's item, nor the order's number or party change, and the status
//     only becomes one the kind allows (choosing one refreshes the lines, whose quantities on back
//     order follow it). The number and party are held as read when the order entered edit mode or
//     was inserted, a line's item when the line entered edit mode: a control may write the same
//     value back.
//   - The first save checks, in order: a party, a freight payment method, lines, the party and
//     each look-up chosen by name still there. The number is required (before the required
//     controls the module adds after its header) and is refused when another order holds it.
//   - The status and the freight payment method are coded boxes; the party's address shows while
//     the party is there (ShownParty).
//   - A copy of an order whose status is the kind's kept one (a quote, a work sheet) keeps it.
//
// OrderTakeWindow, the window of a document taken from an order (a receipt, a shipment), over
// DocumentWindow and its take (core/document_take.h): its lines are fixed, one a line of the order,
// in a grid of the quantity taken, the quantity on order, the item's number and description, the
// unit amount and the override description. The order is typed in its box or picked with its
// button (and Ctrl+Enter in the box), which is enabled while the document is not posted and the
// picker is registered. Enter in the lines skips what the order gives: from the quantity on to the
// unit amount.
//
// A coded box lists the texts of a header field stored as codes (1 for the first text). It shows
// the stored code (nothing for a code without a text) whenever the window shows the record
// (Show). Choosing a text puts the header in edit mode and stores its code, unless the module's
// rule refuses it: the box then shows the stored code again and the refusal is shown as an error.
// The module's follow-up runs after an accepted choice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/document_take.h"
#include "app/kit/documents/document_window.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/entry/lookup_slots.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

// What a coded box checks and does on a choice (see the file comment).
struct CodedBoxRule {
  // Whether `code` may be chosen now (none: any).
  std::function<bool(int code)> allowed = {};
  // The refusal of the chosen text.
  std::function<std::string(const std::string& text)> refusal = {};
  // After an accepted choice.
  std::function<void()> chosen = {};
};

class CodedBox {
 public:
  CodedBox(DocumentWindow& window, platform::ComboBox& box, std::string field, const std::vector<std::string>& texts,
           CodedBoxRule rule = {});
  CodedBox(const CodedBox&) = delete;
  CodedBox& operator=(const CodedBox&) = delete;

  // Shows the stored code.
  void Show();

 private:
  void Chosen();

  DocumentWindow& window_;
  platform::ComboBox& box_;
  std::string field_;
  std::vector<std::string> texts_;
  CodedBoxRule rule_;
  bool showing_ = false;
};

// Sets the tab order of `controls`, each after the one before it.
void ChainTabOrder(const std::vector<QWidget*>& controls);

// A look-up chosen by its name in its list: its box, which would only repeat the name, is hidden.
struct NamedLookup {
  const LookupTable* table = nullptr;
  std::string key_field;  // "CarrierID"
  std::string box_name;   // "editCarrier"
};

// What an order's window says (see the file comment).
struct OrderKind {
  DocumentKind document;
  // The party, typed by its number in its box.
  const LookupTable* parties = nullptr;
  std::string party_table;     // "Vendor"
  std::string party_field;     // "VendorID"
  std::string party_number;    // "VendorNo": what the box shows while the party stands
  std::string party_box;       // "editVendorNo"
  std::string party_required;  // "Field 'Vendor' must have a value"
  // The look-ups chosen by name, the carrier ("CarrierID") among them, checked in this order.
  std::vector<NamedLookup> named_lookups = {};
  // The printed mark.
  std::string printed_field;    // "Printed"
  std::string printed_caption;  // "Printed"
  std::string lines_required;   // "Vendor Items have not been entered"
  // The lines.
  std::string item_key;          // "VItemID"
  std::string item_label;        // "Vendor's Item no."
  std::string item_description;  // "VItemDescription"
  std::string unit_amount;       // "UnitCost"
  std::string taken_quantity;    // "QtyReceived"
  // The documents taken from the order: the header's count of them, and what they forbid.
  std::string taken_count;  // "NumberOfReceipts"
  const std::vector<std::string>* status_texts = nullptr;
  const std::vector<std::string>* freight_texts = nullptr;
  // Whether `status` may be chosen while `taken` documents were taken from the order.
  bool (*status_allowed)(int status, int taken) = nullptr;
  std::string (*status_refusal)(std::string_view status_text) = nullptr;
  // The refusals of what a fixed order keeps.
  std::string number_fixed;
  std::string party_fixed;
  std::string lines_not_added;
  std::string lines_not_deleted;
  std::string item_fixed;
  // The status a copy keeps (any other copy is the kind's new one).
  int kept_status = 1;
};

class OrderWindow : public DocumentWindow {
  Q_OBJECT

 public:
  OrderWindow(ApplicationContext& context, const OrderKind& kind);

  void CopyDocument(int32_t key) override;

  // Whether a document was taken from the order, as read with it: its lines are fixed.
  bool Fixed() const;

  platform::ComboBox* cboOrderStatus = nullptr;
  platform::DBEdit* editOrderAmount = nullptr;
  platform::ComboBox* cboFrtPaymentMethod = nullptr;

  // The grid's columns, in their order.
  enum Column {
    kQuantityColumn,
    kItemColumn,
    kDescriptionColumn,
    kUnitAmountColumn,
    kExtensionColumn,
    kOverrideColumn,
    kTakenColumn,
    kBackorderColumn,
    kCompletedColumn
  };

 protected:
  // The order number's box (OrderNoCell) and the carrier's list.
  platform::DBEdit* editOrderNo = nullptr;
  platform::DBLookupComboBox* cboCarrier = nullptr;

  // ---- The header's controls, for the module's cells.
  HeaderCell OrderNoCell();
  HeaderCell AmountCell();
  // The party's box and list on one row.
  QWidget* PartyRow() const { return party_row_; }
  // The row of a look-up chosen by name, and its list.
  QWidget* NamedRow(const std::string& key_field) const;
  platform::DBLookupComboBox& NamedList(const std::string& key_field) const;
  platform::DBCheckBox* PrintedBox() const { return printed_; }
  // The order's party, located in its read table, with the address shown while there is one
  // (null: none).
  cairn::TCairnTable* ShownParty();
  // The header of the module's cells (its stretching column the fifth); the amount shown, never
  // typed; the number required.
  void BuildOrderHeader(const std::vector<HeaderRow>& rows);

  // The lines' grid with the module's item column (see the file comment).
  platform::DBGrid& AddOrderLines(LineColumn item);

  // The order being copied while CopyDocument runs (0 otherwise).
  int32_t CopySource() const { return copy_source_; }
  // The party held while a document taken from the order fixes it (see the file comment).
  int32_t HeldParty() const { return held_.party; }

 private:
  size_t Named(const std::string& key_field) const;
  void HoldFixedValues();
  void ValidateParty(const platform::TField& party);

  const OrderKind& kind_;
  LookupSlots& parties_;
  std::vector<LookupSlots*> named_;
  std::vector<QWidget*> named_rows_;
  QWidget* party_row_ = nullptr;
  platform::DBCheckBox* printed_ = nullptr;
  struct Held {
    std::string order_no;
    int32_t party = 0;
    int32_t item = 0;
  } held_;
  int32_t copy_source_ = 0;
  bool copy_kept_ = false;
  std::unique_ptr<CodedBox> status_box_;
  std::unique_ptr<CodedBox> freight_box_;
};

// The columns of the lines taken from an order (see the file comment).
struct TakenLineColumns {
  std::string quantity;     // "QtyReceived"
  std::string item_no;      // "VItemNo"
  std::string description;  // "VItemDescription"
  std::string unit_amount;  // "UnitCost"
  // Widths at scale 1: the quantities, the item's number, the descriptions (and the override's).
  int quantity_width = 80;
  int item_width = 110;
  int description_width = 220;
};

// How the order is picked, and the lines' grid (see the file comment).
struct OrderTakeControls {
  std::string picker_tip;  // "Choose a purchase order"
  SourceTyping typing;
  TakenLineColumns columns;
  QWidget* back_to = nullptr;  // the header's control Shift+Tab from the lines goes back to
};

class OrderTakeWindow : public DocumentWindow {
  Q_OBJECT

 public:
  OrderTakeWindow(ApplicationContext& context, const DocumentKind& kind, TakeKind take);

  // The picker button (and Ctrl+Enter in the order box): the order chosen there is taken up.
  void PickOrder() { PickSource(); }
  // The order the document's lines were made from when the window was shown (0: none).
  int32_t ShownOrderID() const { return ShownSource(); }

  // The grid's column of the unit amount.
  static constexpr int kUnitAmountColumn = 4;

  // The order's box and picker button (OrderCell), and the name of the order's party.
  platform::DBEdit* editOrderNo = nullptr;
  platform::SpeedButton* btnOrderNo = nullptr;
  platform::Label* lblPartyName = nullptr;

 protected:
  // The header's cell of the order's number (`field`), with its picker button.
  HeaderCell OrderCell(std::string caption, std::string field, int width);
  // The party's name, beside its number (editPartyNo).
  HeaderCell PartyNameCell(int span);
  // After the header: the order's box and picker, and the lines' grid (see the file comment).
  platform::DBGrid& TakeLinesFrom(OrderTakeControls controls);

 private:
  TakeKind take_;
};

}  // namespace kestal
