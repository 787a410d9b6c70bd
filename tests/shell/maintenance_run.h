// Runs one command line of twk in-process, with the replies to its
// questions waiting on the shell's input, and gives back what it printed.
#pragma once

#include "shell/command_shell.h"
#include "tests/shell/shell_test_input.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

inline std::string run_command_line(const std::string& line, const std::string& replies = "")
{
    shell_test_input feed(replies);
    std::array<char, 80> buffer{};
    line.copy(buffer.data(), buffer.size() - 1);
    testing::internal::CaptureStdout();
    dispatch_line(buffer.data());
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline bool wrote_anything(const std::vector<bus_access>& trace)
{
    return std::any_of(trace.begin(), trace.end(), [](const bus_access& a) { return a.kind == 'W'; });
}

const std::string question = "Do you really want to do this (y/N)? ";
const std::string scanning = "Scanning Flash blocks for usage\n";
