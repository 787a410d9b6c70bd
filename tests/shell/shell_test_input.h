// Feeds the shell a given input in-process: a temporary stream holding the
// bytes becomes shell_input, and stdin is put back when the object goes.
#pragma once

#include "shell/command_shell.h"

#include <cstdio>
#include <string>

class shell_test_input {
public:
    explicit shell_test_input(const std::string& bytes) : stream_(std::tmpfile())
    {
        if (stream_ != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), stream_);
            std::rewind(stream_);
        }
        shell_input = stream_;
    }
    ~shell_test_input()
    {
        shell_input = stdin;
        if (stream_ != nullptr)
            std::fclose(stream_);
    }
    shell_test_input(const shell_test_input&) = delete;
    shell_test_input& operator=(const shell_test_input&) = delete;

    bool ok() const { return stream_ != nullptr; }
    // What the shell has not read yet.
    std::string rest()
    {
        std::string left;
        for (int c = std::getc(stream_); c != EOF; c = std::getc(stream_))
            left.push_back(static_cast<char>(c));
        return left;
    }

private:
    std::FILE* stream_;
};
