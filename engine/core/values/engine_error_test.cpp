/*
 * Checks numbered errors from three sides: the text a code formats to, the exception that carries
 * it, and the context a raise builds. The message cases pass a hand-filled context straight to
 * GetErrorMessage, so they depend on no earlier raise. One case walks the whole message table and
 * ties its order, placeholders and totals together. The context cases work on pending values that
 * outlive a call and belong to the calling thread, so they clear them before they start.
 */
#include "engine/core/values/engine_error.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/values/engine_error_messages.h"

namespace cairn {
namespace {

// Gives each field a value of its own, so a placeholder filled from the wrong field shows up in
// the expected text. Code stays 0, because the formatter and the exception take the code as a
// separate argument.
ErrorContext FullContext() {
  ErrorContext context;
  context.OSError = 1117;
  context.SocketError = 10054;
  context.Server = "srv";
  context.User = "usr";
  context.Database = "db";
  context.Table = "tbl";
  context.Field = "fld";
  context.Index = "idx";
  context.Message = "msg";
  context.Procedure = "proc";
  context.Event = "evt";
  context.Line = 12;
  context.Column = 34;
  return context;
}

TEST(EngineErrorMessage, PlaceholdersTakeTheirFieldsInOrder) {
  const struct {
    uint16_t code;
    std::string_view expected;
  } cases[] = {
      {CAIRN_KEYVIOL, "Duplicate key found in the index 'idx' of the table 'tbl'"},
      {CAIRN_INVALIDIDXDESC, "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'"},
      {CAIRN_SEARCHCOLREQD, "Invalid field 'fld' specified for the index 'idx' in the table 'tbl'"},
      {CAIRN_REMOTENOTAUTH,
       "The user 'usr' is not authorized to perform this operation with the database 'db' on the database server at "
       "'srv'"},
      {CAIRN_REMOTEUNKNOWN,
       "An unknown error ('msg') occurred with the connection to the database server at 'srv', please check the "
       "server log"},
      {CAIRN_INVALIDFILTER, "Filter error for the table 'tbl' - msg at line 12, column 34"},
      {CAIRN_SQLPARSE, "SQL parsing error - msg at line 12, column 34"},
      // Line and column travel in the context but this message does not print them.
      {CAIRN_IMPORTERROR, "An error occurred during the import into the table 'tbl' - msg"},
      {CAIRN_OSUNKNOWN, "An unknown operating system error 1117 occurred with the table or backup file 'tbl'"},
      {CAIRN_DATABASEFULL, "The database 'db' is full and cannot contain any more tables"},
      {kErrorRemoteNoEvent, "The event 'evt' does not exist on the database server at 'srv'"},
      {kErrorRemoteNoProcedureUser,
       "The procedure user 'usr' does not exist for the database 'proc' on the database server at 'srv'"},
      // No placeholder: the context is ignored.
      {CAIRN_REMOTEINVUSER, "The user name is either invalid or blank"},
      {CAIRN_UNCOMPRESS, "Error uncompressing data"},
  };
  const ErrorContext context = FullContext();
  for (const auto& c : cases) EXPECT_EQ(GetErrorMessage(c.code, context), c.expected) << c.code;
}

TEST(EngineErrorMessage, NumbersPrintUnsignedAndEmptyFieldsStayEmpty) {
  ErrorContext context;
  // Printed as an unsigned 32-bit value, -1 becomes 2^32 - 1 = 4294967295. Column, never set,
  // prints as 0, while the empty Message leaves two blanks in a row.
  context.Line = -1;
  EXPECT_EQ(GetErrorMessage(CAIRN_SQLPARSE, context), "SQL parsing error -  at line 4294967295, column 0");
  EXPECT_EQ(GetErrorMessage(CAIRN_OSUNKNOWN, context),
            "An unknown operating system error 0 occurred with the table or backup file ''");
}

TEST(EngineErrorMessage, LongMessagesAreCutTo254Characters) {
  ErrorContext context;
  // The message is 133 characters besides the name: 121 characters fit, 122 do not.
  context.Table = std::string(121, 'T');
  // 133 + 121 = 254, so this name fills the limit exactly and nothing is lost yet.
  EXPECT_EQ(GetErrorMessage(CAIRN_INDEXLIMIT, context).size(), kErrorMessageMax);
  // 133 + 150 = 283 characters, so 29 are cut from the end and the message stops inside the name.
  context.Table = std::string(150, 'T');
  const std::string message = GetErrorMessage(CAIRN_INDEXLIMIT, context);
  // This has to be an ASSERT: with a message shorter than 10 characters, size() - 10 below would
  // wrap and substr would throw.
  ASSERT_EQ(message.size(), kErrorMessageMax);
  EXPECT_EQ(message.rfind("Maximum or minimum limits on the index page size", 0), 0u);
  EXPECT_EQ(message.substr(message.size() - 10), std::string(10, 'T'));

  // The longest context fills every placeholder to 255 characters.
  context.Index = std::string(255, 'I');
  context.Field = std::string(255, 'F');
  // Table still holds 150 characters from above, so the names alone come to 660 before the cut.
  EXPECT_EQ(GetErrorMessage(CAIRN_INVALIDIDXDESC, context).size(), kErrorMessageMax);
  // A short message is not padded.
  context.Table = "t";
  EXPECT_EQ(GetErrorMessage(CAIRN_TABLEOPEN, context), "The table 't' is already in use");
}

TEST(EngineErrorMessage, UnknownCodes) {
  const ErrorContext context = FullContext();
  // 8707 falls in the gap between two used codes, 11284 has a constant name but no message, and 0
  // and 65535 are the ends of the code's range.
  for (uint16_t code : {uint16_t{0}, uint16_t{1}, uint16_t{8707}, uint16_t{11284}, uint16_t{65535}}) {
    EXPECT_EQ(GetErrorMessage(code, context), "An unknown error occurred") << code;
    EXPECT_FALSE(IsKnownErrorCode(code)) << code;
  }
}

TEST(EngineErrorMessage, ConstantNames) {
  EXPECT_EQ(ErrorConstantName(CAIRN_NONE), "CAIRN_NONE");
  EXPECT_EQ(ErrorConstantName(11284), "CAIRN_REMOTECALLBACK");
  EXPECT_EQ(ErrorConstantName(8705), "CAIRN_BOF");
  EXPECT_EQ(ErrorConstantName(10258), "CAIRN_RECLOCKFAILED");
  EXPECT_EQ(ErrorConstantName(15878), "CAIRN_CANNOTLOADLDDRV");
  // The nine procedure and event codes are the reverse of 11284: they have a message but no
  // constant name.
  for (uint16_t code = 11299; code <= 11307; ++code) {
    EXPECT_TRUE(ErrorConstantName(code).empty()) << code;
    EXPECT_TRUE(IsKnownErrorCode(code)) << code;
  }
  EXPECT_TRUE(ErrorConstantName(1).empty());
}

TEST(EngineErrorMessage, TableIsSortedAndEachMessageHasItsFields) {
  std::set<std::string_view> names;
  uint16_t previous = 0;
  size_t count = 0;
  for (const ErrorMessageEntry& entry : ErrorMessageEntries()) {
    // Strictly greater also rules out duplicate codes, and because previous starts at 0 an entry
    // for code 0 would fail too.
    EXPECT_GT(entry.Code, previous);
    previous = entry.Code;
    ++count;
    size_t placeholders = 0;
    // Written as i + 1 < size() so that Text[i + 1] stays inside the view; size() - 1 would wrap
    // for an empty text.
    for (size_t i = 0; i + 1 < entry.Text.size(); ++i) {
      if (entry.Text[i] == '%') {
        // A literal percent sign in a message fails here, since each '%' counts as the start of a
        // placeholder.
        EXPECT_TRUE(entry.Text[i + 1] == 's' || entry.Text[i + 1] == 'u') << entry.Code;
        ++placeholders;
      }
    }
    EXPECT_EQ(placeholders, entry.FieldCount) << entry.Code;
    if (!entry.ConstantName.empty()) {
      // insert reports false for a name already in the set, so two codes cannot share a constant
      // name.
      EXPECT_TRUE(names.insert(entry.ConstantName).second) << entry.Code;
    }
  }
  EXPECT_EQ(count, 112u);  // 110 of the engine, 2 for names and paths it cannot use
  // 112 entries less the 11 unnamed ones, nine for procedures and events and two for names and
  // paths. A new code with a message raises the first total, and this one as well if it has a
  // constant name.
  EXPECT_EQ(names.size(), 101u);
}

TEST(EngineException, MessageCodeAndContextCopy) {
  ErrorContext context = FullContext();
  const ECairnEngineError error(CAIRN_KEYVIOL, context);
  EXPECT_STREQ(error.what(), "Cairn Engine Error # 9729 Duplicate key found in the index 'idx' of the table 'tbl'");
  // The context passed in had Code 0, so 9729 can only come from the constructor's code argument.
  EXPECT_EQ(error.Code(), CAIRN_KEYVIOL);
  EXPECT_EQ(error.OSError(), 1117);
  EXPECT_EQ(error.SocketError(), 10054);
  EXPECT_EQ(error.Server(), "srv");
  EXPECT_EQ(error.User(), "usr");
  EXPECT_EQ(error.Database(), "db");
  EXPECT_EQ(error.Table(), "tbl");
  EXPECT_EQ(error.Field(), "fld");
  EXPECT_EQ(error.Index(), "idx");
  EXPECT_EQ(error.ErrorMessage(), "msg");
  EXPECT_EQ(error.Procedure(), "proc");
  EXPECT_EQ(error.Event(), "evt");
  EXPECT_EQ(error.Line(), 12);
  EXPECT_EQ(error.Column(), 34);
  // The exception keeps its own copy.
  context.Table = "changed";
  EXPECT_EQ(error.Table(), "tbl");

  // An unknown code still shows its number in the text, so it can be traced although it has no
  // message.
  EXPECT_STREQ(ECairnEngineError(1, context).what(), "Cairn Engine Error # 1 An unknown error occurred");
}

TEST(EngineException, RaiseThrowsTheEngineErrorAndCodeOfMapsOthersTo11047) {
  bool caught = false;
  try {
    // Designated fields must follow the declaration order of ErrorFields, so .database comes
    // before .table.
    RaiseEngineError(CAIRN_TABLEOPEN, MakeErrorContext(CAIRN_TABLEOPEN, {.database = "db", .table = "Customer"}));
  } catch (const std::exception& error) {
    caught = true;
    EXPECT_EQ(ErrorCodeOf(error), CAIRN_TABLEOPEN);
    EXPECT_STREQ(error.what(), "Cairn Engine Error # 10031 The table 'Customer' is already in use");
  }
  // Fails when the handler never ran, in which case the checks inside it would have been skipped
  // silently.
  EXPECT_TRUE(caught);
  EXPECT_EQ(ErrorCodeOf(std::runtime_error("x")), CAIRN_OSUNKNOWN);
  EXPECT_EQ(ErrorCodeOf(std::make_exception_ptr(std::bad_alloc())), CAIRN_OSUNKNOWN);
  EXPECT_EQ(ErrorCodeOf(std::make_exception_ptr(ECairnEngineError(CAIRN_LOCKED, {}))), CAIRN_LOCKED);
  // A null pointer must be answered without rethrowing it, as std::rethrow_exception requires a
  // non-null argument.
  EXPECT_EQ(ErrorCodeOf(std::exception_ptr()), CAIRN_OSUNKNOWN);
}

TEST(ErrorContext, MakeCutsTextsAndTakesThePendingErrors) {
  // Pending values survive from one test to the next on the same thread, so a leftover would end
  // up in the first context built here.
  ClearPendingErrors();
  // ErrorFields holds only views. The temporary string lives until the end of this statement,
  // which is long enough because the context keeps its own cut copy.
  ErrorContext context = MakeErrorContext(CAIRN_READERR, {.server = std::string(300, 's'), .table = "file.dat"});
  EXPECT_EQ(context.Server.size(), kErrorContextTextMax);
  EXPECT_EQ(context.Table, "file.dat");
  EXPECT_EQ(context.OSError, 0);  // no system error happened

  SetPendingOSError(5);
  SetPendingSocketError(10061);
  context = MakeErrorContext(CAIRN_OSEACCES, {.table = "a", .line = 7, .column = 8});
  EXPECT_EQ(context.Code, CAIRN_OSEACCES);
  EXPECT_EQ(context.OSError, 5);
  EXPECT_EQ(context.SocketError, 10061);
  EXPECT_EQ(context.Line, 7);
  EXPECT_EQ(context.Column, 8);
  // Taken once: the next raise starts from 0.
  EXPECT_EQ(PendingOSError(), 0);
  EXPECT_EQ(PendingSocketError(), 0);
  // Raises with the default, empty fields, to show that the second context no longer sees the 5
  // taken by the first.
  EXPECT_EQ(MakeErrorContext(CAIRN_OSEACCES).OSError, 0);

  context.Clear();
  // The defaulted comparison covers all members, so a field that Clear forgets to reset fails
  // here.
  EXPECT_EQ(context, ErrorContext{});
}

TEST(ErrorContext, PendingErrorsBelongToTheirThread) {
  ClearPendingErrors();
  SetPendingOSError(32);
  // Starts at -1 so that the 0 expected below proves the thread really stored its result.
  int32_t other_thread_error = -1;
  // join comes before the read, so the thread's write is complete and visible when the value is
  // checked.
  std::thread([&] { other_thread_error = MakeErrorContext(CAIRN_OSUNKNOWN).OSError; }).join();
  EXPECT_EQ(other_thread_error, 0);
  // The raise on the other thread did not use up this thread's 32.
  EXPECT_EQ(MakeErrorContext(CAIRN_OSUNKNOWN).OSError, 32);
}

}  // namespace
}  // namespace cairn
