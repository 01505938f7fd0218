// "Invoice Print Setup" ("frmARInvoiceSetup"): the company's settings that invoice printing
// reads (the message under every invoice, the print dialog's copies, the Australian title rule;
// the style is shown and not changed) and the company's logo.
//
// "Load..." takes a bitmap file ("Select logo", "Bitmaps (*.bmp)|*.bmp"); its bytes must read as a
// BMP picture before they are kept, so the Logo table never holds bytes no document can print.
// "Clear" removes the logo. Nothing is written before OK, which saves the settings and the logo
// together, wholly or not at all; Cancel and closing drop every change.
#pragma once

#include <optional>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

inline constexpr char kARInvoiceSetupForm[] = "frmARInvoiceSetup";

// The settings as the dialog edits them.
struct ARInvoiceSetupValues {
  std::string message = {};
  std::optional<int> copies = {};  // empty: none set (1 copy)
  bool australian = false;
  // The logo's new bytes (empty: cleared); unset: the stored logo stays.
  std::optional<std::string> logo = {};
};

// The refusal of bytes that are no BMP picture: "'<file>' is not a bitmap picture".
std::string NotABitmap(const std::string& file);
// Whether `bytes` read as a BMP picture.
bool IsBitmapPicture(const std::string& bytes);

// Writes the settings into the company record and the logo into the one row of `Logo` (made when
// the table has none), in one transaction.
void SaveARInvoiceSetup(ApplicationContext& context, const ARInvoiceSetupValues& values);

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
