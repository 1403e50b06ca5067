// library-cli index-music: brings the Music-folder index (the device music library) in step with
// the user's Music folder, or DIR, and prints what the build did as JSON.
#pragma once

// argv[1] is "index-music". Status 0 when the build completed, 1 when the folder is missing or
// the build stopped, 2 for a wrong command line.
int indexMusicCommand(int argc, char** argv);
