#include "app/payables/invoices/ap_invoice_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/core/control_record.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/money.h"
#include "app/kit/core/rounding.h"
#include "app/kit/detail_lines.h"
#include "app/ledger/accounts/account_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

constexpr char kAmountFormat[] = "#,###,##0.00#";

std::string Shown(platform::Currency amount) {
  return platform::FormatFloat(kAmountFormat, static_cast<double>(platform::CurrencyToFloat(amount)));
}

double FloatOf(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// "12 Main St, Suite 4, Springfield, IL, 62701, USA": the filled address fields.
std::string AddressOf(platform::TDataSet& vendor) {
  std::vector<std::string> parts;
  for (const char* field : {"AddressLine1", "AddressLine2", "City", "StateProv", "ZipCode", "Country"}) {
    parts.push_back(vendor.FieldByName(field).AsString());
  }
  return Joined(parts, ", ");
}

// "Terms: 2% 10   Net 30   Delay 25".
std::string TermsOf(platform::TDataSet& vendor) {
  std::string terms = "Terms: ";
  const double discount = FloatOf(vendor.FieldByName("DiscPC"));
  if (discount > 0) {
    terms += platform::FormatFloat("0.##########", discount) + "% " +
             std::to_string(IntegerOf(vendor.FieldByName("DiscDays"))) + "   ";
  }
  terms += "Net " + std::to_string(IntegerOf(vendor.FieldByName("NetDays")));
  terms += "   Delay " + std::to_string(IntegerOf(vendor.FieldByName("DelayDays")));
  return terms;
}

}  // namespace

APInvoiceWindow::APInvoiceWindow(ApplicationContext& context)
    : EntryWindow(context, "frmAPInvoice", "AP Invoice", "APInv", &APInvoiceFields()) {
  DetailLines& lines = SetLines("APInvDet", &APInvoiceLineFields(), "APInvoiceID", "APInvoiceID;Seq", "Seq");
  BuildHeader();
  DBGrid1 = &lines.AddGrid(ContentLayout(),
                           {{.field = "GLAmount", .width = 110, .title = "Amount"},
                            AccountColumn(90),
                            {.field = "AccountName", .width = 260, .title = "Name"}},
                           editDiscPC);
  const DialogButtons buttons = AddOkCancelRow();
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  SetKey("APInvoiceID", editInvoiceNo, "Invoice no. already exists for this vendor");
  SetPostedField("Posted", kAPInvoicePostedMessage);
  CheckPeriodOnSave("GLYear", "GLPeriod", editGLPeriod);
  OnFirstChecks.Add([this] { vendors_->Require("VendorID", "Field 'Vendor' must have a value"); });
  OnSaveChecks.Add([this] {
    CheckLinesAndVendor();
    CheckInvoiceNumber();
  });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& invoice) { NewInvoice(invoice); });
  HeaderEvents().AfterInsert.Add([this](platform::TDataSet&) { gl_total_ = 0; });
  HeaderEvents().Changed("VendorID").Add([this](platform::TField&) { VendorChanged(); });
  HeaderEvents().Changed("InvoiceDate").Add([this](platform::TField&) { InvoiceDateChanged(); });
  HeaderEvents().Changed("InvoiceAmount").Add([this](platform::TField&) { InvoiceAmountChanged(); });
  HeaderEvents().Changed("DiscPC").Add([this](platform::TField&) { RecomputeDiscount(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    // A record reached (not a field typed) shows that invoice's total.
    if (field == nullptr && !platform::IsEditing(Header().State())) RecountTotal();
    ShowRecordState();
  });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  CheckLineAccounts(*this, kAccountColumn, kNameColumn, [this] { return copying_; });
  lines.OnLinesChanged.Add([this] { RecountTotal(); });
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // Enter on a typed vendor number goes on to the invoice number, past the vendor's name.
    if (key.handled || QApplication::focusWidget() != editVendorNo || editVendorNo->Text().empty()) return;
    if (key.key != Qt::Key_Return && key.key != Qt::Key_Enter) return;
    key.handled = true;
    editInvoiceNo->setFocus(Qt::TabFocusReason);
  });
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // Typing over the discount amount hands the discount back to the percentage: both go.
    if (key.handled || QApplication::focusWidget() != editDiscountAmount) return;
    if (key.text.isEmpty() && key.key != Qt::Key_Delete && key.key != Qt::Key_Backspace) return;
    if (key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab || key.key == Qt::Key_Return || key.key == Qt::Key_Enter ||
        key.key == Qt::Key_Escape) {
      return;
    }
    key.handled = true;
    if (Posted()) return;
    if (!platform::IsEditing(Header().State())) HeaderSource().Edit();
    Header().FieldByName("DiscPC").Clear();
  });
  OnShow.Add([this] {
    if (Header().State() != platform::dsInsert) RecountTotal();
    ShowRecordState();
    editVendorNo->setFocus();
  });
}

void APInvoiceWindow::BuildHeader() {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [&](const char* field, int width) {
    platform::DBEdit* control = BoundEdit(header, field, width);
    control->setObjectName(QString("edit") + field);
    return control;
  };
  auto label = [&](const char* caption) { return new platform::Label(caption, header); };

  vendors_ = &AddLookupSlots(InvoiceVendors());
  QWidget* vendor_row = vendors_->Add(header, "VendorID", "editVendorNo", SlotRules{.suspended_field = "Suspended"});
  editVendorNo = &vendors_->Box("VendorID");
  editVendorNo->setFixedWidth(80);
  txtAddress = label("");
  txtTerms = label("");
  editInvoiceNo = edit("InvoiceNo", 100);
  editPurchaseOrderNo = edit("PurchaseOrderNo", 100);
  editPurchaseOrderNo->setToolTip("Purchase Order no.");
  editDescription = edit("Description", 0);
  editInvoiceAmount = edit("InvoiceAmount", 110);
  editInvoiceDate = edit("InvoiceDate", 90);
  editGLPeriod = edit("GLPeriod", 36);
  editGLPeriod->setMaxLength(2);
  editGLYear = edit("GLYear", 52);
  editPaidAmount = edit("PaidAmount", 110);
  editDueDate = edit("DueDate", 90);
  editDiscPC = edit("DiscPC", 60);
  editOwing = edit("Owing", 110);
  editDiscountDate = edit("DiscountDate", 90);
  editDiscountAmount = edit("DiscountAmount", 110);
  for (platform::DBEdit* shown : {editPaidAmount, editOwing, editDiscountDate, editDiscountAmount}) {
    shown->setReadOnly(true);
    shown->setFocusPolicy(Qt::ClickFocus);
  }
  // The discount's date and amount take a click: "+" and "-" move the date, and a key typed over
  // the amount hands the discount back to the percentage.
  editPaidAmount->setFocusPolicy(Qt::NoFocus);
  editOwing->setFocusPolicy(Qt::NoFocus);
  for (platform::DBEdit* amount : {editInvoiceAmount, editPaidAmount, editOwing, editDiscountAmount}) {
    amount->setAlignment(Qt::AlignRight);
  }
  auto* invoice_date_button = new platform::SpeedButton("...", header);
  auto* due_date_button = new platform::SpeedButton("...", header);
  UseCalendarButton(Header().FieldByName("InvoiceDate"), invoice_date_button);
  UseCalendarButton(Header().FieldByName("DueDate"), due_date_button);
  UseDateKeys(Header().FieldByName("DiscountDate"), editDiscountDate);
  lblPosted = label("POSTED");
  lblPosted->setStyleSheet("color: red; font-weight: bold;");
  lblPosted->setVisible(false);

  auto dated = [&](platform::DBEdit* date, platform::SpeedButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(date);
    if (button != nullptr) row->addWidget(button);
    row->addStretch();
    return row;
  };
  int row = 0;
  grid->addWidget(label("Vendor:"), row, 0);
  grid->addWidget(vendor_row, row, 1, 1, 3);
  grid->addWidget(lblPosted, row, 4, 1, 2);
  ++row;
  grid->addWidget(txtAddress, row, 1, 1, 5);
  ++row;
  grid->addWidget(txtTerms, row, 1, 1, 5);
  ++row;
  grid->addWidget(label("Invoice no.:"), row, 0);
  grid->addWidget(editInvoiceNo, row, 1);
  auto* po_label = label("PO:");
  grid->addWidget(po_label, row, 2);
  grid->addWidget(editPurchaseOrderNo, row, 3);
  ++row;
  auto* description_label = label("Description:");
  grid->addWidget(description_label, row, 0);
  grid->addWidget(editDescription, row, 1, 1, 5);
  ++row;
  grid->addWidget(label("Amount:"), row, 0);
  grid->addWidget(editInvoiceAmount, row, 1);
  grid->addWidget(label("Date:"), row, 2);
  grid->addLayout(dated(editInvoiceDate, invoice_date_button), row, 3);
  grid->addWidget(label("Period:"), row, 4);
  auto* period_row = new QHBoxLayout;
  period_row->addWidget(editGLPeriod);
  period_row->addWidget(label("/"));
  period_row->addWidget(editGLYear);
  period_row->addStretch();
  grid->addLayout(period_row, row, 5);
  ++row;
  grid->addWidget(label("Paid:"), row, 0);
  grid->addWidget(editPaidAmount, row, 1);
  grid->addWidget(label("Due:"), row, 2);
  grid->addLayout(dated(editDueDate, due_date_button), row, 3);
  grid->addWidget(label("Disc.%:"), row, 4);
  grid->addWidget(editDiscPC, row, 5);
  ++row;
  grid->addWidget(label("Owing:"), row, 0);
  grid->addWidget(editOwing, row, 1);
  grid->addWidget(label("Disc. Date:"), row, 2);
  grid->addLayout(dated(editDiscountDate, nullptr), row, 3);
  grid->addWidget(label("Discount:"), row, 4);
  grid->addWidget(editDiscountAmount, row, 5);
  grid->setColumnStretch(5, 1);
  ContentLayout()->addWidget(header);

  // The optional fields the company keeps; hidden ones take no room.
  platform::TDataSet& company = Context().Company();
  const bool purchase_orders = company.FieldByName("APInvPONumbers").AsBoolean();
  const bool descriptions = company.FieldByName("APInvDescriptions").AsBoolean();
  po_label->setVisible(purchase_orders);
  editPurchaseOrderNo->setVisible(purchase_orders);
  description_label->setVisible(descriptions);
  editDescription->setVisible(descriptions);

  setTabOrder(editVendorNo, &vendors_->List("VendorID"));
  setTabOrder(&vendors_->List("VendorID"), editInvoiceNo);
  QWidget* previous = editInvoiceNo;
  for (QWidget* next : std::vector<QWidget*>{editPurchaseOrderNo, editDescription, editInvoiceAmount, editInvoiceDate,
                                             editGLPeriod, editGLYear, editDueDate, editDiscPC}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

void APInvoiceWindow::NewInvoice(platform::TDataSet& invoice) {
  {
    ControlRecord control(Context().Database(), "APInvCtl");
    invoice.FieldByName("APInvoiceID").SetAsInteger(Detail()->UnusedKey(control, "NextInvoiceID"));
    control.Post();
  }
  invoice.FieldByName("InvoiceDate").SetAsDateTime(platform::Date());
  invoice.FieldByName("Posted").SetAsBoolean(false);
  invoice.FieldByName("DiscountTaken").SetAsBoolean(false);
  const DefaultPeriod defaults = NewDocumentPeriod(Context().Company());
  invoice.FieldByName("GLPeriod").SetAsInteger(defaults.period);
  invoice.FieldByName("GLYear").SetAsInteger(defaults.year);
}

void APInvoiceWindow::VendorChanged() {
  cairn::TCairnTable& invoice = Header();
  const platform::TField& vendor_id = invoice.FieldByName("VendorID");
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  if (vendor_id.IsNull() || !vendor.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {})) {
    for (const char* field : {"Description", "CurrencyID", "DiscPC", "DiscountAmount", "DueDate", "DiscountDate"}) {
      invoice.FieldByName(field).Clear();
    }
    return;
  }
  invoice.FieldByName("Description").SetAsString(vendor.FieldByName("DefaultInvDescription").AsString());
  platform::TField& currency = invoice.FieldByName("CurrencyID");
  if (vendor.FieldByName("CurrencyID").IsNull()) {
    currency.Clear();
  } else {
    currency.SetAsInteger(vendor.FieldByName("CurrencyID").AsInteger());
  }
  const double discount = FloatOf(vendor.FieldByName("DiscPC"));
  if (discount > 0) {
    invoice.FieldByName("DiscPC").SetAsFloat(discount);
  } else {
    invoice.FieldByName("DiscPC").Clear();
  }
  const platform::TField& date = invoice.FieldByName("InvoiceDate");
  if (date.IsNull()) return;
  const platform::DateTime day = date.AsDateTime();
  invoice.FieldByName("DueDate").SetAsDateTime(day + IntegerOf(vendor.FieldByName("DelayDays")));
  const int32_t discount_days = IntegerOf(vendor.FieldByName("DiscDays"));
  if (discount_days >= 1) {
    invoice.FieldByName("DiscountDate").SetAsDateTime(day + discount_days);
  } else {
    invoice.FieldByName("DiscountDate").Clear();
  }
}

void APInvoiceWindow::InvoiceDateChanged() {
  cairn::TCairnTable& invoice = Header();
  const platform::TField& vendor_id = invoice.FieldByName("VendorID");
  const platform::TField& date = invoice.FieldByName("InvoiceDate");
  if (vendor_id.IsNull() || date.IsNull()) return;
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  if (!vendor.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {})) return;
  const platform::DateTime day = date.AsDateTime();
  invoice.FieldByName("DueDate").SetAsDateTime(day + IntegerOf(vendor.FieldByName("DelayDays")));
  const int32_t discount_days = IntegerOf(vendor.FieldByName("DiscDays"));
  if (discount_days > 0) invoice.FieldByName("DiscountDate").SetAsDateTime(day + discount_days);
}

void APInvoiceWindow::InvoiceAmountChanged() {
  cairn::TCairnTable& invoice = Header();
  const platform::Currency amount = AmountOf(invoice.FieldByName("InvoiceAmount"));
  platform::Currency owing = AddMoney(amount, NegateMoney(AmountOf(invoice.FieldByName("PaidAmount"))));
  if (invoice.FieldByName("DiscountTaken").AsBoolean()) {
    owing = AddMoney(owing, NegateMoney(AmountOf(invoice.FieldByName("DiscountAmount"))));
  }
  invoice.FieldByName("Owing").SetAsCurrency(owing);
  if (FloatOf(invoice.FieldByName("DiscPC")) <= 0) return;
  if (amount != 0) {
    RecomputeDiscount();
  } else {
    invoice.FieldByName("DiscountAmount").Clear();
  }
}

void APInvoiceWindow::RecomputeDiscount() {
  cairn::TCairnTable& invoice = Header();
  const platform::Currency amount = AmountOf(invoice.FieldByName("InvoiceAmount"));
  const double percent = FloatOf(invoice.FieldByName("DiscPC"));
  platform::TField& discount = invoice.FieldByName("DiscountAmount");
  if (amount == 0 || percent <= 0) {
    discount.Clear();
    return;
  }
  // The discount in whole cents, halves away from zero: 2% of 123.45 is 2.47.
  const long double cents =
      RoundToInteger(static_cast<long double>(platform::CurrencyToFloat(amount)) * static_cast<long double>(percent));
  discount.SetAsCurrency(static_cast<platform::Currency>(cents) * 100);
}

void APInvoiceWindow::RecountTotal() {
  MoneySum total;
  if (platform::IsEditing(Header().State()) || !Header().IsEmpty()) {
    Detail()->ForEachStored([&total](platform::TDataSet& line) { total += AmountOf(line.FieldByName("GLAmount")); });
  }
  gl_total_ = total.Total();
}

void APInvoiceWindow::CheckLinesAndVendor() {
  if (Posted()) return;
  int lines = 0;
  MoneySum total;
  Detail()->ForEachStored([&](platform::TDataSet& line) {
    ++lines;
    total += AmountOf(line.FieldByName("GLAmount"));
  });
  gl_total_ = total.Total();
  if (lines == 0) {
    DBGrid1->setFocus();
    throw std::runtime_error("GL Amounts have not been entered");
  }
  const platform::Currency difference =
      AddMoney(AmountOf(Header().FieldByName("InvoiceAmount")), NegateMoney(gl_total_));
  if (difference != 0) {
    DBGrid1->setFocus();
    throw std::runtime_error("GL total is " + Shown(gl_total_) + "\r" + Shown(difference) + " has yet to be allocated");
  }
  vendors_->CheckStillExists("VendorID", true);
}

void APInvoiceWindow::CheckInvoiceNumber() {
  cairn::TCairnTable& invoice = Header();
  const std::vector<std::pair<platform::DBEdit*, const char*>> required{{editInvoiceNo, "InvoiceNo"},
                                                                        {editInvoiceDate, "InvoiceDate"},
                                                                        {editDueDate, "DueDate"},
                                                                        {editInvoiceAmount, "InvoiceAmount"}};
  for (const auto& [control, name] : required) {
    const platform::TField& field = invoice.FieldByName(name);
    if (field.IsNull() || field.AsString().empty()) {
      control->setFocus();
      throw std::runtime_error("Field '" + field.DisplayLabel() + "' must have a value");
    }
  }
  // Only the key is unique in the table: the vendor's own numbering is kept here.
  const int32_t own = IntegerOf(invoice.FieldByName("APInvoiceID"));
  const platform::Variant vendor(IntegerOf(invoice.FieldByName("VendorID")));
  const platform::Variant number(invoice.FieldByName("InvoiceNo").AsString());
  std::unique_ptr<cairn::TCairnTable> others = Context().NewTable("APInv");
  others->SetIndexName("VendorIDInvoiceNo");
  others->Open();
  others->SetRange({vendor, number}, {vendor, number});
  for (others->First(); !others->Eof(); others->Next()) {
    if (others->FieldByName("APInvoiceID").AsInteger() != own) {
      editInvoiceNo->setFocus();
      throw std::runtime_error("Invoice no. already exists for this vendor");
    }
  }
}

void APInvoiceWindow::ShowRecordState() {
  if (lblPosted == nullptr) return;
  cairn::TCairnTable& invoice = Header();
  const bool posted = Posted();
  const std::string number = invoice.FieldByName("InvoiceNo").AsString();
  if (invoice.State() == platform::dsInsert) {
    SetCaption(!number.empty() ? "Invoice " + number : copied_ ? "New (copied) Invoice" : "New Invoice");
  } else {
    SetCaption("Invoice " + number);
  }
  lblPosted->setVisible(posted);
  Detail()->ShowState(posted);

  const platform::TField& vendor_id = invoice.FieldByName("VendorID");
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  const bool chosen = !vendor_id.IsNull() && vendor.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {});
  txtAddress->setVisible(chosen);
  txtTerms->setVisible(chosen);
  if (chosen) {
    txtAddress->SetCaption(AddressOf(vendor));
    txtTerms->SetCaption(TermsOf(vendor));
  }
  // The percentage is offered while it can mean something: the invoice has one, or the vendor
  // gives discount days.
  const bool no_discount =
      chosen && FloatOf(invoice.FieldByName("DiscPC")) == 0 && IntegerOf(vendor.FieldByName("DiscDays")) == 0;
  editDiscPC->setEnabled(!no_discount);
}

void APInvoiceWindow::CopyInvoice(int32_t invoice_id) {
  std::unique_ptr<cairn::TCairnTable> source = Context().NewTable("APInv");
  source->Open();
  if (!source->Locate("APInvoiceID", platform::Variant(invoice_id), {})) {
    throw std::runtime_error("The invoice no longer exists");
  }
  struct CopiedLine {
    int32_t seq;
    platform::Variant account;
    platform::Currency amount;
  };
  std::vector<CopiedLine> copied_lines;
  {
    std::unique_ptr<cairn::TCairnTable> stored = Context().NewTable("APInvDet");
    stored->Open();
    stored->SetRange({platform::Variant(invoice_id)}, {platform::Variant(invoice_id)});
    for (stored->First(); !stored->Eof(); stored->Next()) {
      const platform::TField& account = stored->FieldByName("GLAccountID");
      copied_lines.push_back({IntegerOf(stored->FieldByName("Seq")),
                              account.IsNull() ? platform::Variant::Null() : platform::Variant(account.AsInteger()),
                              AmountOf(stored->FieldByName("GLAmount"))});
    }
  }
  cairn::TCairnTable& invoice = Header();
  cairn::TCairnTable& lines = *Lines();
  lines.DisableControls();
  copying_ = true;
  copied_ = true;
  try {
    Insert();
    // The vendor first: its defaults come with it, the copied values go over them.
    const platform::TField& vendor = source->FieldByName("VendorID");
    if (!vendor.IsNull()) invoice.FieldByName("VendorID").SetAsInteger(vendor.AsInteger());
    invoice.FieldByName("Description").SetAsString(source->FieldByName("Description").AsString());
    invoice.FieldByName("InvoiceAmount").SetAsCurrency(AmountOf(source->FieldByName("InvoiceAmount")));
    if (source->FieldByName("DiscPC").IsNull()) {
      invoice.FieldByName("DiscPC").Clear();
    } else {
      invoice.FieldByName("DiscPC").SetAsFloat(source->FieldByName("DiscPC").AsFloat());
    }
    // The first line's insert takes the (empty) copy of the new invoice's lines, so Cancel
    // deletes every line written here.
    for (const CopiedLine& line : copied_lines) {
      lines.Append();
      lines.FieldByName("Seq").SetAsInteger(line.seq);
      lines.FieldByName("GLAccountID").SetValue(line.account);
      lines.FieldByName("GLAmount").SetAsCurrency(line.amount);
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
  RecountTotal();
  ShowRecordState();
  Show();
}

void RegisterAPInvoiceWindow(WindowRegistry& windows) { windows.AddEntry<APInvoiceWindow>("frmAPInvoice"); }

}  // namespace kestal
