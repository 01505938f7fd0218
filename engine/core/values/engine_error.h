// The engine's exception, its error context, the message table and the raise path.
//
// A failure of the engine is a numbered code (engine_error_codes.h) plus a context of
// names: server, user, database, table, field, index, a further message, procedure,
// event, and the line and column of a parser error. The engine's error part keeps the
// context of the last raise under its error section; the exception carries its own copy, so two
// threads that raise at the same time each see their own values.
//
// A system error number (or socket error) noticed by the file layer or the remote link
// waits as a "pending" value until the next raise takes it into the context. Pending
// values belong to the thread that set them, so one thread's failure never shows up in
// another thread's exception.
//
// Error convention of the values layer: codecs and conversions raise an exception with a message
// (ConvertError, ECompressionError, std::invalid_argument) or answer false from their Try forms;
// they raise no engine error themselves. The layers above turn those failures into engine
// errors where a code applies, through RaiseEngineError or the engine's error part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/core/values/engine_error_codes.h"

namespace cairn {

// Context texts are cut to this many characters when a raise stores them.
constexpr size_t kErrorContextTextMax = 255;
// A formatted message is handed out cut to this many characters.
constexpr size_t kErrorMessageMax = 254;

struct ErrorContext {
  uint16_t Code = 0;
  int32_t OSError = 0;      // system error number kept by the last MapLastOSError, else 0
  int32_t SocketError = 0;  // socket error kept by the remote link before a failure, else 0
  std::string Server;
  std::string User;
  std::string Database;
  std::string Table;  // table name, or the file name for file errors
  std::string Field;
  std::string Index;
  std::string Message;  // parser, import and stream messages, text of a remote error
  std::string Procedure;
  std::string Event;
  int32_t Line = 0;
  int32_t Column = 0;

  // Code, OSError, SocketError, Line, Column := 0; every text empty.
  void Clear();
  bool operator==(const ErrorContext&) const = default;
};

// The names of a raise, filled by designated fields in this order:
//   RaiseError(CAIRN_READLOCK, {.database = name, .table = table});
struct ErrorFields {
  std::string_view server = {};
  std::string_view user = {};
  std::string_view database = {};
  std::string_view table = {};  // table name, or the file name for file errors
  std::string_view field = {};
  std::string_view index = {};
  std::string_view message = {};
  std::string_view procedure = {};
  std::string_view event = {};
  int32_t line = 0;
  int32_t column = 0;
};

// Builds the context of a raise: the given values with every text cut to 255 characters,
// plus this thread's pending OS and socket errors, which are reset to 0.
ErrorContext MakeErrorContext(uint16_t code, const ErrorFields& fields = {});

// The message of the code with its placeholders filled from the context, in the order the
// message table names; "%u" values print as unsigned 32-bit decimals. At most 254
// characters. A code without a message gives "An unknown error occurred".
std::string GetErrorMessage(uint16_t code, const ErrorContext& context);

// The CAIRN_ name of the code, or an empty text for codes without one.
std::string_view ErrorConstantName(uint16_t code);

// True when the code has a message of its own.
bool IsKnownErrorCode(uint16_t code);

class ECairnEngineError : public std::exception {
 public:
  // Copies the context (its Code becomes `code`) and formats
  // "Cairn Engine Error # <code> <message of the code>"; a refusal of rights (11288) adds the table
  // and the rights missing its context names, "(the table 'T', missing right: insert)".
  ECairnEngineError(uint16_t code, const ErrorContext& context);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

  uint16_t Code() const { return context_.Code; }
  const ErrorContext& Context() const { return context_; }
  int32_t OSError() const { return context_.OSError; }
  int32_t SocketError() const { return context_.SocketError; }
  const std::string& Server() const { return context_.Server; }
  const std::string& User() const { return context_.User; }
  const std::string& Database() const { return context_.Database; }
  const std::string& Table() const { return context_.Table; }
  const std::string& Field() const { return context_.Field; }
  const std::string& Index() const { return context_.Index; }
  const std::string& ErrorMessage() const { return context_.Message; }
  const std::string& Procedure() const { return context_.Procedure; }
  const std::string& Event() const { return context_.Event; }
  int32_t Line() const { return context_.Line; }
  int32_t Column() const { return context_.Column; }

 protected:
  // An error that says more than its code's message: the text stands as given, for what() and
  // Message() alike, and for copies of the error.
  ECairnEngineError(uint16_t code, const ErrorContext& context, std::string message);

 private:
  ErrorContext context_;
  std::string message_;
};

// Raises ECairnEngineError with the code and a copy of the context. The engine's error part
// calls it after storing the context it built with MakeErrorContext under its error section.
[[noreturn]] void RaiseEngineError(uint16_t code, const ErrorContext& context);

// The code of an exception: its Code() for an engine error, else CAIRN_OSUNKNOWN.
uint16_t ErrorCodeOf(const std::exception& error);
uint16_t ErrorCodeOf(const std::exception_ptr& error);
// The message of an exception (what()), or "Unknown error" for one that is no std::exception.
std::string ErrorMessageOf(const std::exception_ptr& error);

// This thread's pending system error number and socket error. The next raise on this
// thread (MakeErrorContext) takes them into its context and resets them to 0.
void SetPendingOSError(int32_t osError);
int32_t PendingOSError();
void SetPendingSocketError(int32_t socketError);
int32_t PendingSocketError();
// Both pending values := 0.
void ClearPendingErrors();

}  // namespace cairn
