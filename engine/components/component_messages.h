// The fixed texts of the components' database errors (platform::EDatabaseError). Texts with "%s"
// take their argument through platform::DatabaseErrorFmt.
#pragma once

namespace cairn::component_messages {

inline constexpr const char* kEngineExists = "An engine component already exists";
inline constexpr const char* kEngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* kComponentsNotStarted = "The dataset components have not been started";

inline constexpr const char* kSessionNameInvalid = "Session name '%s' is not valid";
inline constexpr const char* kSessionNameMissing = "Session name is missing";
inline constexpr const char* kSessionNameExists = "Session name '%s' already exists";
inline constexpr const char* kRemoteWithServerEngine = "Cannot activate a remote session with the server engine";
inline constexpr const char* kRemoteNotAvailable = "Remote sessions are not available in this program";
inline constexpr const char* kActiveAutoSession = "Cannot perform this operation on the active auto-session";
inline constexpr const char* kAutoSessionOnly = "The active auto-session can be the only active session";
inline constexpr const char* kAutoSessionExists = "This auto-session already exists";
inline constexpr const char* kSessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* kSessionActive = "Cannot perform this operation on an active session";

inline constexpr const char* kDatabaseNameMissing = "Database name is missing";
inline constexpr const char* kDatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr const char* kDatabaseNameExists = "Database name '%s' already exists";
inline constexpr const char* kDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* kDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* kTransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* kNoTransaction = "Database '%s' has no active transaction";

}  // namespace cairn::component_messages
