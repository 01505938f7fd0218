// What the program hands to programs outside it: a mail address to the mail program, a web page
// to the browser, a phone number to the dialer. The texts come from the company's records, which
// anyone may have typed, so each is checked here before it leaves, and none ever becomes part of
// a command line:
//   mail address   one plain address, local part "@" domain: letters, digits and the characters
//                  . _ - + ' ! $ * / = ^ ` { | } ~ before the "@", letters, digits, "-" and
//                  dots between labels after it. Anything else is refused, above all whitespace,
//                  control characters, "?", "&", "#" and "%" (a header or a body smuggled into
//                  the message), "," and ";" (more recipients) and a second "@";
//   web page       "http://" or "https://" (in any case) may lead, http being taken when none
//                  does; then a host of letters, digits, "-" and dots, an optional port, and a
//                  path, query or fragment of printable characters without spaces, quotes,
//                  angle brackets, backslashes or the like. No user name before the host and no
//                  other scheme ("file:", "javascript:") is ever opened;
//   phone number   only the dial characters 0-9 * # , + ( ) - and spaces are kept, so nothing
//                  typed into a phone field can reach the modem as a command of its own.
// A refused text raises LinkRefused with the message the user reads. The window layer builds the
// URL from the checked parts with a fixed scheme (app/kit/outside_links.h) and the context opens
// it (ApplicationContext::OpenLink).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestal {

class LinkRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A link checked as the file comment says, in its parts.
struct OutsideLink {
  std::string scheme;  // "mailto", "http" or "https"
  std::string target;  // mailto: the address; http(s): the host with its port, path and query
  std::string host;    // http(s): the host alone (the address's domain for mailto)
};

// The mail link of `address`; LinkRefused for a text that is no one plain address.
OutsideLink MailLink(std::string_view address);
// The web link of `page`; LinkRefused for a text that is no plain web page.
OutsideLink WebPageLink(std::string_view page);
// The dial characters of `phone`, in their order (empty when it has none).
std::string DialString(std::string_view phone);

// A web page as the records store it: a leading "http://" or "https://" (in any case) taken off,
// then at most 30 characters kept ("" stays "", which the caller stores as null).
std::string WebPageText(std::string_view typed);

}  // namespace kestal
