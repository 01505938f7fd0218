// Firing the hooks of one cursor.
#include "engine/cursor/interface/cursor_hooks.h"

namespace cairn {

void CursorHooks::DoSteppedProgress(std::string_view text, int32_t percent) const {
  if (stepped_progress_.Installed()) stepped_progress_(text, percent);
}

void CursorHooks::DoLog(std::string_view text) const {
  if (log_.Installed()) log_(text);
}

void CursorHooks::DoProgress(int32_t percent) const {
  if (progress_.Installed()) progress_(percent);
}

// Without a hook both flags keep the values the caller passed in, so the caller must set them to a
// meaningful answer beforehand.
void CursorHooks::DoDataLost(TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) const {
  if (data_lost_.Installed()) data_lost_(cause, context, stop_asking, go_on);
}

// The hook takes the two images in the opposite order, second_image before record; both are const
// uint8_t pointers, so swapping them would still compile.
RecordErrorAction CursorHooks::DoRecordError(int32_t record_number, int32_t record_size, const uint8_t* record,
                                             bool retry, CursorRecordErrorKind kind, const std::exception_ptr& error,
                                             const uint8_t* second_image) const {
  // The hook gets this by reference, so one that returns without assigning it also answers kFail.
  RecordErrorAction action = RecordErrorAction::kFail;
  if (record_error_.Installed()) {
    // Closing the BLOBs a stream load opened on the second image comes with the BLOB layer.
    record_error_(record_number, record_size, action, retry, kind, error, second_image, record);
  }
  return action;
}

// After this HasDataLostHook answers false until a caller installs a new hook.
void CursorHooks::Clear() {
  stepped_progress_ = {};
  log_ = {};
  progress_ = {};
  data_lost_ = {};
}

}  // namespace cairn
