/*
 * Describes the fields of the vendor items' table and works out the cost per stock unit.
 * VendorItemFields attaches CostPerStockUnit to the calculated field; that function takes the
 * row's cost and quantity, follows VendorID to the vendor and CurrencyID to the currency for the
 * rate, and leaves the arithmetic to VendorItemCost. Both public descriptions are built once, on
 * first use, and shared from then on.
 */
#include "app/payables/vendor_items/vendor_item_fields.h"

#include <optional>
#include <utility>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/money.h"
#include "app/kit/core/shared_tables.h"
#include "app/payables/vendor_items/vendor_item_rules.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

// The exchange rate of the vendor's currency; 0 (no conversion) when either is gone.
double VendorRate(const platform::TDataSet& vendor_item, ReadTables& read) {
  // The first null key or missing row ends the search with 0, and a null rate counts the same.
  const platform::TField& vendor_id = vendor_item.FieldByName("VendorID");
  if (vendor_id.IsNull()) return 0;
  cairn::TCairnTable& vendors = read.Get("Vendor");
  if (!vendors.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {})) return 0;
  const platform::TField& currency_id = vendors.FieldByName("CurrencyID");
  if (currency_id.IsNull()) return 0;
  cairn::TCairnTable& currencies = read.Get("Currency");
  if (!currencies.Locate("CurrencyID", platform::Variant(currency_id.AsInteger()), {})) return 0;
  const platform::TField& rate = currencies.FieldByName("ExchangeRate");
  return rate.IsNull() ? 0 : rate.AsFloat();
}

// Leaves `cost` unset whenever it cannot be worked out: a null quantity, a stored cost that
// overflows, or no value from VendorItemCost.
void CostPerStockUnit(platform::TDataSet& vendor_item, platform::TField& cost, ReadTables& read) {
  const platform::TField& quantity = vendor_item.FieldByName("QtyPerVItem");
  if (quantity.IsNull()) return;
  const platform::TField& vendor_cost = vendor_item.FieldByName("VCost");
  platform::Currency amount = 0;
  try {
    amount = MoneyOf(vendor_cost);
  } catch (const MoneyOverflow&) {
    return;  // a stored cost no amount holds shows no cost per unit
  }
  if (const std::optional<platform::Currency> per_unit =
          VendorItemCost(amount, VendorRate(vendor_item, read), quantity.AsFloat())) {
    cost.SetAsCurrency(*per_unit);
  }
}

}  // namespace

const FieldList& VendorItemFields() {
  static const FieldList fields = [] {
    FieldFormat preference = Labelled("Preference", "Preference");
    // The highest preference is the smallest number, 1, so it is the minimum, and the lowest
    // preference, 99, is the maximum.
    preference.min_value = kHighestPreference;
    preference.max_value = kLowestPreference;
    FieldFormat cost = Calculated("Cost", "Cost", 0, {});
    cost.type = platform::ftCurrency;
    cost.display_format = kUnitCostFormat;
    // This function is handed ReadTables because the rate lies in the Vendor and Currency tables,
    // not in the row itself.
    cost.calculate_reading = CostPerStockUnit;
    return FieldList{
        "VendItem",
        Joined({{Labelled("VItemNo", "Vendor's Item no."), Labelled("VItemDescription", "Description"),
                 UnitCostField("VCost", "Cost"), TypedDate("VCostDate", "Cost Date"), Labelled("VendorID", "Vendor"),
                 Labelled("ItemID", "Item"), Labelled("QtyPerVItem", "Quantity per Vendor's Item"),
                 std::move(preference), YesNo("Suspended", "Suspended")},
                VendorContactFields("Vendor"),
                ItemLookUpFields(),
                {std::move(cost)}})};
  }();
  return fields;
}

const LookupTable& VendorItemItems() {
  static const LookupTable items = [] {
    // A copy, so the wording set here does not reach other users of ItemLookups().
    LookupTable table = ItemLookups();
    table.what = "Item";
    table.number_what = "Item no.";
    return table;
  }();
  return items;
}

}  // namespace kestal
