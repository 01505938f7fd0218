// TCustomConnection: the base of a component that connects to a data source on behalf of
// datasets (a database component).
//
// Connecting runs BeforeConnect, DoConnect, tells the clients (connecting = true) and runs
// AfterConnect; disconnecting runs BeforeDisconnect, tells the clients (false), then
// DoDisconnect and AfterDisconnect. Setting the state it already has does nothing. An
// exception from a step stops the rest. Clients are the datasets that use the connection;
// each registers while it needs it and unregisters before it goes away.
#pragma once

#include <functional>
#include <vector>

namespace platform {

class TDataSet;

class TCustomConnection {
 public:
  using TConnectionNotifyEvent = std::function<void(TCustomConnection&)>;
  using TConnectChangeEvent = std::function<void(TCustomConnection&, bool connecting)>;

  TCustomConnection() = default;
  TCustomConnection(const TCustomConnection&) = delete;
  TCustomConnection& operator=(const TCustomConnection&) = delete;
  virtual ~TCustomConnection() = default;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Registering a client twice keeps one entry (with the newer event).
  void RegisterClient(TDataSet& client, TConnectChangeEvent on_connect_change = {});
  void UnRegisterClient(TDataSet& client);
  int DataSetCount() const { return static_cast<int>(clients_.size()); }
  // "List index out of bounds (n)" outside 0 .. DataSetCount - 1.
  TDataSet& DataSets(int index) const;

  TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void SendConnectEvent(bool connecting);

 private:
  struct Client {
    TDataSet* dataset;
    TConnectChangeEvent on_connect_change;
  };
  std::vector<Client> clients_;
};

}  // namespace platform
