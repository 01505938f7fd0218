// Connection components.
#include "platform/dataset/connection.h"

#include <algorithm>
#include <string>

#include "platform/dataset/db_errors.h"

namespace platform {

// Clients hear of a connect only once DoConnect has returned, and of a disconnect while
// DoDisconnect has yet to run, so at both moments the connection is up.
void TCustomConnection::SetConnected(bool connected) {
  // The state comes from GetConnected, not from a field here, so a subclass's DoConnect and
  // DoDisconnect must change what GetConnected answers.
  if (connected == GetConnected()) return;
  if (connected) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::RegisterClient(TDataSet& client, TConnectChangeEvent on_connect_change) {
  for (Client& c : clients_) {
    if (c.dataset == &client) {
      // The entry keeps its place, so the DataSets indexes of the clients stay as they were.
      c.on_connect_change = std::move(on_connect_change);
      return;
    }
  }
  clients_.push_back(Client{&client, std::move(on_connect_change)});
}

void TCustomConnection::UnRegisterClient(TDataSet& client) {
  clients_.erase(
      std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.dataset == &client; }),
      clients_.end());
}

TDataSet& TCustomConnection::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount()) DatabaseErrorFmt(messages::kListIndexError, {std::to_string(index)});
  return *clients_[static_cast<size_t>(index)].dataset;
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A client may unregister itself while it hears of the change.
  std::vector<Client> clients = clients_;
  // The copy keeps the loop valid while handlers edit clients_. A client that registers during the
  // loop is not told of this change.
  for (const Client& c : clients) {
    bool registered =
        std::any_of(clients_.begin(), clients_.end(), [&](const Client& r) { return r.dataset == c.dataset; });
    if (registered && c.on_connect_change) c.on_connect_change(*this, connecting);
  }
}

}  // namespace platform
