// bmor's command line: the files to write in block order, or one of the
// options that do something else instead.
#pragma once

#include "batch/flash_backup.h"

#include <vector>

enum class bmor_mode { write_files, help, version, probe, backup };

struct bmor_command_line {
    bmor_mode mode = bmor_mode::write_files;
    backup_request backup;            // with bmor_mode::backup
    std::vector<const char*> files;   // file i for block i
};

// Reads argv before anything touches a board or makes a file. Words that
// begin with '-' (a lone "-" aside) are options until a word "--", after
// which every word is a file. -h/--help and -V/--version win as they are
// met. false after a usage message on standard error (status 2) for an
// unknown option, or a --save, --verify or --restore that is misused: no
// FILE, two of them, or other words beside one.
bool read_command_line(int argc, char** argv, bmor_command_line& line);
