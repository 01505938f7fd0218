/*
 * Makes the posting dialog for the shipment poster available through the window registry.
 */
#include "app/salesorders/shipments/shipment_posting.h"

#include "app/salesorders/shipment_poster.h"

namespace kestal {

void RegisterShipmentPosting(WindowRegistry& windows) {
  RegisterPostingDialog<ShipmentPoster>(windows, kShipmentPosting);
}

}  // namespace kestal
