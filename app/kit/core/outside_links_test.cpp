/*
 * Checks the link builders and the two text helpers with tables of inputs, comparing accepted
 * links part by part and refused ones by the exact message. A rule that is loosened shows up as an
 * "accepted" failure naming the text that slipped through. The functions work on strings alone, so
 * no mail program, browser or modem takes part.
 */
#include "app/kit/core/outside_links.h"

#include <gtest/gtest.h>

#include <string>

namespace kestal {
namespace {

TEST(OutsideLinksTest, MailAddressesAreOnePlainAddressOrRefused) {
  for (const char* good : {"ap@example.com", "first.last+ap@mail.example.co.uk", "o'brien@x-y.example"}) {
    const OutsideLink link = MailLink(good);
    EXPECT_EQ(link.scheme, "mailto");
    EXPECT_EQ(link.target, good);
  }
  // The "%40" row shows that nothing is decoded: "%" is simply not among the allowed characters.
  // The rows with a misplaced hyphen or a double dot after the "@" are refused by the host check.
  for (const char* bad :
       {"", "example.com", "@example.com", "ap@", "a@b@example.com", "ap@example.com?subject=x", "ap@example.com&cc=x",
        "ap@example.com,b@example.com", "ap@example.com;b@example.com", "ap @example.com", "ap@exa mple.com",
        "ap@example.com\r\nBcc: x@y", ".ap@example.com", "a..p@example.com", "ap@-example.com", "ap@example..com",
        "ap%40x@example.com", "ap@example.com#x", "\"ap\"@example.com"}) {
    try {
      MailLink(bad);
      // ADD_FAILURE does not throw, so the remaining rows still run after a wrongly accepted one.
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const LinkRefused& refused) {
      EXPECT_EQ(refused.what(), "'" + std::string(bad) + "' is not a valid e-mail address");
    }
  }
}

TEST(OutsideLinksTest, WebPagesTakeOnlyHttpOrHttpsAndAPlainHost) {
  struct Case {
    const char* page;
    const char* scheme;
    const char* target;
    const char* host;
  } cases[] = {
      {"www.example.com", "http", "www.example.com", "www.example.com"},
      {"HTTPS://Example.com/prices?x=1#top", "https", "Example.com/prices?x=1#top", "Example.com"},
      {"http://example.com:8080/a", "http", "example.com:8080/a", "example.com"},
  };
  // Only the scheme is brought to lower case; host and path keep the case they were typed in.
  for (const Case& c : cases) {
    const OutsideLink link = WebPageLink(c.page);
    EXPECT_EQ(link.scheme, c.scheme) << c.page;
    EXPECT_EQ(link.target, c.target) << c.page;
    EXPECT_EQ(link.host, c.host) << c.page;
  }
  for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "user@example.com", "ftp://example.com",
                          "http://user:pw@example.com", "example.com/a b", "example.com/\"x", "example.com:/x",
                          "example.com:1234567", "exa_mple.com", "example.com\\x", "-example.com", "http://"}) {
    try {
      WebPageLink(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const LinkRefused& refused) {
      EXPECT_EQ(refused.what(), "'" + std::string(bad) + "' is not a valid web page");
    }
  }
}

TEST(OutsideLinksTest, PhoneNumbersKeepOnlyDialCharactersAndWebPagesAreStoredWithoutTheirScheme) {
  EXPECT_EQ(DialString("(604) 555-1234 ext. 9"), "(604) 555-1234  9");
  // Digits inside dropped text stay: the 0 of "ATH0" and the 911 of "ATDT911" join the number,
  // giving 12340911.
  EXPECT_EQ(DialString("+1 604 555 1234;ATH0\r\nATDT911"), "+1 604 555 12340911");
  EXPECT_EQ(DialString("*70,,555#"), "*70,,555#");
  EXPECT_EQ(DialString("none"), "");

  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"http://www.example.com", "www.example.com"},
      {"HTTPS://Example.com/x", "Example.com/x"},
      {"HtTp://a.b", "a.b"},
      {"ftp://a.b", "ftp://a.b"},
      {"", ""},
      {"https://www.a-very-long-vendor-name-here.com/index", "www.a-very-long-vendor-name-he"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebPageText(c.typed), c.stored) << c.typed;
}

}  // namespace
}  // namespace kestal
