/*
 * Builds the salesman window and list on the kit's master classes and registers them. The window
 * lays out its phone rows from a table and refuses a record without a name; the list adds phone
 * and mail commands and a report. In both, the name is joined from the first and last name fields,
 * and that joined name serves for captions, questions and dialing.
 */
#include "app/receivables/codes/salesman_windows.h"

#include <QFormLayout>
#include <stdexcept>

#include "app/kit/controls/control_row.h"
#include "app/kit/parties/address_block.h"
#include "app/kit/parties/contact_window.h"
#include "app/kit/reports/report_design.h"
#include "app/receivables/codes/code_fields.h"
#include "app/receivables/codes/window_parts.h"

namespace kestal {
namespace {

// The numbers with a dial button: field, extension field (none: ""), caption, button.
struct PhoneLine {
  const char* field;
  const char* extension;
  const char* caption;
  const char* button;
};
// The rows appear in this order. An empty string leaves a part out: the fax has no button, and
// only the business numbers have an extension. The button names are also used to find the buttons
// again in the constructor.
constexpr PhoneLine kPhoneLines[] = {
    {"BusinessPhone", "BusinessPhoneExt", "Business 1:", "btnBusinessPhone"},
    {"BusinessPhone2", "BusinessPhone2Ext", "Business 2:", "btnBusinessPhone2"},
    {"HomePhone", "", "Home:", "btnHomePhone"},
    {"Fax", "", "Fax:", ""},
    {"Cellular", "", "Cellular:", "btnCellular"},
    {"Pager", "", "Pager:", "btnPager"},
};

}  // namespace

// No single field names a salesman, so the name field is left empty and RecordName supplies the
// name.
SalesmanWindow::SalesmanWindow(ApplicationContext& context)
    : MasterWindow(context, kSalesmanForm, "Salesman", "Salesman", &SalesmanFields(), {}) {
  QFormLayout* form = AddFormPage("General");
  QWidget* general = form->parentWidget();
  const PersonNameEdits person = AddPersonName(*this, form);
  editFirstName = person.first_name;
  editLastName = person.last_name;
  editJobTitle = person.job_title;
  // Reads the name when it is called, so a button pressed after the name was changed hands on the
  // new one.
  const auto full_name = [this] { return RecordName(); };
  for (const PhoneLine& line : kPhoneLines) {
    platform::DBEdit* number = BoundEdit(general, line.field);
    // The fax is the one line without a button; its edit goes in directly, with no row of controls
    // around it.
    if (line.button[0] == '\0') {
      form->addRow(line.caption, number);
      continue;
    }
    platform::SpeedButton* dial = DialButton(*this, general, line.button, line.field, full_name);
    if (line.extension[0] == '\0') {
      form->addRow(line.caption, ControlRow(general, {number, dial}));
    } else {
      auto* ext_label = new platform::Label("Ext:", general);
      platform::DBEdit* extension = BoundEdit(general, line.extension);
      extension->setMaximumWidth(70);
      form->addRow(line.caption, ControlRow(general, {number, ext_label, extension, dial}));
    }
  }
  // The loop creates the buttons under the names in kPhoneLines. A name changed there but not here
  // would leave the member null.
  btnBusinessPhone = findChild<platform::SpeedButton*>("btnBusinessPhone");
  btnBusinessPhone2 = findChild<platform::SpeedButton*>("btnBusinessPhone2");
  btnHomePhone = findChild<platform::SpeedButton*>("btnHomePhone");
  btnCellular = findChild<platform::SpeedButton*>("btnCellular");
  btnPager = findChild<platform::SpeedButton*>("btnPager");
  platform::DBEdit* email = BoundEdit(general, "EMail");
  btnEmail = MailButton(*this, general, "btnEmail", "EMail");
  form->addRow("E-Mail:", ControlRow(general, {email, btnEmail}));
  memoNotes = AddNotesPage(*this, *pages);

  // Either name will do, so neither field can be required by itself; the check looks at the joined
  // name. "Dale" alone passes, while a job title alone does not.
  OnSaveChecks.Add([this] {
    if (RecordName().empty()) {
      // The first page is brought up before the focus is set, because the user may be on the notes
      // page, where the name field is hidden. The exception then stops the save and carries the
      // message.
      pages->SetActivePageIndex(0);
      editFirstName->setFocus();
      throw std::runtime_error("Field 'Salesman Name' must have a value");
    }
  });
  // Wide enough for a whole name and a number with its extension at 96 dpi (the kit scales it).
  // No key message: another copy's key clash is drawn again, and what remains is the engine's own
  // error.
  Finish("SalesmanID", editFirstName, "", 420);
}

// Reads the record being edited, so unsaved typing counts; the save check, the caption and the
// dial buttons all depend on that.
std::string SalesmanWindow::RecordName() const {
  return ContactFullName(Header().FieldByName("FirstName").AsString(), Header().FieldByName("LastName").AsString());
}

// Keeps the dial and mail buttons in step with the record: a button is enabled only while its
// field has a value.
void SalesmanWindow::ShowRecordState() {
  MasterWindow::ShowRecordState();
  ShowLinkButtons(*this);
}

// Rows come in the order of the "FullName" index, by last and then first name, which is why the
// last name is the first column.
SalesmenList::SalesmenList(ApplicationContext& context)
    : MasterList(context, kSalesmenForm, "Salesmen",
                 {.name = "Salesman", .fields = &SalesmanFields(), .key_field = "SalesmanID", .index = "FullName"},
                 kSalesmanForm) {
  SetColumns({Column("LastName", 150), Column("FirstName", 120), Column("JobTitle", 200),
              Column("BusinessPhone", 110, "Phone")});
  HideFind();
  RefuseWhileNamed({{"Customer", "SalesmanID", "Customer(s) exist for this salesman"}});
  // Unlike the window's buttons, these commands take the name from the calculated "FullName" field
  // of the current row.
  const PhoneAndMail links = AddPhoneAndMail("FullName", "BusinessPhone", "EMail");
  popPhone = links.phone;
  popEMail = links.mail;
  // The query sorts on last and first name run together in capitals, so "arcand", "al" sorts as
  // "ARCANDAL". It does not select FullName, which the first column prints, so calculated fields
  // are switched on for the report.
  SetReport([] {
    return ReportDesign{.title = "Salesmen",
                        .fields = &SalesmanFields(),
                        .sql =
                            "SELECT S.*, UPPER(LastName + FirstName) UpperFullName FROM Salesman S\n"
                            "ORDER BY UpperFullName",
                        .columns = {{.field = "FullName", .width = 170},
                                    {.field = "JobTitle", .width = 170},
                                    {.field = "BusinessPhone", .width = 100},
                                    {.field = "BusinessPhoneExt", .width = 68},
                                    {.field = "Notes", .width = 230}},
                        .calculated_fields = true};
  });
}

// The name used in the delete question and refusal, such as "Delete 'House Account'?" for a
// salesman with a last name only.
std::string SalesmenList::CurrentName() const {
  return ContactFullName(Table().FieldByName("FirstName").AsString(), Table().FieldByName("LastName").AsString());
}

// The notes print whole, the line growing to hold them.
void SalesmenList::PrintDesign(ReportDesign design) { PrintStretching(Context(), std::move(design), "Notes", nullptr); }

void RegisterSalesmanWindows(WindowRegistry& windows) {
  windows.AddList<SalesmenList>(kSalesmenForm);
  windows.AddEntry<SalesmanWindow>(kSalesmanForm);
}

}  // namespace kestal
