/*
 * Turns typed text into checked link parts or refuses it. The two link builders cut the text at
 * its first separator, hand the host to PlainHost and test the remaining characters one by one,
 * throwing LinkRefused with the whole typed text quoted at the first failure. The dial and storage
 * helpers refuse nothing and drop characters instead. No state is kept between calls, and a link's
 * target is the typed text itself, less a leading web scheme.
 */
#include "app/kit/core/outside_links.h"

#include <cctype>

namespace kestal {
namespace {

constexpr std::string_view kDialCharacters = "0123456789*#,+ ()-";
constexpr std::string_view kAddressCharacters = "._-+'!$*/=^`{|}~";
constexpr size_t kWebPageLength = 30;

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is folded, so `prefix` must be given in lower case. The cast keeps a byte
    // above 0x7F from reaching tolower as a negative value, which is undefined.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Labels of letters, digits and "-", joined by single dots; no label empty or led or ended by
// "-".
bool PlainHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  // Runs one step past the end so that the last label is closed by the same test as those before a
  // dot. In "a-.b" `label` is 2 at i = 2, host[1] is "-" and the host is refused.
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      // The zero test must come first: for a leading dot i is 0, and host[i - 1] would lie before
      // the text.
      if (label == 0 || host[i - 1] == '-' || host[i - label] == '-') return false;
      label = 0;
    } else if (Letter(host[i]) || Digit(host[i]) || host[i] == '-') {
      ++label;
    } else {
      return false;
    }
  }
  return true;
}

// A character a path, query or fragment may hold as it is: printable, no space, no quote, no
// angle bracket, no backslash and none of the characters browsers read differently.
bool PlainPathCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

std::string InQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

OutsideLink MailLink(std::string_view address) {
  // `refuse` always throws, and the steps after each call count on that: local.front() needs the
  // non-empty local part that the at == 0 test ensures.
  const auto refuse = [&] { throw LinkRefused(InQuotes(address) + " is not a valid e-mail address"); };
  const size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) refuse();
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.size() > 64 || local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    refuse();
  }
  for (char c : local) {
    if (!Letter(c) && !Digit(c) && kAddressCharacters.find(c) == std::string_view::npos) refuse();
  }
  if (!PlainHost(domain)) refuse();
  return OutsideLink{.scheme = "mailto", .target = std::string(address), .host = std::string(domain)};
}

OutsideLink WebPageLink(std::string_view page) {
  const auto refuse = [&] { throw LinkRefused(InQuotes(page) + " is not a valid web page"); };
  std::string scheme = "http";
  std::string_view rest = page;
  if (StartsWithNoCase(rest, "https://")) {
    scheme = "https";
    rest.remove_prefix(8);
  } else if (StartsWithNoCase(rest, "http://")) {
    rest.remove_prefix(7);
  }
  const size_t host_end = rest.find_first_of(":/?#");
  const std::string_view host = rest.substr(0, host_end);
  if (!PlainHost(host)) refuse();
  std::string_view after = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
  if (!after.empty() && after.front() == ':') {
    // `digits` counts the colon too: 1 means no digit followed it, more than 6 means over five
    // digits.
    size_t digits = 1;
    while (digits < after.size() && Digit(after[digits])) ++digits;
    if (digits == 1 || digits > 6) refuse();
    after.remove_prefix(digits);
    if (!after.empty() && std::string_view("/?#").find(after.front()) == std::string_view::npos) refuse();
  }
  for (char c : after) {
    if (!PlainPathCharacter(c)) refuse();
  }
  return OutsideLink{.scheme = scheme, .target = std::string(rest), .host = std::string(host)};
}

std::string DialString(std::string_view phone) {
  std::string dialed;
  for (char c : phone) {
    if (kDialCharacters.find(c) != std::string_view::npos) dialed += c;
  }
  return dialed;
}

std::string WebPageText(std::string_view typed) {
  if (StartsWithNoCase(typed, "https://")) {
    typed.remove_prefix(8);
  } else if (StartsWithNoCase(typed, "http://")) {
    typed.remove_prefix(7);
  }
  return std::string(typed.substr(0, kWebPageLength));
}

}  // namespace kestal
