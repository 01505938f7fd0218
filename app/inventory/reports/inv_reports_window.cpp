#include "app/inventory/reports/inv_reports_window.h"

#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"

namespace kestal {

namespace {

constexpr char kWarehouse[] = "Warehouse";
constexpr char kItemType[] = "ItemType";

// The rows of a table as choices by name.
ReportSelectionWindow::ReadChoices ChoicesOf(ApplicationContext& context, const char* table, const char* key,
                                             const char* name) {
  return [&context, table, key, name] {
    auto rows = OpenCompanyTable(context.Database(), table);
    std::vector<std::pair<std::string, platform::Variant>> choices;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      choices.emplace_back(rows->FieldByName(name).AsString(), platform::Variant(IntegerIn(rows->FieldByName(key))));
    }
    std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return choices;
  };
}

}  // namespace

TfrmInvReports::TfrmInvReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmInvReports", "Inventory Reports") {
  AddPeriodOption();
  AddChoiceOption(kWarehouse, "Warehouse:", ChoicesOf(context, "Warehse", "WarehouseID", "WarehouseName"));
  AddChoiceOption(kItemType, "Item Type:", ChoicesOf(context, "ItemType", "ItemTypeID", "TypeName"));
  for (const InventoryReportEntry& entry : InventoryReportEntries()) {
    std::vector<std::string> options;
    if (entry.period) options.push_back("Period");
    if (entry.warehouse) options.push_back(kWarehouse);
    if (entry.item_type) options.push_back(kItemType);
    AddOwnReport(entry.entry, options, [this, &entry]() -> std::unique_ptr<PreviewableReport> {
      return std::make_unique<TrptInventory>(Context(), entry.report, Options(entry));
    });
  }
}

InventoryReportOptions TfrmInvReports::Options(const InventoryReportEntry& entry) const {
  InventoryReportOptions options{.year = Year(), .period = Period()};
  const platform::Variant warehouse = Choice(kWarehouse);
  if (entry.warehouse && !warehouse.IsNull()) {
    options.warehouse_id = warehouse.AsInteger();
    options.warehouse_name = ChoiceText(kWarehouse);
  }
  const platform::Variant type = Choice(kItemType);
  if (entry.item_type && !type.IsNull()) {
    options.item_type_id = type.AsInteger();
    options.type_name = ChoiceText(kItemType);
  }
  return options;
}

void RegisterInventoryReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmInvReports>("frmInvReports"); }

}  // namespace kestal
