// The texts an AR invoice shows beside its stored fields, as plain functions the invoice window,
// the print run and their tests share: the address lines under the first, the terms (worded one
// way in the window, another on paper), the tax lines, the line's applicable codes and the title.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/locale/number_text.h"

namespace kestal {

// `City`, then ", " + state when it is not blank, then five blanks + zip code when it is not.
std::string PrintedCityLine(const std::string& city, const std::string& state, const std::string& zip);
// The three lines under the first: with a second address line, it, the city line and the
// country; without one, the city line, the country and a blank.
std::array<std::string, 3> PrintedAddressLines(const std::string& line2, const std::string& city,
                                               const std::string& state, const std::string& zip,
                                               const std::string& country);
// "Terms: " then "C.O.D." alone; otherwise [discount "% " days (or "0") "   "] and "Net " + net
// days, or "Payable on Receipt" when they are 0.
std::string PrintedTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days);
// The entry window's wording of the same: "Net " + net days also when they are 0.
std::string EntryTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days);
// "<description> @ <rate>%" for a rate above 0, else the description alone.
std::string TaxDescriptionRate(const std::string& description, double rate);
// The line's codes, in their order, that are one of the invoice's two tax codes.
std::string ApplicableTaxCodes(const std::string& line_codes, const std::string& tax1_code,
                               const std::string& tax2_code);
// The title: with the Australian rule, "Tax Invoice" for a customer with a tax number, else
// "Invoice", whatever the sign; otherwise "Invoice", or "Credit Note" for a negative amount.
std::string InvoiceTitle(bool australian, bool customer_has_tax_no, platform::Currency amount);

}  // namespace kestal
