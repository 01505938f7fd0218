// The texts an AR invoice shows beside its stored fields, as plain functions the invoice window,
// the print run and their tests share: the terms (worded one way in the window, another on paper),
// the tax lines, the line's applicable codes and the title. The address lines are the kit's
// (core/document_parts.h).
#pragma once

#include <optional>
#include <string>

#include "app/kit/core/party_texts.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The printed terms are the kit's PrintedTerms (core/party_texts.h). The entry window's wording of
// them: "Net " + net days also when they are 0.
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
