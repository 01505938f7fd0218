/*
 * Builds the display and print texts of a party from the record its dataset stands on, which the
 * caller must have positioned. The overloads that take a dataset read its fields and pass plain
 * values to the functions that hold the layout, so values from elsewhere get the same wording. The
 * window terms use the fields' display texts, while the printed terms format the numbers
 * themselves.
 */
#include "app/kit/core/party_texts.h"

#include "platform/locale/number_text.h"

namespace kestal {
namespace {

// A part the record does not show (a document that looks up no country) is empty.
std::string Text(const platform::TDataSet& party, std::string_view prefix, std::string_view field) {
  const platform::TField* part = party.FindField(std::string(prefix) + std::string(field));
  return part == nullptr ? std::string() : part->AsString();
}

// A null becomes "" so that TermsText can recognise an empty number and print 0 for it.
std::string Shown(const platform::TField& field) { return field.IsNull() ? std::string() : field.DisplayText(); }

}  // namespace

PartyAddress PartyAddress::Of(const platform::TDataSet& party, std::string_view prefix) {
  // The values are matched to the members by position and all are strings, so this order must
  // follow the declaration of PartyAddress; a swapped pair would still compile.
  return {Text(party, prefix, "AddressLine1"), Text(party, prefix, "AddressLine2"), Text(party, prefix, "City"),
          Text(party, prefix, "StateProv"),    Text(party, prefix, "ZipCode"),      Text(party, prefix, "Country")};
}

std::string OneLineAddress(const std::vector<std::string>& parts) {
  // The first part is taken even when empty, and each later one brings its own ", " along.
  std::string address = parts.empty() ? std::string() : parts.front();
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!parts[i].empty()) address += ", " + parts[i];
  }
  return address.substr(0, 100);
}

std::string OneLineAddress(const PartyAddress& address) {
  return OneLineAddress(std::vector<std::string>{address.line1, address.line2, address.city, address.state, address.zip,
                                                 address.country});
}

std::string AddressLines(const PartyAddress& address) {
  std::string lines;
  // The separator is written only between two parts that are set, so an empty first line leaves no
  // blank line at the top.
  auto add = [](std::string& text, const std::string& part, const char* separator) {
    if (part.empty()) return;
    if (!text.empty()) text += separator;
    text += part;
  };
  add(lines, address.line1, "\n");
  add(lines, address.line2, "\n");
  // City, state and zip code are gathered apart first; when all three are empty, `place` is too
  // and adds no line.
  std::string place;
  for (const std::string* part : {&address.city, &address.state, &address.zip}) add(place, *part, "  ");
  add(lines, place, "\n");
  return lines;
}

std::string CityLine(const PartyAddress& address) {
  // The separators belong to the state and the zip code, so a state "ON" without a city gives ",
  // ON".
  std::string line = address.city;
  if (!address.state.empty()) line += ", " + address.state;
  if (!address.zip.empty()) line += "     " + address.zip;
  return line;
}

std::vector<std::string> PrintedLines(const PartyAddress& address) {
  // Both cases return three entries, so a caller can print them at fixed positions.
  if (address.line2.empty()) return {CityLine(address), address.country, std::string()};
  return {address.line2, CityLine(address), address.country};
}

std::string TermsText(double discount_percent, std::string_view discount_percent_text, std::string_view discount_days,
                      std::string_view net_days, std::string_view delay_days) {
  std::string terms = "Terms: ";
  // The number only decides whether the discount appears; what is printed is its text.
  if (discount_percent > 0) {
    terms +=
        std::string(discount_percent_text) + "% " + (discount_days.empty() ? "0" : std::string(discount_days)) + "   ";
  }
  terms += net_days.empty() ? std::string("Net 0") : "Net " + std::string(net_days);
  terms += delay_days.empty() ? std::string("   Delay 0") : "   Delay " + std::string(delay_days);
  return terms.substr(0, 60);
}

std::string TermsText(const platform::TDataSet& party) {
  const platform::TField& discount = party.FieldByName("DiscPC");
  return TermsText(discount.IsNull() ? 0 : discount.AsFloat(), Shown(discount), Shown(party.FieldByName("DiscDays")),
                   Shown(party.FieldByName("NetDays")), Shown(party.FieldByName("DelayDays")));
}

std::string PrintedTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days) {
  // Returns before the discount and the net days are looked at, so neither appears with C.O.D.
  if (cod) return "Terms: C.O.D.";
  std::string terms = "Terms: ";
  if (discount_percent > 0) {
    terms += platform::FloatToStr(discount_percent) + "% " + std::to_string(discount_days.value_or(0)) + "   ";
  }
  return terms + (net_days != 0 ? "Net " + std::to_string(net_days) : std::string("Payable on Receipt"));
}

// Passes false for `cod`, so a record's terms never read "C.O.D." here. The cut to 60 characters
// is also made here, not in PrintedTerms.
std::string PrintedTermsText(const platform::TDataSet& party) {
  const platform::TField& discount = party.FieldByName("DiscPC");
  const platform::TField& discount_days = party.FieldByName("DiscDays");
  const platform::TField& net_days = party.FieldByName("NetDays");
  return PrintedTerms(false, discount.IsNull() ? 0 : discount.AsFloat(),
                      discount_days.IsNull() ? std::nullopt : std::optional<int>(discount_days.AsInteger()),
                      net_days.IsNull() ? 0 : net_days.AsInteger())
      .substr(0, 60);
}

}  // namespace kestal
