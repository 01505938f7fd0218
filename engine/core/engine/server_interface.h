// The database server as the engine object sees it: created by a server engine's
// start with the server settings, told to listen on its two ports, freed by the stop.
// The server itself is built elsewhere and registers a factory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cairn {

class TDataEngine;

// What a peer may make the server spend, and the waits it grants. Tests shorten the waits.
struct ServerLimits {
  uint32_t MaxMessageSize = 64u << 20;   // a request's total length; longer ones close the connection
  uint32_t MaxPayloadSize = 64u << 20;   // a request's payload after inflating
  int32_t MaxSocketsPerPort = 256;       // open connections per port; more are closed at once
  int32_t ConnectWaitMs = 10'000;        // from the accept to a connect or reconnect request
  int32_t LoginWaitMs = 300'000;         // from the accept to a login (or an accepted reconnect)
  uint32_t MaxLoginMessageSize = 4'096;  // a message before a login, whole and inflated
  int32_t MaxRefusedLogins = 5;          // refusals before a connection is closed
  // Refused logins slow down the next attempts of the same user name from the same address: the
  // first wait is RefusedLoginDelayMs, doubling with each refusal up to the cap; an attempt that
  // would wait longer than the cap is refused at once. A name and address that stay quiet for
  // RefusedLoginMemoryMs are forgotten. Refusals after the first of a burst are logged as one
  // count, at most every RefusedLoginReportMs.
  int32_t RefusedLoginDelayMs = 250;
  int32_t RefusedLoginDelayCapMs = 4'000;
  int32_t RefusedLoginMemoryMs = 900'000;
  int32_t RefusedLoginReportMs = 60'000;
  uint32_t MaxKeptReply = 1u << 20;    // a session keeps a reply this long for a resend
  uint32_t MaxSessionHandles = 4'096;  // databases, cursors, statements, BLOBs and filters a session holds
  uint32_t MaxSessionFilters = 64;     // filters a session holds over all its cursors (9482 beyond)
  int32_t SessionBusyPauseMs = 200;    // between tries at a session busy with a request
  // How long a session whose connection is gone keeps what holds other users out for a reconnect
  // (its transactions, record and table locks, exclusive opens and semaphores); past it they are
  // given back (the session itself waits on for its client).
  int32_t DetachedHoldsMs = 10'000;
  // While a session waits for its client and holds any of those (between requests, while a reply
  // goes out, and always while a request waits for the answer to a question it asked the client),
  // its link is watched for a silent peer (a pulled cable, a sleeping computer: no close ever
  // arrives): after KeepAliveIdleSeconds without a byte the system probes the peer every
  // KeepAliveIntervalSeconds, and a peer whose system has acknowledged nothing for
  // KeepAliveIdleSeconds + KeepAliveIntervalSeconds x KeepAliveProbes while something of ours waits
  // for its acknowledgement is silent: its connection ends. A peer whose system answers is alive
  // however slowly its program reads. Whole seconds, the system's unit; a session that holds
  // nothing keeps the connection timeout's patience.
  int32_t KeepAliveIdleSeconds = 3;
  int32_t KeepAliveIntervalSeconds = 1;
  int32_t KeepAliveProbes = 3;
  // How long a question a request asks its client (a filter's record, "go on?", a password, data
  // lost, a record error) waits for the answer while the client sends nothing. Past it the question
  // counts as unanswered, as when the client is gone: it and every later question of the request
  // take their defaults without being sent, the request ends and is answered with 11276, and an
  // answer that comes later is dropped without a reply.
  int32_t CallbackAnswerMs = 30'000;
  uint16_t MinConnectionTimeout = 60;  // seconds, floors of the configuration
  uint16_t MinDeadSessionInterval = 1;
};

// The server settings the engine component passes to TDataEngine::Start. The passwords keep
// their historical defaults so that existing configuration files and clients still work; the
// server warns at start while one of them holds, and an installation should set its own.
struct ServerSettings {
  std::string ServerName = "CAIRNSRV";
  std::string ServerDescription = "Cairn Database Server";
  std::string ServerMainAddress;  // empty: all addresses
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress;  // empty: all addresses
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword = "mornquistel";
  std::string ServerConfigFileName = "cairnsrv.scf";
  std::string ServerConfigPassword = "mornquistel";
  // The administrator of a server that starts without a configuration file.
  std::string ServerAdminName = "Admin";
  std::string ServerAdminPassword = "quorbix";
  // The folder inside each database's folder that holds the backups its clients make and restore
  // from; a client names a backup only by a file name in it.
  std::string ServerTransferFolder = "Transfer";
  ServerLimits Limits;
};

class DataServerInterface {
 public:
  virtual ~DataServerInterface() = default;
  // Start listening on the administration port, then on the main port.
  virtual void StartAdminServer() = 0;
  virtual void StartMainServer() = 0;
};

// Makes the server of a server engine. Registered by the server library.
using DataServerFactory =
    std::function<std::unique_ptr<DataServerInterface>(TDataEngine& engine, const ServerSettings& settings)>;

}  // namespace cairn
