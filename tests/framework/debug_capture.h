// The framework's tests capture the debug stream with the capture every test program shares.
#pragma once

#include "tests/support/debug_capture.h"

namespace framework_test {

using test_support::DebugCapture;

}  // namespace framework_test
