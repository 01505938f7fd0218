// What a test program of a library with Qt includes most: the standard library, Qt and the test
// framework.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qt.h"
