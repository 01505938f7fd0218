/*
 * Shows the company's print settings and logo in a dialog and hands the edited values on for
 * saving. The constructor fills the controls from the company record and reads the stored logo
 * into logo_; LoadLogo and ClearLogo change only that copy, mark it changed and redraw it. Save
 * gathers the controls' values and calls SaveARInvoiceSetup, which does the writing.
 */
#include "app/receivables/invoices/ar_invoice_setup.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/document_parts.h"
#include "app/kit/core/posting_rows.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt_text.h"

namespace kestal {

namespace {

// A null field becomes an empty text, so a copy count that was never set shows as a blank box.
std::string Text(const platform::TDataSet& record, const char* field) {
  const platform::TField& found = record.FieldByName(field);
  return found.IsNull() ? std::string() : found.AsString();
}

}  // namespace

ARInvoiceSetup::ARInvoiceSetup(ApplicationContext& context)
    : platform::Form(kARInvoiceSetupForm, platform::FormKind::kDialog), context_(context) {
  SetCaption("Invoice Print Setup");
  UseDialogMargins(*this);
  auto* form = new QFormLayout;
  ContentLayout()->addLayout(form);
  platform::TDataSet& company = context.Company();
  editARInvoiceMessage = new platform::Edit(this);
  editARInvoiceMessage->SetMaxLength(120);
  editARInvoiceMessage->SetText(Text(company, "ARInvoiceMessage"));
  form->addRow("Message:", editARInvoiceMessage);
  editARInvoiceCopies = new platform::Edit(this);
  editARInvoiceCopies->SetMaxLength(2);
  editARInvoiceCopies->SetText(Text(company, "ARInvoiceCopies"));
  form->addRow("Number of copies:", editARInvoiceCopies);
  chkARInvoiceAustralia = new platform::CheckBox({}, this);
  chkARInvoiceAustralia->SetChecked(BooleanIn(company.FieldByName("ARInvoiceAustralia")));
  form->addRow("Australian Tax Invoice Logic:", chkARInvoiceAustralia);
  radioARInvoiceStyle = new platform::RadioGroup("Style (future feature)", this);
  radioARInvoiceStyle->SetItems({"Classic", "Professional"});
  radioARInvoiceStyle->SetItemIndex(IntegerIn(company.FieldByName("ARInvoiceStyle")));
  radioARInvoiceStyle->setEnabled(false);
  ContentLayout()->addWidget(radioARInvoiceStyle);

  auto* group = new QGroupBox("Logo", this);
  auto* row = new QHBoxLayout(group);
  imageLogo = new platform::Label({}, group);
  imageLogo->setFixedSize(105, 105);
  imageLogo->setFrameShape(QFrame::Box);
  imageLogo->setScaledContents(true);
  row->addWidget(imageLogo);
  auto* buttons = new QVBoxLayout;
  btnLoad = new platform::Button("Load...", group);
  btnClear = new platform::Button("Clear", group);
  buttons->addWidget(btnLoad);
  buttons->addWidget(btnClear);
  buttons->addStretch();
  row->addLayout(buttons);
  row->addStretch();
  ContentLayout()->addWidget(group);
  btnLoad->OnClick = [this] {
    std::string path;
    if (platform::OpenFileDialog("Select logo", "Bitmaps (*.bmp)|*.bmp", path)) LoadLogo(path);
  };
  btnClear->OnClick = [this] { ClearLogo(); };
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { Save(); }, .ok_closes = true});

  // The stored logo goes into logo_ without setting logo_changed_, so OK after other edits leaves
  // the Logo table alone.
  logo_ = Letterhead::ReadLogo(context);
  ShowLogo();
}

void ARInvoiceSetup::LoadLogo(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot open file \"" + path + "\"");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Both refusals come before logo_ is assigned, so a file that fails leaves the shown logo and
  // the changed flag as they were.
  if (!IsBitmapPicture(bytes)) throw std::runtime_error(NotABitmap(path));
  logo_ = std::move(bytes);
  logo_changed_ = true;
  ShowLogo();
}

// An empty logo_ with the flag set reaches the save as a present but empty value, which clears the
// stored logo; an unset value would keep it.
void ARInvoiceSetup::ClearLogo() {
  logo_.clear();
  logo_changed_ = true;
  ShowLogo();
}

void ARInvoiceSetup::Save() {
  ARInvoiceSetupValues values{.message = editARInvoiceMessage->Text(), .australian = chkARInvoiceAustralia->Checked()};
  const std::string copies = editARInvoiceCopies->Text();
  if (!copies.empty()) {
    // Only digits pass, so "-1" or " 2" is refused before std::stoi sees it. A blank box skips
    // this block and leaves the count unset, which the save stores as null.
    if (copies.find_first_not_of("0123456789") != std::string::npos) {
      editARInvoiceCopies->setFocus();
      throw std::runtime_error("'" + copies + "' is not a valid integer value");
    }
    values.copies = std::stoi(copies);
  }
  if (logo_changed_) values.logo = logo_;
  SaveARInvoiceSetup(context_, values);
}

void ARInvoiceSetup::ShowLogo() {
  QPixmap picture;
  if (!logo_.empty())
    picture.loadFromData(reinterpret_cast<const uchar*>(logo_.data()), static_cast<uint>(logo_.size()));
  // Without a logo the pixmap is null, which empties the label.
  imageLogo->setPixmap(picture);
}

void RegisterARInvoiceSetup(WindowRegistry& windows) { windows.AddDialog<ARInvoiceSetup>(kARInvoiceSetupForm); }

}  // namespace kestal
