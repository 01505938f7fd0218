/*
 * Builds the address rows of an entry window, with buttons that pass a header field's text to the
 * dialer, the mail program or the browser. The three public button functions differ only in
 * caption, hint and the action they give LinkButton, which makes the button and tags it with its
 * field name. ShowLinkButtons later finds the buttons by that tag, so no list of them is kept. It
 * has to be run again whenever the record or a linked field changes, as the buttons do not watch
 * their fields themselves.
 */
#include "app/kit/parties/address_block.h"

#include <QVariant>
#include <utility>

#include "app/kit/controls/control_row.h"
#include "app/kit/controls/desktop_links.h"

namespace kestal {
namespace {

// The field a link button acts on, kept on the button so ShowLinkButtons finds it.
constexpr char kLinkField[] = "kestalLinkField";

// A link button on the header field `field`: a click hands the field's text to `open`.
platform::SpeedButton* LinkButton(EntryWindow& window, QWidget* parent, std::string_view button_name, std::string field,
                                  std::string_view caption, std::string_view hint,
                                  std::function<void(const std::string& text)> open) {
  auto* button = new platform::SpeedButton(caption, parent);
  button->setObjectName(QString::fromStdString(std::string(button_name)));
  // Set before the click handler below moves `field` away; after the move the name would be lost
  // to the tag.
  button->setProperty(kLinkField, QString::fromStdString(field));
  button->SetHint(hint);
  // Stays off until the first ShowLinkButtons finds text in the field.
  button->setEnabled(false);
  // The text is read at the click, not when the button is made, so an edit not yet saved is what
  // gets dialed or opened. The window is held by reference and must outlive the button.
  button->OnClick = [&window, field = std::move(field), open = std::move(open)] {
    open(window.Header().FieldByName(field).AsString());
  };
  return button;
}

}  // namespace

platform::SpeedButton* DialButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string phone_field, std::function<std::string()> contact) {
  // `contact` is called at each click, so the dialer gets the name as it stands then.
  return LinkButton(window, parent, button_name, std::move(phone_field), "Dial", "Dial",
                    [&window, contact = std::move(contact)](const std::string& phone) {
                      DialPhone(window.Context(), contact(), phone);
                    });
}

platform::SpeedButton* MailButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string mail_field) {
  return LinkButton(window, parent, button_name, std::move(mail_field), "Mail", "Send E-Mail",
                    [&window](const std::string& address) { SendMail(window.Context(), address); });
}

platform::SpeedButton* WebButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                 std::string page_field) {
  return LinkButton(window, parent, button_name, std::move(page_field), "Browse", "Open Web Page",
                    [&window](const std::string& page) { OpenWebPage(window.Context(), page); });
}

void ShowLinkButtons(EntryWindow& window) {
  const bool active = window.Header().Active();
  // The search goes through nested children, so buttons on every page of the window are reached.
  for (auto* button : window.findChildren<platform::SpeedButton*>()) {
    const QVariant field = button->property(kLinkField);
    // A speed button without the tag gives an invalid QVariant and keeps its own enabled state.
    if (!field.isValid()) continue;
    // `active` comes first: with the header closed no field is looked up and the button goes off.
    button->setEnabled(active && !window.Header().FieldByName(field.toString().toStdString()).AsString().empty());
  }
}

AddressBlock AddAddressBlock(EntryWindow& window, QFormLayout* form, const AddressBlockParts& parts) {
  // The form must already be installed on its page, or there is no parent to put the boxes on.
  QWidget* page = form->parentWidget();
  AddressBlock block;
  auto box = [&](const char* field, const char* hint) {
    // Prefix and field join into the header field's name: "ShipTo" and "City" bind the box to
    // "ShipToCity", an empty prefix to plain "City".
    const std::string name = parts.prefix + field;
    platform::DBEdit* made = window.BoundEdit(page, name);
    if (hint[0] != '\0') made->SetHint(hint);
    return made;
  };
  if (!parts.name_field.empty()) {
    block.name = window.BoundEdit(page, parts.name_field);
    form->addRow("Name:", block.name);
  }
  block.line1 = box("AddressLine1", "Address line 1");
  form->addRow("Address:", block.line1);
  block.line2 = box("AddressLine2", "Address line 2");
  form->addRow("", block.line2);
  block.city = box("City", "City");
  block.state = box("StateProv", "State/Province/County");
  block.zip = box("ZipCode", "Zip code");
  // Postal codes are kept in upper case, whatever is typed.
  block.zip->OnKeyPress = [](platform::KeyEvent& key) { key.text = key.text.toUpper(); };
  form->addRow("", ControlRow(page, {block.city, block.state, block.zip}));
  block.country = box("Country", "Country");
  form->addRow("", block.country);
  if (!parts.contact_rows) return block;

  block.phone = box("Phone", "Main phone");
  // The button keeps its own copy of `dial_name`, so `parts` may be a temporary. With contact rows
  // on, `dial_name` must be set: calling an empty std::function throws.
  block.dial = DialButton(window, page, "btnPhone", parts.prefix + "Phone", parts.dial_name);
  form->addRow("Phone:", ControlRow(page, {block.phone, block.dial}));
  block.fax = box("Fax", "Main fax");
  form->addRow("Fax:", block.fax);
  block.contact = box("Contact", "Main contact");
  form->addRow("Contact:", block.contact);
  block.email = box("EMail", "Main E-Mail address");
  block.mail = MailButton(window, page, "btnEMail", parts.prefix + "EMail");
  form->addRow("E-Mail:", ControlRow(page, {block.email, block.mail}));
  block.web_page = box("WebPage", "");
  block.browse = WebButton(window, page, "btnWebPage", parts.prefix + "WebPage");
  form->addRow("Web Page:", ControlRow(page, {block.web_page, block.browse}));
  return block;
}

}  // namespace kestal
