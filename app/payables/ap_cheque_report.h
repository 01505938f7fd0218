// The printed cheque ("AP Cheque") as a report of documents: one cheque per page of continuous
// Letter cheque stock, its face at the top and its stub (the invoices it pays) below.
//
//   face   the cheque number at the top right; the amount line ("****" and the amount, then the
//          currency's name) at the upper left; the cheque's date and amount side by side at the
//          right; the payee at the left: the vendor's name, first address line, and the printed
//          lines under it (without a second address line the city and country lines move up).
//   stub   one line per application of the cheque in its order: the invoice's number, its date and
//          the payment.
//   VOID   a stub that runs over its page goes on on the next form, whose face prints VOID in the
//          same place and size as a cheque face: "********** VOID **********" for the payee,
//          "***** VOID *****" for the amount line and the amount, "*** VOID ***" for the date, and
//          the number of the cheque whose stub it carries on. Each such form uses up a number of
//          the bank's stock (ap_cheque_numbers.h records it as a void cheque).
//
// Which cheques: a bank's cheques not printed yet, by vendor name then vendor number (the print
// run's order, before it numbers them); or, once a run has numbered them, the bank's cheques
// with a vendor whose numbers lie in the run's range, by number (the void cheques of its VOID
// forms have no vendor and are left out: they print as the VOID faces of their cheques).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The VOID face's texts.
inline constexpr char kVoidPayee[] = "********** VOID **********";
inline constexpr char kVoidAmount[] = "***** VOID *****";
inline constexpr char kVoidDate[] = "*** VOID ***";

// "****" + the amount as money + " " + the currency's name.
std::string ChequeAmountLine(platform::Currency amount, std::string_view currency_name);

struct APChequeSelection {
  int32_t bank_id = 0;
  // The first and last number of a run that numbered its cheques; unset: the unprinted ones.
  std::optional<std::pair<int32_t, int32_t>> numbers = {};
};

// The report of the selected cheques (see the file comment); read on `context`'s company.
ReportDefinition APChequeReport(ApplicationContext& context, const APChequeSelection& selection);

}  // namespace kestal
