// The address of a party in its entry window, and the buttons that hand a record's phone number,
// mail address and web page to the programs outside (app/kit/outside_links.h).
//
// An address block, for a field prefix ("" for the party's own address, "ShipTo" for where its
// goods go), adds to a form: the name (when the block names a field for it), the first address
// line under "Address:", the second, city, state and zip code on one row (the zip code typed in
// upper case), and the country; each box hinted with what it holds. The party's own block goes on
// with the phone and its dial button, the fax, the contact, the mail address and its mail button
// and the web page and its browse button.
//
// A link button acts on a header field: dial with the name the window gives, write to the address,
// open the page. Each is enabled only while its field holds something (ShowLinkButtons, which the
// window runs as its record is shown).
#pragma once

#include <QFormLayout>
#include <functional>
#include <string>
#include <string_view>

#include "app/kit/entry/entry_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace kestal {

// A dial button ("btn<name>") that dials the header field `phone_field` for the name `contact`
// gives.
platform::SpeedButton* DialButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string phone_field, std::function<std::string()> contact);
// A mail button that opens a message to the header field `mail_field`.
platform::SpeedButton* MailButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string mail_field);
// A button that opens the header field `page_field` as a web page.
platform::SpeedButton* WebButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                 std::string page_field);
// Enables each link button of the window while its field is not empty.
void ShowLinkButtons(EntryWindow& window);

struct AddressBlockParts {
  std::string prefix = {};
  std::string name_field = {};  // the name's field ("ShipToName"); empty: no name row
  // The party's own block: the phone, fax, contact, mail and web rows, the dialer showing the name
  // `dial_name` gives.
  bool contact_rows = false;
  std::function<std::string()> dial_name = {};
};

// The controls a block made (those it did not make stay null).
struct AddressBlock {
  platform::DBEdit* name = nullptr;
  platform::DBEdit *line1 = nullptr, *line2 = nullptr, *city = nullptr, *state = nullptr, *zip = nullptr,
                   *country = nullptr;
  platform::DBEdit *phone = nullptr, *fax = nullptr, *contact = nullptr, *email = nullptr, *web_page = nullptr;
  platform::SpeedButton *dial = nullptr, *mail = nullptr, *browse = nullptr;
};

// Adds the block's rows to `form` (whose parent is the page they stand on); the boxes are named
// "edit" + field.
AddressBlock AddAddressBlock(EntryWindow& window, QFormLayout* form, const AddressBlockParts& parts);

}  // namespace kestal
