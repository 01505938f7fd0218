// Parts the receivables windows repeat: a row of controls on one line of a form, the notes page
// with its "Word Wrap" item, a phone number with its dial button, and a list's pop-up item
// enabled by the row it is shown on.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "app/kit/data_list_window.h"
#include "app/kit/entry_window.h"
#include "app/kit/report_design.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/range_controls.h"

namespace kestal {

// The controls on one line: the first stretching, the others at their size.
QWidget* ControlRow(QWidget* parent, std::initializer_list<QWidget*> controls);

// A page `caption` holding a memo of the header field `field_name` ("memoNotes"), with the pop-up
// item "Word Wrap" (ticked at first: wrapped with a vertical scroll bar; unticked: both bars).
platform::DBMemo* AddMemoPage(EntryWindow& window, platform::PageControl& pages, std::string_view caption,
                              std::string_view field_name, std::string_view memo_name);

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

// An item of the list's grid pop-up menu alone, enabled (each time the menu shows) while
// `enabled` says so of the current row.
platform::MenuItem* AddPopupItem(DataListWindow& list, std::string_view caption, std::function<void()> handler,
                                 std::function<bool()> enabled);

// Previews the report of `design` as PrintList does (over the view of the list's table `list`;
// none: the design's query), the detail text of `stretching_field` word-wrapped and the line
// growing to hold all of it.
void PrintStretching(ApplicationContext& context, ReportDesign design, const std::string& stretching_field,
                     const cairn::TCairnTable* list);

}  // namespace kestal
