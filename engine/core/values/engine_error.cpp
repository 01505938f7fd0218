// The engine's exception, message formatting and per-thread pending errors.
#include "engine/core/values/engine_error.h"

#include <string>
#include <utility>

#include "engine/core/values/engine_error_messages.h"

namespace cairn {
namespace {

constexpr std::string_view kUnknownErrorText = "An unknown error occurred";

// The last system and socket error codes, kept per thread until the next MakeErrorContext on that
// thread copies them into its context and clears them. A code set on one thread is not seen by
// another.
thread_local int32_t pending_os_error = 0;
thread_local int32_t pending_socket_error = 0;

// Cuts by bytes; a shorter text is kept whole.
std::string CutText(std::string_view text) { return std::string(text.substr(0, kErrorContextTextMax)); }

// Supplies the text for one placeholder of a message. A field value outside the listed ones gives
// an empty text.
std::string FieldText(ErrorField field, const ErrorContext& context) {
  switch (field) {
    case ErrorField::kServer:
      return context.Server;
    case ErrorField::kUser:
      return context.User;
    case ErrorField::kDatabase:
      return context.Database;
    case ErrorField::kTable:
      return context.Table;
    case ErrorField::kField:
      return context.Field;
    case ErrorField::kIndex:
      return context.Index;
    case ErrorField::kMessage:
      return context.Message;
    case ErrorField::kProcedure:
      return context.Procedure;
    case ErrorField::kEvent:
      return context.Event;
    // Numbers print as unsigned 32-bit values, so -1 shows as 4294967295.
    case ErrorField::kLine:
      return std::to_string(static_cast<uint32_t>(context.Line));
    case ErrorField::kColumn:
      return std::to_string(static_cast<uint32_t>(context.Column));
    case ErrorField::kOSError:
      return std::to_string(static_cast<uint32_t>(context.OSError));
  }
  return {};
}

// What a refusal of rights (11288) names besides its code's message, whose words name neither: the
// table and the rights missing, from its context, so that whoever shows or logs the error tells
// what was refused.
std::string RefusedRightsDetail(uint16_t code, const ErrorContext& context) {
  // For code 11288 with table Orders and a message M, the result is " (the table 'Orders', M)". If
  // one of the two is empty, the other stands alone without the comma; if both are, nothing is
  // added.
  if (code != CAIRN_REMOTENOTAUTH) return {};
  std::string detail;
  if (!context.Table.empty()) detail = "the table '" + context.Table + "'";
  if (!context.Message.empty()) detail += (detail.empty() ? "" : ", ") + context.Message;
  return detail.empty() ? detail : " (" + detail + ")";
}

}  // namespace

void ErrorContext::Clear() { *this = ErrorContext{}; }

// Builds a context from the caller's fields plus the thread's pending errors. Calling it has a
// side effect: those pending errors are used up.
ErrorContext MakeErrorContext(uint16_t code, const ErrorFields& fields) {
  ErrorContext context;
  context.Code = code;
  context.OSError = pending_os_error;
  context.SocketError = pending_socket_error;
  context.Server = CutText(fields.server);
  context.User = CutText(fields.user);
  context.Database = CutText(fields.database);
  context.Table = CutText(fields.table);
  context.Field = CutText(fields.field);
  context.Index = CutText(fields.index);
  context.Message = CutText(fields.message);
  context.Procedure = CutText(fields.procedure);
  context.Event = CutText(fields.event);
  context.Line = fields.line;
  context.Column = fields.column;
  // Must come after both codes were copied above; it keeps them from showing up again in a later,
  // unrelated error.
  ClearPendingErrors();
  return context;
}

// Fills the placeholders of the code's message by position: the first takes Fields[0], the second
// Fields[1], and so on. The letter after the percent sign does not choose the format; FieldText
// does. The result is cut to kErrorMessageMax bytes.
std::string GetErrorMessage(uint16_t code, const ErrorContext& context) {
  const ErrorMessageEntry* entry = FindErrorMessageEntry(code);
  if (entry == nullptr) return std::string(kUnknownErrorText);

  std::string text;
  text.reserve(kErrorMessageMax + 1);
  size_t next_field = 0;
  const std::string_view source = entry->Text;
  for (size_t i = 0; i < source.size(); ++i) {
    // A percent sign at the very end, or before another character, is copied as ordinary text.
    if (source[i] == '%' && i + 1 < source.size() && (source[i + 1] == 's' || source[i + 1] == 'u')) {
      // A placeholder beyond the entry's field count vanishes from the text instead of reading
      // past the fields.
      if (next_field < entry->FieldCount) text += FieldText(entry->Fields[next_field], context);
      ++next_field;
      ++i;
    } else {
      text += source[i];
    }
    // One field can overshoot the limit by many bytes at once, so the loop only stops here and the
    // exact cut follows after it.
    if (text.size() > kErrorMessageMax) break;
  }
  if (text.size() > kErrorMessageMax) text.resize(kErrorMessageMax);
  return text;
}

std::string_view ErrorConstantName(uint16_t code) {
  // The two names without a message of their own.
  if (code == CAIRN_NONE) return "CAIRN_NONE";
  if (code == CAIRN_REMOTECALLBACK) return "CAIRN_REMOTECALLBACK";
  const ErrorMessageEntry* entry = FindErrorMessageEntry(code);
  // An unknown code gives an empty view, not an error.
  return entry != nullptr ? entry->ConstantName : std::string_view{};
}

bool IsKnownErrorCode(uint16_t code) { return FindErrorMessageEntry(code) != nullptr; }

// The code argument wins over the one inside context and is stored before the text is built. The
// rights detail is appended after GetErrorMessage has cut its text, so it does not count against
// that limit.
ECairnEngineError::ECairnEngineError(uint16_t code, const ErrorContext& context) : context_(context) {
  context_.Code = code;
  message_ = "Cairn Engine Error # ";
  message_.append(std::to_string(code)).append(" ").append(GetErrorMessage(code, context_));
  message_.append(RefusedRightsDetail(code, context_));
}

// Takes a finished message as it stands: no prefix, code or rights detail is added.
ECairnEngineError::ECairnEngineError(uint16_t code, const ErrorContext& context, std::string message)
    : context_(context), message_(std::move(message)) {
  context_.Code = code;
}

void RaiseEngineError(uint16_t code, const ErrorContext& context) { throw ECairnEngineError(code, context); }

uint16_t ErrorCodeOf(const std::exception& error) {
  // The cast checks the dynamic type, so an engine error is recognised through a plain
  // std::exception reference too.
  if (const auto* engine_error = dynamic_cast<const ECairnEngineError*>(&error)) return engine_error->Code();
  return CAIRN_OSUNKNOWN;
}

uint16_t ErrorCodeOf(const std::exception_ptr& error) {
  // A null pointer must be caught first, since rethrowing it is undefined.
  if (!error) return CAIRN_OSUNKNOWN;
  try {
    // An exception_ptr gives no direct access to its object, so it is thrown again here and sorted
    // by the handlers.
    std::rethrow_exception(error);
  } catch (const ECairnEngineError& engine_error) {
    return engine_error.Code();
  } catch (...) {
    return CAIRN_OSUNKNOWN;
  }
}

// A null pointer throws nothing, and an exception not derived from std::exception is swallowed;
// both end at the fallback text.
std::string ErrorMessageOf(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Unknown error";
}

// Setting a code replaces the one before it, and 0 means none is pending.
void SetPendingOSError(int32_t osError) { pending_os_error = osError; }
int32_t PendingOSError() { return pending_os_error; }
void SetPendingSocketError(int32_t socketError) { pending_socket_error = socketError; }
int32_t PendingSocketError() { return pending_socket_error; }

void ClearPendingErrors() {
  pending_os_error = 0;
  pending_socket_error = 0;
}

}  // namespace cairn
