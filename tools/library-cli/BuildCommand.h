// library-cli build: brings the imported-file library of the app's home (or DIR) in step with
// its Documents folder and prints what the build did as JSON.
#pragma once

// argv[1] is "build". Status 0 when the build completed, 1 when it could not run or stopped,
// 2 for a wrong command line.
int buildCommand(int argc, char** argv);
