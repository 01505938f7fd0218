// "Invoice Print Setup" ("frmARInvoiceSetup"): the company's settings that invoice printing
// reads (the message under every invoice, the print dialog's copies, the Australian title rule;
// the style is shown and not changed) and the company's logo.
//
// "Load..." takes a bitmap file ("Select logo", "Bitmaps (*.bmp)|*.bmp"); its bytes must read as a
// BMP picture before they are kept, so the Logo table never holds bytes no document can print.
// "Clear" removes the logo. Nothing is written before OK, which saves the settings and the logo
// together through SaveARInvoiceSetup (ar_invoice_settings.h); Cancel and closing drop every change.
#pragma once

#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/form_names.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/invoices/ar_invoice_settings.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

class ARInvoiceSetup : public platform::Form {
  Q_OBJECT

 public:
  explicit ARInvoiceSetup(ApplicationContext& context);

  // Load's work after the file dialog: the file's bytes become the logo once they are a bitmap.
  void LoadLogo(const std::string& path);
  void ClearLogo();
  void Save();
  // The logo as the dialog holds it.
  const std::string& Logo() const { return logo_; }

  platform::Edit* editARInvoiceMessage = nullptr;
  platform::Edit* editARInvoiceCopies = nullptr;
  platform::CheckBox* chkARInvoiceAustralia = nullptr;
  platform::RadioGroup* radioARInvoiceStyle = nullptr;
  platform::Label* imageLogo = nullptr;
  platform::Button* btnLoad = nullptr;
  platform::Button* btnClear = nullptr;

 private:
  void ShowLogo();

  ApplicationContext& context_;
  std::string logo_;
  bool logo_changed_ = false;
};

// Registers the dialog under kARInvoiceSetupForm.
void RegisterARInvoiceSetup(WindowRegistry& windows);

}  // namespace kestal
