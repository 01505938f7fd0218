// The phone, mail and web page buttons and menu items of the windows: each hands a text of the
// company's records to a program outside this one, checked first (core/outside_links.h says what
// each refuses) and never through a command line.
//
// A mail address and a web page are opened by URL with a fixed scheme ("mailto", "http" or
// "https"), built here from the checked parts: the context opens it its own way when it has one
// (ApplicationContext::OpenLink), else the desktop's program for the scheme does. A phone number
// reaches the context's dialer with its dial characters only. A refused text raises LinkRefused
// with the message the user reads; nothing is opened or dialed then.
#pragma once

#include <QUrl>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "app/kit/core/outside_links.h"

namespace kestal {

// The URL of a checked link; LinkRefused when the URL would not say what the parts say.
QUrl LinkUrl(const OutsideLink& link);

// Dials `phone` for `contact`; nothing when `phone` holds no digit.
void DialPhone(ApplicationContext& context, std::string_view contact, std::string_view phone);
// Opens a new mail message to `address`.
void SendMail(ApplicationContext& context, std::string_view address);
// Opens the web page `page` ("www.example.com", "https://example.com/prices").
void OpenWebPage(ApplicationContext& context, std::string_view page);

}  // namespace kestal
