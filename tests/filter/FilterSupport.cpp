#include "FilterSupport.h"

// The filter tests leave the host's main window alone.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenTestEnvironment("test_filter", false));
