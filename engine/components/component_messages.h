// The fixed texts of the components' database errors (platform::EDatabaseError). Texts with "%s"
// take their argument through platform::DatabaseErrorFmt.
#pragma once

namespace cairn::component_messages {

// Keeps the error texts in one place, grouped by the engine, sessions, databases, tables and
// fields, SQL statements and functions. Each text with a placeholder takes exactly one string, so
// a change that adds or drops a `%s` must be matched where the text is raised. Being inline, each
// constant is a single object shared by the files that include it.
inline constexpr const char* kEngineExists = "An engine component already exists";
inline constexpr const char* kEngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* kComponentsNotStarted = "The dataset components have not been started";

// The argument is the rejected name; the text for a missing name takes none, as there is nothing
// to quote.
inline constexpr const char* kSessionNameInvalid = "Session name '%s' is not valid";
inline constexpr const char* kSessionNameMissing = "Session name is missing";
inline constexpr const char* kSessionNameExists = "Session name '%s' already exists";
inline constexpr const char* kRemoteWithServerEngine = "Cannot activate a remote session with the server engine";
inline constexpr const char* kRemoteNotAvailable = "Remote sessions are not available in this program";
inline constexpr const char* kActiveAutoSession = "Cannot perform this operation on the active auto-session";
inline constexpr const char* kAutoSessionOnly = "The active auto-session can be the only active session";
inline constexpr const char* kAutoSessionExists = "This auto-session already exists";
// This text and the next serve opposite preconditions: the first refuses a call that needs an
// active session, the second a call that needs an inactive one.
inline constexpr const char* kSessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* kSessionActive = "Cannot perform this operation on an active session";

inline constexpr const char* kDatabaseNameMissing = "Database name is missing";
inline constexpr const char* kDatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr const char* kDatabaseNameExists = "Database name '%s' already exists";
// The same kind of pair for databases, closed first and then open.
inline constexpr const char* kDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* kDatabaseOpen = "Cannot perform this operation on an open database";
// Both transaction texts name the database, since one session can hold several open at once.
inline constexpr const char* kTransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* kNoTransaction = "Database '%s' has no active transaction";

inline constexpr const char* kErrorCreatingTableHandle = "Error creating table handle";
// The transfer tests compare this text word for word, so a new wording has to be made there too.
inline constexpr const char* kNotInEditMode = "Table is not in edit or insert mode";
inline constexpr const char* kFieldNotInIndex = "Field '%s' is not in the current index";
inline constexpr const char* kFieldIndexOutOfRange = "Field index out of range";
inline constexpr const char* kCannotAccessIndexField = "Cannot access index field '%s'";
inline constexpr const char* kNoIndexFields = "No fields defined for the current index";
inline constexpr const char* kTooManyLocateFields = "Too many fields for locate";
inline constexpr const char* kBlobInLocate = "Blob field '%s' not allowed in locate or lookup";

inline constexpr const char* kMissingTableName = "Missing table name";
inline constexpr const char* kOnePrimaryIndex = "Only one primary index allowed per table";

inline constexpr const char* kNoSqlStatement = "No SQL statement available";

// The argument is the function's name in all four texts of this group.
inline constexpr const char* kFunctionNotFound = "Function '%s' not found";
inline constexpr const char* kNoFunctionResultType = "No function result type for function '%s'";
inline constexpr const char* kFunctionParameterType = "Function parameter data type missing for function '%s'";
inline constexpr const char* kTooManyFunctionParameters = "Too many parameters for function '%s'";

}  // namespace cairn::component_messages
