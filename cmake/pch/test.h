// What a test program of a library without Qt includes most: the standard library and the test
// framework.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "std.h"
