// The settings file's reader and writer live below the window layer, so that programs without
// windows (the database server) read their settings the same way; windows keep this name.
#pragma once

#include "platform/locale/settings_file.h"  // IWYU pragma: export
