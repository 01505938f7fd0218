// The administration port's requests after a login: users, databases and their users, procedures
// and their users, scheduled events, the server settings, the log, the main port's start and
// stop, uptime, ports and addresses, sessions, and the clocks.
//
// Every handler runs the same way: it reads its items, calls the configuration or the server
// (each under its own lock), and writes its reply items; a failure anywhere replaces the reply
// with the error's (its code and the names of its context: user, database, procedure, event).
//
// Passwords never travel back: REQUEST_GETUSER keeps its password item, always empty, and
// REQUEST_MODIFYUSER with an empty password keeps the stored one.
#pragma once

#include <cstdint>

namespace cairn {

class TBaseThread;

// Serves the code when it is an administration request, its reply begun with result 0; false
// (nothing read, nothing written) when it is none.
bool ServeAdminRequest(TBaseThread& thread, uint16_t code);

}  // namespace cairn
