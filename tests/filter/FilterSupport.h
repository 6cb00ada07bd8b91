// Helpers of the filter dialog tests: the shared screen-test pieces (application object,
// message recorder, acting on a modal dialog once it is up).
#pragma once

#include "support/ScreenTestSupport.h"
