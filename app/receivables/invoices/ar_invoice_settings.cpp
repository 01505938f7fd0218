/*
 * Writes the invoice print setup to the database and decides which bytes count as a usable logo.
 * New logo bytes must pass IsBitmapPicture before SaveARInvoiceSetup touches a table; the company
 * record and the logo row are then posted inside one ScopedTransaction. A failure cancels the open
 * edits, rereads the company record and passes the exception on to the caller.
 */
#include "app/receivables/invoices/ar_invoice_settings.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <memory>
#include <stdexcept>

#include "app/kit/core/scoped_transaction.h"
#include "platform/dataset/dataset_state.h"

namespace kestal {

std::string NotABitmap(const std::string& file) { return "'" + file + "' is not a bitmap picture"; }

bool IsBitmapPicture(const std::string& bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  // With content detection off, the reader keeps to the BMP format named above instead of picking
  // another by the bytes.
  reader.setDecideFormatFromContent(false);
  // Text that merely starts with "BM" still fails, because read() has to yield a picture; fewer
  // than two bytes end the test before it.
  return bytes.size() >= 2 && bytes.compare(0, 2, "BM") == 0 && !reader.read().isNull();
}

void SaveARInvoiceSetup(ApplicationContext& context, const ARInvoiceSetupValues& values) {
  if (values.logo && !values.logo->empty() && !IsBitmapPicture(*values.logo))
    throw std::runtime_error(NotABitmap("Logo"));
  platform::TDataSet& company = context.Company();
  std::unique_ptr<cairn::TCairnTable> logo;
  if (values.logo) {
    logo = context.NewTable("Logo");
    logo->Open();
  }
  try {
    ScopedTransaction transaction(context.Database(), {"Company", "Logo"});
    company.Edit();
    company.FieldByName("ARInvoiceMessage").SetAsString(values.message);
    if (values.copies) {
      company.FieldByName("ARInvoiceCopies").SetAsInteger(*values.copies);
    } else {
      company.FieldByName("ARInvoiceCopies").Clear();
    }
    company.FieldByName("ARInvoiceAustralia").SetAsBoolean(values.australian);
    company.Post();
    if (logo != nullptr) {
      logo->First();
      if (logo->Eof()) {
        logo->Append();
      } else {
        logo->Edit();
      }
      if (values.logo->empty()) {
        logo->FieldByName("Logo").Clear();
      } else {
        logo->FieldByName("Logo").SetValue(platform::Variant(*values.logo));
      }
      logo->Post();
    }
    transaction.Commit();
  } catch (...) {
    // The failure may come before Edit or after Post, so only a dataset still in an edit state is
    // cancelled.
    if (platform::IsEditing(company.State())) company.Cancel();
    if (logo != nullptr && platform::IsEditing(logo->State())) logo->Cancel();
    try {
      // The record shows again what the rolled-back transaction left.
      company.Refresh();
    } catch (const std::exception&) {
      // The refusal below says what went wrong.
    }
    throw;
  }
}

}  // namespace kestal
