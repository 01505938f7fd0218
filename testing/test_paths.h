// Where a test finds the tree's own files and where it leaves what a person opens afterwards.
//
// The two roots are compiled into one unit of their own: a folder named in the flags of every
// unit would make each of them differ from one clone to the next, and a second clone could reuse
// none of what the compiler cache holds from the first.
#pragma once

#include <string>

namespace testing_support {

// `relative` under the source tree's root, e.g. "engine/sql/testdata".
std::string SourcePath(const std::string& relative);

// `relative` under the build folder's root, e.g. "app/main/kestal".
std::string BuildPath(const std::string& relative);

}  // namespace testing_support
