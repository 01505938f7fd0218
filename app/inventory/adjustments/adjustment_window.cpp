#include "app/inventory/adjustments/adjustment_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <stdexcept>
#include <string>

#include "app/inventory/adjustments/adjustment_fields.h"
#include "app/inventory/inventory_fields.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/detail_lines.h"
#include "platform/dataset/db_types.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

namespace {

constexpr const char* kPostedMessage =
    "Posted adjustments cannot be changed...\r\rTo undo an adjustment after posting, you must \"reverse\" it (enter "
    "it again with the opposite amount).";

}  // namespace

AdjustmentWindow::AdjustmentWindow(ApplicationContext& context)
    : EntryWindow(context, kAdjustmentForm, "Inventory Adjustment", "IAdjust", &AdjustmentFields()),
      warehouses_(AddLookupSlots(WarehouseLookups())) {
  DetailLines& lines = SetLines("IAdjDet", &AdjustmentLineFields(), "AdjustmentID", "AdjustmentID;Seq", "Seq");
  BuildHeader();
  DBGrid1 = &lines.AddGrid(ContentLayout(),
                           {{.field = "Quantity", .width = 90},
                            {.field = "ItemNo", .width = 110, .picker = kItemSearchForm, .picked_key = "ItemID"},
                            {.field = "ItemDescription", .width = 280}},
                           editAdjDescription);
  const DialogButtons buttons = AddOkCancelRow();
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  AddRequired(editAdjDate, "AdjDate");
  AddRequired(editAdjDescription, "AdjDescription");
  AddRequired(cboWarehouse, "WarehouseID");
  lines.AddRequired("ItemID", "Item no.");
  SetKey("AdjustmentID", editAdjDate, "AdjustmentID already exists");
  SetPostedField("Posted", kPostedMessage);
  UseCalendarButton(Header().FieldByName("AdjDate"), btnAdjDate);
  CheckPeriodOnSave("GLYear", "GLPeriod", editGLPeriod);
  OnSaveChecks.Add([this] {
    if (Posted()) return;
    warehouses_.CheckStillExists("WarehouseID", true);
    CheckLinesEntered();
  });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& adjustment) { NewAdjustment(adjustment); });
  HeaderEvents().BeforeInsert.Add([this](platform::TDataSet&) { next_seq_ = 1; });
  // Taken up again: new lines go on after the highest stored (the kit has refused a posted one).
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { next_seq_ = Detail()->LastLineNumber() + 1; });
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowRecordState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  lines.Events().Validate("ItemID").Add([this](platform::TField& item) { ValidateItem(item); });
  lines.OnLineChecks.Add([this] { CheckLine(); });
  OnShow.Add([this] {
    ShowRecordState();
    editAdjDescription->setFocus();
  });
}

void AdjustmentWindow::BuildHeader() {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [&](const char* field, int width) { return BoundEdit(header, field, width); };
  auto label = [&](const char* caption, int row, int column) {
    grid->addWidget(new platform::Label(caption, header), row, column);
  };
  editAdjDate = edit("AdjDate", 90);
  btnAdjDate = new platform::SpeedButton("...", header);
  editGLPeriod = edit("GLPeriod", 40);
  editGLPeriod->setMaxLength(2);
  editGLYear = edit("GLYear", 52);
  editAdjDescription = edit("AdjDescription", 0);
  QWidget* warehouse_row = warehouses_.Add(header, "WarehouseID", "editWarehouse");
  // The warehouse is chosen by its name in the list; the box would only repeat it.
  warehouses_.Box("WarehouseID").setVisible(false);
  cboWarehouse = &warehouses_.List("WarehouseID");
  btnWarehouse = &warehouses_.Button("WarehouseID");
  lblPosted = new platform::Label("POSTED", header);
  lblPosted->setStyleSheet("color: red; font-weight: bold;");
  lblPosted->setVisible(false);

  label("Date", 0, 0);
  auto* date_row = new QHBoxLayout;
  date_row->addWidget(editAdjDate);
  date_row->addWidget(btnAdjDate);
  date_row->addStretch();
  grid->addLayout(date_row, 0, 1);
  label("Period", 0, 2);
  auto* period_row = new QHBoxLayout;
  period_row->addWidget(editGLPeriod);
  period_row->addWidget(new platform::Label("/", header));
  period_row->addWidget(editGLYear);
  grid->addLayout(period_row, 0, 3);
  grid->addWidget(lblPosted, 0, 4);
  label("Description", 1, 0);
  grid->addWidget(editAdjDescription, 1, 1, 1, 4);
  label("Warehouse", 2, 0);
  grid->addWidget(warehouse_row, 2, 1, 1, 2);
  ContentLayout()->addWidget(header);
}

void AdjustmentWindow::NewAdjustment(platform::TDataSet& adjustment) {
  {
    ControlRecord control(Context().Database(), "ItemCtl");
    adjustment.FieldByName("AdjustmentID").SetAsInteger(Detail()->UnusedKey(control, "NextInvAdjustmentID"));
    control.Post();
  }
  adjustment.FieldByName("AdjDate").SetAsDateTime(platform::Date());
  adjustment.FieldByName("Posted").SetAsBoolean(false);
  const DefaultPeriod defaults = NewDocumentPeriod(Context().Company());
  adjustment.FieldByName("GLPeriod").SetAsInteger(defaults.period);
  adjustment.FieldByName("GLYear").SetAsInteger(defaults.year);
}

void AdjustmentWindow::ValidateItem(platform::TField& item) {
  if (item.IsNull() || item.AsInteger() == 0) return;
  cairn::TCairnTable& items = Read().Get("Item");
  const bool from_description = DBGrid1 != nullptr && DBGrid1->SelectedIndex() == kDescriptionColumn;
  if (!items.Locate("ItemID", platform::Variant(item.AsInteger()), {})) {
    throw std::runtime_error("Item not found...\rPress Esc or enter a different item no");
  }
  if (!items.FieldByName("Suspended").AsBoolean()) return;
  if (from_description) {
    Detail()->SelectColumn(kItemColumn);
    throw std::runtime_error("Item '" + items.FieldByName("ItemNo").AsString() + ": " +
                             items.FieldByName("ItemDescription").AsString() + "' has been suspended");
  }
  throw std::runtime_error("Item has been suspended");
}

void AdjustmentWindow::CheckLine() {
  cairn::TCairnTable& line = *Lines();
  if (!Read().Get("Item").Locate("ItemID", platform::Variant(line.FieldByName("ItemID").AsInteger()), {})) {
    Detail()->SelectColumn(kItemColumn);
    throw std::runtime_error(std::string("Item not found") + kLineUndo);
  }
  if (line.FieldByName("Seq").IsNull()) line.FieldByName("Seq").SetAsInteger(next_seq_++);
}

void AdjustmentWindow::CheckLinesEntered() {
  if (Detail()->LastLineNumber() == 0) {
    DBGrid1->setFocus();
    throw std::runtime_error("Quantities have not been entered");
  }
}

void AdjustmentWindow::ShowRecordState() {
  if (lblPosted == nullptr) return;
  cairn::TCairnTable& header = Header();
  const std::string description = header.FieldByName("AdjDescription").AsString();
  SetCaption(header.State() == platform::dsInsert && description.empty() ? "New Inventory Adjustment" : description);
  lblPosted->setVisible(Posted());
  Detail()->ShowState(Posted());
}

void RegisterAdjustmentWindow(WindowRegistry& windows) { windows.AddEntry<AdjustmentWindow>(kAdjustmentForm); }

}  // namespace kestal
