// A request on a remote cursor's twin (remote_cursor.h), for the cursor's own source files.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/core/remote/remote_call.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/remote/remote_cursor.h"

namespace cairn {

// A request on the twin: the call begun with the twin's handle as its first item. Its Send serves
// the server's callbacks through the cursor; an error a hook raised is the caller's once the reply
// is in (the server has its answer, the default of the kind).
class RemoteCursor::TwinCall : public RemoteCall {
 public:
  TwinCall(RemoteCursor& cursor, uint16_t code)
      : RemoteCall(cursor.database_.OwnerSession().Connection(), code), cursor_(cursor) {
    if (!KeepsBlock(code)) cursor.kept_.Clear();
    WriteInt32(cursor.handle_);
  }
  void Send() {
    std::exception_ptr failed;
    RemoteCall::Send([&](int16_t kind) {
      try {
        cursor_.ServeCallback(*this, kind);
      } catch (...) {
        if (!failed) failed = std::current_exception();
      }
    });
    if (failed) std::rethrow_exception(failed);
  }

 private:
  // Requests that leave the twin where it stands and the table as it was: a kept block stays usable.
  static bool KeepsBlock(uint16_t code) {
    switch (code) {
      case REQUEST_FLUSHBUFFERS:
      case REQUEST_FLUSHOSBUFFERS:
      case REQUEST_UNLOCKTABLE:
      case REQUEST_UNLOCKRECORD:
      case REQUEST_LOCKSEMAPHORE:
      case REQUEST_UNLOCKSEMAPHORE:
      case REQUEST_TABLESIZE:
      case REQUEST_OPENBLOB:
      case REQUEST_FREEBLOB:
      case REQUEST_FREEALLBLOBS:
      case REQUEST_GETBLOB:
      case REQUEST_PUTBLOB:
      case REQUEST_TRUNCATEBLOB:
      case REQUEST_GETBLOBSIZE:
      case REQUEST_TEXTINDEXPARAMS:
      case REQUEST_ADDEXPRFILTER:
      case REQUEST_ADDCALLBACKFILTER:
        return true;
      default:
        return false;
    }
  }

  RemoteCursor& cursor_;
};

}  // namespace cairn
