#pragma once
// Per-process isolation for tests: every test process gets its own object-name prefix and its
// own runtime, config and machine-config folders, inherited by the child processes it starts.
#include <string>

namespace testenv {

// Sets ZEPH_OBJECT_PREFIX, XDG_RUNTIME_DIR, XDG_CONFIG_HOME and ZEPH_MACHINE_CONFIG unless the
// variable ZEPH_TEST_ENV_READY says a parent already did; returns the scratch folder.
std::string prepare();

// The scratch folder of this test process (removed at exit by the process that made it).
const std::string& scratchFolder();

// A fresh empty folder inside the scratch folder.
std::string makeTempFolder(const std::string& stem = "tmp");

// The folder holding the test programs and the deliverables (build/bin).
std::string binFolder();

}  // namespace testenv
