/*
 * Turns stored codes into their texts and back, and decides from what size a floating-point
 * quantity counts. The text lists stand in code order from 1, so code 2 reads as the second entry,
 * and moving an entry changes what stored rows say. For a count, RoundedVariance comes first and
 * its result goes to VarianceApplies.
 */
#include "app/inventory/inventory_codes.h"

#include <cmath>

#include "app/inventory/inventory_costs.h"
#include "app/kit/core/code_texts.h"

namespace kestal {

std::string HistoryTypeText(int trans_type) {
  static const std::vector<std::string> texts = {"Adjust", "Sale", "PO Receipt", "Mfg Receipt", "Usage"};
  return CodeText(texts, trans_type);
}

bool QuantityNonZero(double quantity) { return quantity > kQuantityTolerance || quantity < -kQuantityTolerance; }

bool StockPositive(double total) { return total > kQuantityTolerance; }

bool QuantityOpen(double remaining) { return remaining > kQuantityTolerance; }

bool CountDiffers(double physical, double system) {
  const double difference = physical - system;
  return difference >= 0.00000001 || difference <= -0.00000001;
}

double RoundedVariance(double physical, double system) {
  return static_cast<double>(RoundScaled(static_cast<long double>(physical) - system, 1000));
}

// A variance of 0.0004 satisfies CountDiffers but is 0 once rounded to three decimals, so it moves
// no stock.
bool VarianceApplies(double rounded_variance) {
  return rounded_variance > 0.000000001 || rounded_variance < -0.000000001;
}

const std::vector<std::string>& OrderStatusTexts() {
  static const std::vector<std::string> texts = {"Work Sheet", "On Order", "Completed", "Cancelled"};
  return texts;
}

std::string OrderStatusText(int status) { return CodeText(OrderStatusTexts(), status); }

const std::vector<std::string>& FreightTexts() {
  static const std::vector<std::string> texts = {"Prepaid", "Prepaid & Charge", "Collect", "Pick-up"};
  return texts;
}

std::string FreightText(int method) { return CodeText(FreightTexts(), method); }

std::string FreightDocumentText(int method) { return method == 2 ? "Prepaid/Charge" : FreightText(method); }

int FreightCode(std::string_view text) { return TextCode(FreightTexts(), text); }

// 0.125 becomes 12.5, then 12 and 0.12, while 0.375 becomes 37.5, then 38 and 0.38.
double ProposedQuantity(double quantity) {
  // nearbyint rounds in the default mode, to nearest with ties to even.
  return std::nearbyint(quantity * 100) / 100;
}

}  // namespace kestal
