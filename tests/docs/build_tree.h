// Where the tests of the documentation find things: the build folder is the
// one holding the built programs, and its CMake cache names the source tree
// and the cmake that configured it.
#pragma once

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <sstream>
#include <string>

inline std::string build_folder()
{
    return std::filesystem::path(twk_path()).parent_path().string();
}

// The value of a NAME:TYPE=VALUE line of the build's CMakeCache.txt, or ""
// when there is none.
inline std::string cmake_cache_value(const std::string& name)
{
    std::istringstream cache(read_file(build_folder() + "/CMakeCache.txt"));
    std::string line;
    while (std::getline(cache, line)) {
        if (line.rfind(name + ":", 0) != 0)
            continue;
        std::string::size_type equals = line.find('=');
        if (equals != std::string::npos)
            return line.substr(equals + 1);
    }
    return "";
}

inline std::string source_folder()
{
    return cmake_cache_value("CMAKE_HOME_DIRECTORY");
}

inline std::string cmake_command()
{
    return cmake_cache_value("CMAKE_COMMAND");
}

// Runs a shell command line with bash in folder; the environment is that of
// run_program (no MLOX640_* settings, HOME inside folder) plus extra.
inline program_result run_shell(const std::string& script, const std::string& folder,
                                std::vector<std::pair<std::string, std::string>> extra = {})
{
    program_run run;
    run.program = "/bin/bash";
    run.arguments = {"-c", script};
    run.folder = folder;
    run.environment = std::move(extra);
    run.timeout = std::chrono::milliseconds(120000);
    return run_program(run);
}

// Text for a failed expectation: what a run printed and how it ended.
inline std::string describe(const program_result& result)
{
    return "status " + std::to_string(result.status) + ", signal " +
           std::to_string(result.signal) + (result.timed_out ? ", timed out" : "") +
           "\n--- stdout ---\n" + result.out + "\n--- stderr ---\n" + result.err;
}
