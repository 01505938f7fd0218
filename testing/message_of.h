// What a failing call says: tests compare the exact message a refusal shows the user.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace testing_support {

// The message a call raises (an empty text when it raises nothing).
inline std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

}  // namespace testing_support
