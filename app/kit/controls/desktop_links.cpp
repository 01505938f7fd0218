#include "app/kit/controls/desktop_links.h"

#include <QDesktopServices>
#include <string>

namespace kestal {
namespace {

void Open(ApplicationContext& context, const OutsideLink& link) {
  const QUrl url = LinkUrl(link);
  if (!context.OpenLink(link)) QDesktopServices::openUrl(url);
}

}  // namespace

QUrl LinkUrl(const OutsideLink& link) {
  QUrl url;
  if (link.scheme == "mailto") {
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(link.target.data(), static_cast<qsizetype>(link.target.size())));
  } else if (link.scheme == "http" || link.scheme == "https") {
    url = QUrl(QString::fromStdString(link.scheme + "://" + link.target), QUrl::StrictMode);
  }
  // The URL must say what the checked parts say: its scheme, its host, nobody's name before it.
  const bool web = link.scheme != "mailto";
  if (!url.isValid() || url.scheme().toStdString() != link.scheme || !url.userInfo().isEmpty() ||
      (web && url.host().compare(QString::fromStdString(link.host), Qt::CaseInsensitive) != 0) ||
      (!web && (url.hasQuery() || url.hasFragment()))) {
    throw LinkRefused("'" + link.target + "' cannot be opened");
  }
  return url;
}

void DialPhone(ApplicationContext& context, std::string_view contact, std::string_view phone) {
  const std::string number = DialString(phone);
  if (number.find_first_of("0123456789") != std::string::npos) context.Dial(contact, number);
}

void SendMail(ApplicationContext& context, std::string_view address) { Open(context, MailLink(address)); }

void OpenWebPage(ApplicationContext& context, std::string_view page) { Open(context, WebPageLink(page)); }

}  // namespace kestal
