// Tables of cases that each differ from one base case in a field or two: after
// `const auto with = ChangedCopies(open);`, `with([](Facts& f) { f.completed = true; })` is a copy
// of `open` with that one change, and `open` itself stays as it was for the next case.
#pragma once

#include <utility>

namespace testing_support {

template <typename T>
auto ChangedCopies(T base) {
  return [base = std::move(base)](auto change) {
    T copy = base;
    change(copy);
    return copy;
  };
}

}  // namespace testing_support
