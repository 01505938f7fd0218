/*
 * Sets up the window that offers the purchase order reports. The constructor first declares the
 * option boxes, then adds the reports, each naming the options it takes and giving a function that
 * builds it. Those functions read the current choices through Options() when called, so a preview
 * reflects the boxes at that moment. Quantity available is not built here: its preview is looked
 * up by name in the window registry, and the same lookup decides at each showing whether its entry
 * is enabled.
 */
#include "app/payables/reports/po_reports_window.h"

#include <QListWidgetItem>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"

namespace kestal {

namespace {

constexpr char kQuantityAvailable[] = "Quantity Available";
// Counted from 0 in the order of the AddOwnReport calls, so adding or moving a report ahead of the
// third one must change this number.
constexpr int kQuantityAvailableEntry = 2;
// The status list holds the statuses in their order, from 1.
constexpr int kOnOrderChoice = static_cast<int>(OrderStatus::kOnOrder) - 1;

// The quantity available report, previewed by its owner when the list's Preview asks; nothing
// without an owner (its entry is disabled then).
class QuantityAvailablePreview : public PreviewableReport {
 public:
  // `preview` is borrowed, not owned, and may be null; the context and the registration it points
  // to must outlast this object.
  QuantityAvailablePreview(ApplicationContext& context, const NamedReportPreview* preview,
                           std::vector<ChosenOption> options)
      : context_(context), preview_(preview), options_(std::move(options)) {}
  void Preview() override {
    if (preview_ != nullptr) (*preview_)(context_, options_);
  }

 private:
  ApplicationContext& context_;
  const NamedReportPreview* preview_;
  std::vector<ChosenOption> options_;
};

}  // namespace

TfrmPOReports::TfrmPOReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmPOReports", "Purchase Order Reports") {
  // The OnShow handler below keeps this reference, so the option it names must live as long as the
  // window.
  auto& status = AddChoiceOption(kStatus, "Status:", NumberedChoices(OrderStatusTexts()));
  AddTableOption(kVendor, "Vendor:", "Vendor", "VendorID", {"VendorName"});
  AddTableOption(kItemType, "Item Type:", "ItemType", "ItemTypeID", {"TypeName"});
  AddTableOption(kItem, "Item:", "Item", "ItemID", {"ItemDescription"});
  AddOwnReport("Purchase Order Status", {kStatus, kVendor, kItem},
               [this] { return std::make_unique<TrptPOReport>(Context(), POReportKind::kStatus, Options()); });
  AddOwnReport("Purchase Order Detail", {kStatus, kVendor, kItem},
               [this] { return std::make_unique<TrptPOReport>(Context(), POReportKind::kDetail, Options()); });
  AddOwnReport(kQuantityAvailable, {kItemType, kItem}, [this]() -> std::unique_ptr<PreviewableReport> {
    // Looked up when the report is built rather than once in the constructor, so a report
    // registered after the window was made is still found.
    const NamedReportPreview* preview =
        Context().Windows() != nullptr ? Context().Windows()->Reports().Find(kQuantityAvailableReport) : nullptr;
    const POReportOptions options = Options();
    return std::make_unique<QuantityAvailablePreview>(
        Context(), preview,
        std::vector<ChosenOption>{{"ItemTypeID", options.item_type_id, "Type: ", options.item_type_name},
                                  {"ItemID", options.item_id, "Item: ", options.item_name}});
  });
  // Each showing: the status "On Order", and the quantity available report offered only while
  // it is registered (after the kit's own fresh start).
  OnShow.Add([this, &status] {
    status.SetItemIndex(kOnOrderChoice);
    QListWidgetItem* entry = Reports().item(kQuantityAvailableEntry);
    const Qt::ItemFlags flags = entry->flags();
    // Only the enabled bit changes; the entry's other flags are kept.
    entry->setFlags(QuantityAvailableOffered() ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled);
  });
}

bool TfrmPOReports::QuantityAvailableOffered() const {
  return Context().Windows() != nullptr && Context().Windows()->Reports().Find(kQuantityAvailableReport) != nullptr;
}

POReportOptions TfrmPOReports::Options() const {
  // One snapshot serves all three reports; quantity available uses only the item and item type
  // parts.
  return POReportOptions{.status = ChoiceKey(kStatus),
                         .vendor_id = ChoiceKey(kVendor),
                         .vendor_name = ChoiceText(kVendor),
                         .item_id = ChoiceKey(kItem),
                         .item_name = ChoiceText(kItem),
                         .item_type_id = ChoiceKey(kItemType),
                         .item_type_name = ChoiceText(kItemType)};
}

ReportDefinition POReportDefinition(ApplicationContext& context, POReportKind kind, const POReportOptions& options) {
  // Any kind but kStatus gives the detail report, so a new POReportKind needs its own branch here.
  return kind == POReportKind::kStatus ? PurchaseOrderStatusDefinition(context.Database(), options)
                                       : PurchaseOrderDetailDefinition(context.Database(), options);
}

void RegisterPOReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmPOReports>("frmPOReports"); }

}  // namespace kestal
