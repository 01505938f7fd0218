#include "app/receivables/codes/window_parts.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "app/kit/outside_links.h"
#include "platform/report/report_band.h"
#include "platform/report/report_element.h"
#include "platform/ui/application.h"

namespace kestal {
namespace {

// The field a link button acts on, kept on the button so UpdateLinkButtons finds it.
constexpr char kLinkField[] = "kestalLinkField";

platform::SpeedButton* LinkButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  const std::string& field, std::string_view caption) {
  auto* button = new platform::SpeedButton(caption, parent);
  button->setObjectName(QString::fromStdString(std::string(button_name)));
  button->setProperty(kLinkField, QString::fromStdString(field));
  button->setEnabled(false);
  (void)window;
  return button;
}

}  // namespace

platform::SpeedButton* DialButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string phone_field, std::function<std::string()> contact) {
  platform::SpeedButton* button = LinkButton(window, parent, button_name, phone_field, "Dial");
  button->SetHint("Dial");
  button->OnClick = [&window, phone_field, contact = std::move(contact)] {
    DialPhone(window.Context(), contact(), window.Header().FieldByName(phone_field).AsString());
  };
  return button;
}

platform::SpeedButton* MailButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string mail_field) {
  platform::SpeedButton* button = LinkButton(window, parent, button_name, mail_field, "Mail");
  button->SetHint("Send E-Mail");
  button->OnClick = [&window, mail_field] {
    SendMail(window.Context(), window.Header().FieldByName(mail_field).AsString());
  };
  return button;
}

platform::SpeedButton* WebButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                 std::string page_field) {
  platform::SpeedButton* button = LinkButton(window, parent, button_name, page_field, "Browse");
  button->SetHint("Open Web Page");
  button->OnClick = [&window, page_field] {
    OpenWebPage(window.Context(), window.Header().FieldByName(page_field).AsString());
  };
  return button;
}

void UpdateLinkButtons(EntryWindow& window) {
  const bool active = window.Header().Active();
  for (auto* button : window.findChildren<platform::SpeedButton*>()) {
    const QVariant field = button->property(kLinkField);
    if (!field.isValid()) continue;
    button->setEnabled(active && !window.Header().FieldByName(field.toString().toStdString()).AsString().empty());
  }
}

void PrintStretching(ApplicationContext& context, ReportDesign design, const std::string& stretching_field,
                     const cairn::TCairnTable* list) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    if (list != nullptr) {
      report->TakeListView(*list);
    } else {
      report->Open();
    }
    platform::ReportBand* detail = report->Report().Band(platform::ReportBandKind::kDetail);
    for (const auto& element : detail->Elements()) {
      auto* text = dynamic_cast<platform::ReportDataText*>(element.get());
      if (text == nullptr || text->FieldName() != stretching_field) continue;
      text->SetWordWrap(true);
      text->SetStretch(true);
    }
  }
  report->Preview();
}

}  // namespace kestal
