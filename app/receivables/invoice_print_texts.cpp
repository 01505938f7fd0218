/*
 * Builds the wording of an invoice from plain values, reading no table and keeping no state, so
 * the same arguments give the same text.
 */
#include "app/receivables/invoice_print_texts.h"

#include "platform/locale/number_text.h"

namespace kestal {

namespace {

// "Terms: " and the discount part; nothing more for C.O.D. (`cod` then says so).
std::string TermsStart(bool cod, double discount_percent, std::optional<int> discount_days) {
  if (cod) return "Terms: C.O.D.";
  std::string text = "Terms: ";
  // A discount without days is worded with 0 days. The three trailing spaces part it from what
  // follows: 2 and 10 give "2% 10   ", then "Net 30".
  if (discount_percent > 0) {
    text += platform::FloatToStr(discount_percent) + "% " + std::to_string(discount_days.value_or(0)) + "   ";
  }
  return text;
}

}  // namespace

std::string EntryTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days) {
  const std::string start = TermsStart(cod, discount_percent, discount_days);
  return cod ? start : start + "Net " + std::to_string(net_days);
}

std::string TaxDescriptionRate(const std::string& description, double rate) {
  return rate > 0 ? description + " @ " + platform::FloatToStr(rate) + "%" : description;
}

std::string ApplicableTaxCodes(const std::string& line_codes, const std::string& tax1_code,
                               const std::string& tax2_code) {
  std::string codes;
  for (char code : line_codes) {
    const std::string one(1, code);
    // An empty tax code equals no one-character string, so it matches nothing. A code the line
    // repeats is kept as often as it stands there.
    if (code != ' ' && (one == tax1_code || one == tax2_code)) codes += code;
  }
  return codes;
}

std::string InvoiceTitle(bool australian, bool customer_has_tax_no, platform::Currency amount) {
  if (australian) return customer_has_tax_no ? "Tax Invoice" : "Invoice";
  // An amount of 0 is still an "Invoice".
  return amount >= 0 ? "Invoice" : "Credit Note";
}

}  // namespace kestal
