// PaymentWindow: the document window of a payment whose lines apply it to a party's invoices (a
// cheque to a vendor, a customer's payment), over DocumentWindow. A module says its kind
// (DocumentKind), the party and its invoices (PaymentKind), its grid's columns, the party's texts
// and its own checks; the rest is here.
//
// The header: the party typed by its number (lookup_slots.h) with the posted mark, the party's
// texts below it (the first with the purple "Reconciled" mark, shown while the document is
// reconciled), the cheque number and the bank (chosen by name, "..." opens the banks), the cheque
// amount and the date, then the period.
//
// What must stay true:
//   - The invoices offered (OfferedInvoices) are the party's that still owe (or, with OfferOwingOnly
//     off, all of them), or that this document applies, and never one another unposted document
//     of the kind applies: an invoice is on one unposted document at most. They are read afresh
//     when a record is reached, the party changes, the lines change and the window shows.
//   - A typed invoice is refused when it is not there ("Invoice not found"), not posted, already
//     on another line of this document, or (where the kind says so) on another unposted document.
//   - The party cannot change while the document has lines; a party chosen takes the first bank
//     by name of its currency unless the bank keeps that currency already.
//   - Lines Cancel puts back are no one's typing: the invoice and party rules pass them by
//     (PuttingBack) until the header is edited again or its cancel ends.
//   - A save needs a bank, the party, a bank that still exists in the party's currency, a date,
//     and lines.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/kit/controls/lookup_source.h"
#include "app/kit/documents/document_window.h"
#include "app/kit/documents/offered_invoices.h"
#include "app/kit/entry/lookup_slots.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/event.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

struct PaymentKind {
  InvoiceSource invoices;  // {"APInv", "VendorIDInvoiceNo", "APInvoiceID"}
  // The party's table, "Vendor": its key is "VendorID", its number box "editVendorNo", and it is
  // named so in captions and messages.
  std::string party;
  std::string document_what;  // "cheque": "Invoice 'A-1' is already on this cheque"
  // A typed invoice another unposted document applies is refused as well ("... is already on
  // another unposted cheque"); otherwise only the invoices offered keep it off.
  bool refuse_applied_elsewhere = false;
};

class PaymentWindow : public DocumentWindow {
  Q_OBJECT

 public:
  PaymentWindow(ApplicationContext& context, const DocumentKind& kind, const PaymentKind& payment, LookupTable parties);

  // The invoices the line's invoice column offers now, by number.
  std::vector<std::string> InvoiceChoices();

  platform::DBEdit* editChequeNo = nullptr;
  platform::DBLookupComboBox* cboBank = nullptr;
  platform::SpeedButton* btnBank = nullptr;
  platform::DBEdit* editChequeAmount = nullptr;
  platform::Label* lblReconciled = nullptr;

 protected:
  // The party's number box, list and button.
  LookupSlots& Parties() const { return parties_; }
  // The header (see the file comment): `texts` (one at least) below the party's row, the first
  // with the reconciled mark; the date (DateCell) beside the amount; `beside_period` before the
  // period.
  void BuildPaymentHeader(const std::vector<QWidget*>& texts, const HeaderCell& beside_period = HeaderCell::Gap());
  // The invoices offered are those that still owe (true) or all of the party's.
  void OfferOwingOnly(bool owing_only);
  // Reads which invoices other unposted documents and this one apply, and limits the invoices
  // offered to the party's.
  void ReadChoices();
  // The invoice of the current line, read afresh when it is not found; raises "Invoice not found".
  cairn::TCairnTable& LineInvoice();
  // The party's record, or null when none is chosen.
  cairn::TCairnTable* ChosenParty();
  int32_t DocumentID() const;
  // The first checks: the bank is required; the party, the bank's existence and currency and the
  // date follow in CheckPartyAndBank.
  void RequireBank();
  void CheckPartyAndBank();
  bool PuttingBack() const { return putting_back_; }

  // After an invoice was chosen on a line (not while lines are put back).
  platform::Event<> OnInvoicePicked;

 private:
  void ValidateInvoice(platform::TField& invoice);
  void PartyChanged();
  int32_t PartyCurrency();
  void OpenBanks();

  const PaymentKind& payment_;
  const std::string party_key_;  // "VendorID"
  LookupSlots& parties_;
  LookupSource banks_;  // the bank list's, shared with the bank the party takes
  std::unique_ptr<OfferedInvoices> invoices_;
  bool owing_only_ = true;
  bool putting_back_ = false;
};

}  // namespace kestal
