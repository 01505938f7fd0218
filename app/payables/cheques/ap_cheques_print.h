// "Print AP Cheques" (form "frmAPChequesPrint"): prints a bank's unprinted cheques on the cheque
// stock and numbers them, over the kit's document print dialog.
//
// The bank list holds the banks by name, the company's currency's first bank chosen; choosing one
// counts its cheques anew. OK asks "Please enter the number of the first cheque..." (a whole
// number above 0), lays the cheques out to know the forms each takes (a stub that runs over
// takes a VOID form more), and refuses, before anything prints, a range that reaches a number
// the bank holds. Printing is one copy (more asked: "Multiple copies is not supported for
// printing cheques"); under the lock of the cheque table the run numbers the cheques in print
// order and records each VOID form as a void cheque (ap_cheque_numbers.h), then prints the
// numbered cheques on Letter paper. "Did cheque(s) print OK?": No takes the whole run back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/ap_cheque_numbers.h"
#include "platform/report/report_pages.h"
#include "platform/ui/controls.h"

namespace kestal {

class RowsLayout;

// One print run of a bank's cheques, without windows: Plan lays the unprinted cheques out and
// checks the numbers they would take; Print numbers them and answers the numbered cheques' pages;
// TakeBack undoes the numbering.
class APChequePrintRun {
 public:
  APChequePrintRun(ApplicationContext& context, int32_t bank_id);
  ~APChequePrintRun();

  // The cheques from `first_number` on, each with the forms it takes; ChequeNumberRefusal for a
  // number below 1 or a range that reaches a number the bank holds. Writes nothing.
  const ChequePrintRun& Plan(int32_t first_number);
  // Numbers the planned run and answers its pages (Letter paper).
  std::shared_ptr<const platform::ReportPages> Print();
  // Unnumbers the printed cheques and deletes the run's void cheques.
  void TakeBack();
  const NumberedRun& Numbered() const { return numbered_; }

 private:
  ApplicationContext& context_;
  ChequePrintRun run_;
  NumberedRun numbered_;
  std::unique_ptr<ReportDefinition> definition_;
  std::unique_ptr<RowsLayout> layout_;  // over `definition_`
};

// The dialog's parts made before the dialog, which refers to them.
struct APChequesPrintParts : DocumentPrinter {
  explicit APChequesPrintParts(ApplicationContext& context);
  ~APChequesPrintParts() override;

  ApplicationContext& context;
  std::unique_ptr<cairn::TCairnTable> cheques;
  std::vector<int32_t> bank_ids;  // in the bank list's order
  int32_t bank_id = 0;
  std::unique_ptr<APChequePrintRun> run;
};

class APChequesPrint : private APChequesPrintParts, public DocumentPrintDialog {
 public:
  explicit APChequesPrint(ApplicationContext& context);

  platform::ComboBox* cboBank = nullptr;
  // Chooses the bank at `index` of the list and counts its cheques.
  void ChooseBank(int index);
  int32_t BankID() const { return bank_id; }

 private:
  bool Prepare() override;
  std::shared_ptr<const platform::ReportPages> Print() override;
  void TakeBack() override;
};

// Registers "frmAPChequesPrint".
void RegisterAPChequesPrint(WindowRegistry& windows);

}  // namespace kestal
