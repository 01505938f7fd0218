// A sample window with each kind of control, drawn offscreen into "ui_sample_form.png" in the
// build folder for a reviewer to look at.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QMenuBar>
#include <QSet>
#include <QStyle>

#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/menus.h"
#include "platform/ui/range_controls.h"
#include "platform/ui/ui_test_support.h"

namespace platform {
namespace {

using ui_testing::VectorDataSet;

// Builds one form by hand, fills it from two in-memory datasets, grabs it as an image and checks
// that the picture was written and is not blank. The controls need their sample values before the
// grab, so the checks come last.
TEST(ScreenshotTest, ASampleFormWithEachControlIsDrawnOffscreen) {
  Application::Instance().SetTitle("KESTAL ERP");
  auto accounts = ui_testing::MakeAccounts();
  TDataSource accounts_source;
  accounts_source.SetDataSet(accounts.get());
  // A single record in the order of the field list. Its Terms of 2 and GLAccountID of 2 decide
  // what the radio group and the account box below show.
  auto invoice = testing_support::MakeDataSet({{"InvoiceNo", ftString, 10},
                                               {"InvoiceDate", ftDate},
                                               {"Amount", ftFloat},
                                               {"Posted", ftBoolean},
                                               {"Terms", ftSmallint},
                                               {"GLAccountID", ftInteger},
                                               {"Notes", ftMemo}},
                                              {{"10023", Variant::FromDateTime(EncodeDate(2024, 3, 5)), 1234.5, true, 2,
                                                2, "Delivered to the loading dock.\r\nCall before noon."}});
  // The cast reaches SetDisplayFormat, which belongs to the field's own type; it must match the
  // type declared above, as static_cast does not check it.
  static_cast<TDateTimeField&>(invoice->FieldByName("InvoiceDate")).SetDisplayFormat("dd mmm yy");
  static_cast<TFloatField&>(invoice->FieldByName("Amount")).SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  invoice->FieldByName("Amount").SetAlignment(taRightJustify);
  TDataSource invoice_source;
  invoice_source.SetDataSet(invoice.get());

  // The application creates the form, so the test holds a reference and does not delete it;
  // FreeAllForms at the end does.
  Form& form = Application::Instance().CreateForm<Form>("frmSample", FormKind::kEntry);
  form.SetCaption("Sample Form");
  QMenu* file = AddSubmenu(*form.MenuBar(), "&File");
  AddMenuItem(*file, "&Print...");
  AddMenuItem(*file, "-");
  AddMenuItem(*file, "E&xit");
  QMenu* records = AddSubmenu(*form.MenuBar(), "&Records");
  AddMenuItem(*records, "&Find...", nullptr, "Ctrl+F");
  AddSubmenu(*form.MenuBar(), "&View");

  // The widgets made with new below get a parent or join a layout, so Qt deletes them along with
  // the form.
  auto* body = new QWidget(&form);
  auto* grid = new QGridLayout(body);
  form.ContentLayout()->addWidget(body);

  // Left column: the record's header in data-aware controls.
  auto* header = new QGroupBox("Invoice", body);
  auto* fields = new QGridLayout(header);
  // Puts the label in column 0 and the control in column 1. SetFocusControl ties them together, so
  // the letter after "&" in the caption leads to the control, as Alt+D does for the date.
  auto add_row = [&](int row, const char* caption, QWidget* control) {
    auto* label = new Label(caption, header);
    label->SetFocusControl(control);
    fields->addWidget(label, row, 0);
    fields->addWidget(control, row, 1);
  };
  // Takes a control of any type with these two setters and returns the same pointer with its type
  // kept, so the result can go straight into add_row or take further calls, as the lookup box
  // does.
  auto bind = [&](auto* control, const char* field) {
    control->SetDataSource(&invoice_source);
    control->SetDataField(field);
    return control;
  };
  add_row(0, "Invoice &no.:", bind(new DBEdit(header), "InvoiceNo"));
  add_row(1, "&Date:", bind(new DBEdit(header), "InvoiceDate"));
  add_row(2, "&Amount:", bind(new DBEdit(header), "Amount"));
  // Works with two sources: the value comes from the invoice's GLAccountID, while the list comes
  // from the accounts, matched on their own GLAccountID.
  auto* account = bind(new DBLookupComboBox(header), "GLAccountID");
  account->SetListSource(&accounts_source);
  account->SetKeyField("GLAccountID");
  account->SetListField("AccountName;GLAccount");
  add_row(3, "A&ccount:", account);
  // A second control on InvoiceNo, so the picture shows the same value both editable and
  // read-only.
  auto* read_only = bind(new DBEdit(header), "InvoiceNo");
  read_only->SetReadOnly(true);
  add_row(4, "Read-only:", read_only);
  add_row(5, "Shown as text:", bind(new DBText(header), "Amount"));
  fields->addWidget(bind(new DBCheckBox("Posted", header), "Posted"), 6, 1);
  auto* terms = bind(new DBRadioGroup("Terms", header), "Terms");
  // Items and values pair up by position: the record's Terms of 2 matches the value "2", the
  // second one, so "Net 30" is chosen.
  terms->SetItems({"Cash", "Net 30", "Net 60"});
  terms->SetValues({"1", "2", "3"});
  terms->SetColumns(3);
  fields->addWidget(terms, 7, 0, 1, 2);
  grid->addWidget(header, 0, 0);

  // Middle column: plain controls.
  auto* plain = new QGroupBox("Filter", body);
  auto* plain_layout = new QGridLayout(plain);
  auto* period = new Edit(plain);
  period->SetEditMask("!99/9999;1;_");
  period->SetText("3/2024");
  plain_layout->addWidget(new Label("Period:", plain), 0, 0);
  plain_layout->addWidget(period, 0, 1);
  auto* source = new ComboBox(plain);
  source->SetItems({"AP Invoices", "AP Cheques", "AR Invoices", "AR Payments", "GL JVs"});
  // Counted from 0, so 4 picks the last item, "GL JVs".
  source->SetItemIndex(4);
  plain_layout->addWidget(new Label("Source:", plain), 1, 0);
  plain_layout->addWidget(source, 1, 1);
  auto* year = new UpDownEdit(plain);
  year->SetRange(0, 2050);
  // SetText changes the text alone, and the position stays at 0. The text must come after anything
  // that sets the position, which would write a number over "<All>".
  year->SetText("<All>");
  plain_layout->addWidget(new Label("Year:", plain), 2, 0);
  plain_layout->addWidget(year, 2, 1);
  auto* zoom = new SpinEdit(plain);
  // The range has to be set before the value: a QSpinBox starts with 0 to 99 and would cut 100
  // down to 99.
  zoom->setRange(20, 200);
  zoom->setSingleStep(10);
  zoom->SetValue(100);
  plain_layout->addWidget(new Label("Zoom:", plain), 3, 0);
  plain_layout->addWidget(zoom, 3, 1);
  auto* posted = new RadioGroup("Posted", plain);
  posted->SetItems({"Yes", "No", "All"});
  posted->SetColumns(3);
  // Index 2 is the third choice, "All".
  posted->SetItemIndex(2);
  plain_layout->addWidget(posted, 4, 0, 1, 2);
  plain_layout->addWidget(new CheckBox("Variances only", plain), 5, 0, 1, 2);
  auto* companies = new ListBox(plain);
  companies->SetSorted(true);
  companies->SetItems({"Sample Data", "Acme Ltd", "Beta Co"});
  companies->SetItemIndex(0);
  companies->setMaximumHeight(60);
  plain_layout->addWidget(companies, 6, 0, 1, 2);
  grid->addWidget(plain, 0, 1);

  // Right column: calendar, pages with a memo, a picture, a track bar.
  auto* calendar = new MonthCalendar(body);
  calendar->SetDate(EncodeDate(2024, 3, 5));
  grid->addWidget(calendar, 0, 2);

  auto* lines = new DBGrid(body);
  lines->SetDataSource(&accounts_source);
  // The columns are filled in first and handed over together. GLAccount gets an ellipsis button
  // but no title or width here, so those members keep their defaults.
  std::vector<GridColumn> columns(3);
  columns[0].field_name = "GLAccount";
  columns[0].button = ColumnButton::kEllipsis;
  columns[1].field_name = "AccountName";
  columns[1].title = "Name";
  columns[1].width = 200;
  columns[2].field_name = "AccountType";
  columns[2].title = "Type";
  lines->SetColumns(columns);
  // Asks the grid for the height of four rows, so that the layout cannot squeeze the lines away.
  lines->setMinimumHeight(lines->HeightForRows(4));
  grid->addWidget(lines, 1, 0, 1, 2);

  auto* pages = new PageControl(body);
  QWidget* notes = pages->AddPage("Notes");
  // This page stays empty; it is there to show a second tab beside the notes.
  pages->AddPage("General");
  auto* memo = bind(new DBMemo(notes), "Notes");
  (new QVBoxLayout(notes))->addWidget(memo);
  pages->setMaximumHeight(120);
  grid->addWidget(pages, 1, 2);

  auto* bottom = new QHBoxLayout;
  auto* picture = new Image(body);
  picture->SetPicture(form.style()->standardPixmap(QStyle::SP_MessageBoxInformation));
  bottom->addWidget(picture);
  auto* budget = new TrackBar(body);
  // As with the zoom box, the range comes first: a slider starts with a maximum of 99, which would
  // cut off 6500.
  budget->setRange(0, 10000);
  budget->SetPosition(6500);
  bottom->addWidget(budget);
  auto* ok = new Button("&OK", body);
  ok->SetDefaultButton(true);
  ok->SetHint("Save");
  bottom->addWidget(ok);
  bottom->addWidget(new Button("&Cancel", body));
  bottom->addWidget(new SpeedButton("...", body));
  grid->addLayout(bottom, 2, 0, 1, 3);

  auto* status = new StatusBar(&form);
  // AddPanel answers the new panel's index, which is used at once. The first panel is 240 pixels
  // wide; the next one asks for 0 and so takes the remaining width.
  status->SetPanelText(status->AddPanel(240), "Posting JV 1043");
  ProgressBar& progress = status->PanelProgressBar(status->AddPanel(0));
  // The bar starts with a maximum of 100, so 6 has to be measured against the new maximum of 10 to
  // show as 60 per cent.
  progress.SetMax(10);
  progress.SetPosition(6);
  form.ContentLayout()->addWidget(status);

  form.resize(980, 620);
  ui_testing::ShowActive(form);
  // Lets the pending layout and paint events run, so that the grab sees the controls in their
  // final places.
  QApplication::processEvents();

  QImage image = form.grab().toImage();
  const char* file_name = "ui_sample_form.png";
  // The name is relative, so the picture lands in the current folder. ASSERT ends the test here if
  // saving fails, since the size check needs the file.
  ASSERT_TRUE(image.save(file_name));
  QFileInfo written(file_name);
  EXPECT_GT(written.size(), 10000);
  // As large as the screen lets it be: the window shows whole on it.
  EXPECT_EQ(image.size(), form.size());
  EXPECT_TRUE(Application::WorkArea().contains(form.frameGeometry()));
  // Counts distinct colours in every third pixel of every third row. At 980 by 620 that is 327
  // times 207, or 67689 samples, enough to tell a drawn form from a blank one at a fraction of the
  // work.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20) << "a blank window has one or two colours";

  source->SetItemIndex(-1);  // nothing left pointing at the datasets when they go
  // The controls refer to data sources that are local to this test, so the forms are freed before
  // those locals are destroyed at the closing brace.
  Application::Instance().FreeAllForms();
  Application::ProcessMessages();
}

}  // namespace
}  // namespace platform
