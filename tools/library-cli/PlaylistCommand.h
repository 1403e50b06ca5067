// library-cli playlist: imports one M3U file into the imported-file library's playlists, or
// exports one playlist to an M3U file, through the playlist editor.
#pragma once

// argv[1] is "playlist". Status 0 when done, 1 when the file or playlist could not be
// read or written, 2 for a wrong command line.
int playlistCommand(int argc, char** argv);
