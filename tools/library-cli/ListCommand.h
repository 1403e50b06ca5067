// library-cli list: one list of the imported-file library, read through the library's media
// query, printed as JSON.
#pragma once

// argv[1] is "list". Status 0 when the list was printed, 1 when the library cannot be read,
// 2 for a wrong command line.
int listCommand(int argc, char** argv);
