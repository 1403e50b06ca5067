// The library tool of this build, run as a user runs it.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace librarytest {

inline const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/library-cli/library-cli";

using CliResult = testsupport::ToolRun;

// `library-cli ARGS`: its output and exit status.
inline CliResult cli(const std::string& args) { return testsupport::runTool(kCli + " " + args); }

}  // namespace librarytest
