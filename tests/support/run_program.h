// Runs a built program as a user would: given arguments, standard input and
// environment, in a given folder, with a time limit; gives back exactly what
// it wrote and how it ended.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct program_result {
    std::string out;     // standard output, byte for byte
    std::string err;     // standard error, byte for byte
    int status = -1;     // exit status, or -1 when the program did not exit
    int signal = 0;      // the signal that ended it, or 0
    bool timed_out = false;
};

struct program_run {
    std::string program;                // path of the executable
    std::vector<std::string> arguments;  // after the program name
    std::string input;                   // fed to standard input, then closed
    // Added to the environment. The run never inherits MLOX640_* settings,
    // and HOME and XDG_STATE_HOME point into folder, so a run never reaches
    // the user's own board file; unless named here, MLOX640_SYSFS points
    // at a folder that does not exist, so that no PCI device of the PC
    // running the tests shows.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string folder;                  // working folder
    std::chrono::milliseconds timeout{30000};
};

program_result run_program(const program_run& run);

// Paths of the built programs.
inline const char* twk_path() { return TWK_PATH; }
inline const char* bmor_path() { return BMOR_PATH; }
inline const char* dcbgen_path() { return DCBGEN_PATH; }
