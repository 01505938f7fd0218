// The company's invoice print settings as the setup writes them: the message under every invoice,
// the print dialog's copies, the Australian title rule, and the logo in the one row of `Logo`.
// Printing reads them back through ARInvoicePrintSettings (ar_invoice_report.h).
//
// What must stay true: the Logo table never holds bytes that are no BMP picture (no document could
// print them), and the settings and the logo are written together, wholly or not at all.
#pragma once

#include <optional>
#include <string>

#include "app/kit/core/application_context.h"

namespace kestal {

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

}  // namespace kestal
