// Parts the receivables windows repeat: a row of controls on one line of a form, the phone, mail
// and web page buttons of a record, and a list report whose notes print whole.
#pragma once

#include <QWidget>
#include <functional>
#include <string_view>

#include "app/kit/entry_window.h"
#include "app/kit/report_design.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace kestal {

// A dial button ("btn<name>") that dials the header field `phone_field` for the name `contact`
// gives; enabled while the number is not empty (UpdateLinkButtons).
platform::SpeedButton* DialButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string phone_field, std::function<std::string()> contact);
// A mail button that opens a message to the header field `mail_field`.
platform::SpeedButton* MailButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                  std::string mail_field);
// A button that opens the header field `page_field` as a web page.
platform::SpeedButton* WebButton(EntryWindow& window, QWidget* parent, std::string_view button_name,
                                 std::string page_field);
// Enables each button made above while its field is not empty.
void UpdateLinkButtons(EntryWindow& window);

// Previews the report of `design` as PrintList does (over the view of the list's table `list`;
// none: the design's query), the detail text of `stretching_field` word-wrapped and the line
// growing to hold all of it.
void PrintStretching(ApplicationContext& context, ReportDesign design, const std::string& stretching_field,
                     const cairn::TCairnTable* list);

}  // namespace kestal
