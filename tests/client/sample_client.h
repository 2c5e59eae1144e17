// The client's half of the engine on the baked sample game, as the tests that join a real server start it.
#pragma once

#include "support/paths.h"

namespace test {

// Reads the sample from where it was baked; what the client writes goes to `userdir`. Ends with a cleared level and a
// cleared cl_static.
void StartSampleClient(const temp_dir_t& userdir);

} // namespace test
