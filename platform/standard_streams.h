// Descriptors 0, 1 and 2 as the program's first files. A program started
// with one of them closed would otherwise get it back for the next file it
// opens, the board file say, and then print into it or read commands out
// of it.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Ends
// the program with status 1 when that cannot be done. Called first thing
// in main, before any file is opened.
void open_standard_streams();
