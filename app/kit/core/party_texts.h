// The texts of a party (a vendor, a customer) that windows, look-ups and documents show beside
// it: its address on one line or on several, and its terms.
//
// A party keeps one address per prefix ("" for its own, "ShipTo" for where goods go):
// <prefix>AddressLine1, AddressLine2, City, StateProv, ZipCode and Country.
//   one line   the first line, then ", " and each later part that is set, cut to 100 characters
//              (", Oslo, Norway" when the first line is empty);
//   lines      each address line that is set on its own line, then city, state and zip code that
//              are set, two blanks apart, on one more;
//   city line  (printed documents) the city, then ", " and the state when set, then five blanks and
//              the zip code when set;
//   printed    (printed documents) the three lines under the first address line: the second line,
//              the city line and the country; without a second line the city line and the country
//              move up one and the third is empty;
//   terms      "Terms: " [discount "% " days "   "] "Net " days "   Delay " days, cut to 60
//              characters: the discount only when its percentage is above 0, an empty number
//              read as 0;
//   printed terms  (printed documents) "Terms: " [discount "% " days "   "] then "Net " days, or
//              "Payable on Receipt" for 0 net days, cut to 60 characters; the percentage in its
//              shortest plain form, empty discount days as 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"

namespace kestal {

struct PartyAddress {
  std::string line1, line2, city, state, zip, country;

  // The address of `party` under `prefix` (empty fields, and fields it does not have, give empty
  // parts).
  static PartyAddress Of(const platform::TDataSet& party, std::string_view prefix = {});
};

std::string OneLineAddress(const std::vector<std::string>& parts);
std::string OneLineAddress(const PartyAddress& address);
// The lines joined by "\n".
std::string AddressLines(const PartyAddress& address);
std::string CityLine(const PartyAddress& address);
std::vector<std::string> PrintedLines(const PartyAddress& address);

// The terms from the texts of the party's numbers as shown (an empty text for an empty field).
std::string TermsText(double discount_percent, std::string_view discount_percent_text, std::string_view discount_days,
                      std::string_view net_days, std::string_view delay_days);
// The same from the party's DiscPC, DiscDays, NetDays and DelayDays.
std::string TermsText(const platform::TDataSet& party);
// The printed terms: "Terms: C.O.D.", or "Terms: " [discount "% " its days "   "] ("Net " days |
// "Payable on Receipt" when the net days are 0).
std::string PrintedTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days);
// The printed terms from the party's DiscPC, DiscDays and NetDays, cut to 60 characters.
std::string PrintedTermsText(const platform::TDataSet& party);

}  // namespace kestal
