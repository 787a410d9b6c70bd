// The end of twk and bmor: what they wrote has to have reached its files
// before the exit status may say that all went well.
#pragma once

// Writes out standard output and the platform's own files. Returns status,
// or 1 after one line on standard error when any of them could not be
// written.
int finish_program(int status);
