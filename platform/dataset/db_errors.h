// The dataset framework's errors and their texts.
//
// EDatabaseError carries a message; the storage engine's own error class is another
// std::exception that reaches the same handlers. EAbort, the silent exception, is the operating
// layer's (platform/os/abort.h), so the engine raises it without this framework.
// Texts with "%s" take their arguments in order through FormatMessage.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os/abort.h"

namespace platform {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// Replaces each "%s" of the pattern by the next argument.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args);

// The application's handler of exceptions that must not travel on (one raised by a filter
// handler while the engine walks records): the user interface installs one that shows the
// message; without one the message goes to standard error. EAbort reaches no handler.
using ApplicationExceptionHandler = std::function<void(const std::exception&)>;
// Installs a handler (an empty one restores the default) and returns the previous one.
ApplicationExceptionHandler SetApplicationExceptionHandler(ApplicationExceptionHandler handler);
// Hands the exception being handled (inside a catch block) to the application's handler.
void HandleApplicationException();

namespace messages {

inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* kFieldValueTooLarge = "%s does not fit field '%s'";
inline constexpr const char* kFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* kFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* kFieldUnsupportedType = "Field '%s' is of an unsupported type";
inline constexpr const char* kFieldHasNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* kFieldNameMissing = "Field name missing";
inline constexpr const char* kInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* kInvalidLookupValue = "'%s' is not a valid value for field '%s'";
inline constexpr const char* kInvalidFieldSize = "Invalid field size";
inline constexpr const char* kLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* kLocateValueCount = "The key values do not match the key fields '%s'";
inline constexpr const char* kNoLocateFields = "No fields specified for locate";
inline constexpr const char* kTooManyValues = "%s values were given for a record of %s fields";
inline constexpr const char* kCircularDataLink = "Circular data links are not allowed";
inline constexpr const char* kIndexNotFound = "Index '%s' not found";
inline constexpr const char* kNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* kDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* kParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* kBlobNotSupported = "Field '%s' cannot be read or written as a BLOB by this dataset";
inline constexpr const char* kAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* kListIndexError = "List index out of bounds (%s)";
inline constexpr const char* kDuplicateString = "String list does not allow duplicates";
inline constexpr const char* kSortedListError = "Operation not allowed on sorted string list";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";

}  // namespace messages
}  // namespace platform
