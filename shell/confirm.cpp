// The yes/no question that handlers ask before they erase or overwrite.
#include "shell/command_shell.h"
#include "shell/line_editor.h"

#include <cstdio>
#include <string>

static const char question[] = "Do you really want to do this (y/N)? ";

bool confirm()
{
    if (reading_from_terminal()) {
        // The reply is edited like a command line but stays out of the
        // history; Ctrl-C and Ctrl-D answer no.
        std::string reply;
        if (read_terminal_line(question, false, reply) != terminal_line_read || reply.empty())
            return false;
        return reply[0] == 'y' || reply[0] == 'Y';
    }
    std::printf("%s", question);
    std::fflush(stdout);
    // The reply is the whole next input line, so that it is never run as a
    // command. The end of input before any reply answers no.
    const int first = std::getc(shell_input);
    if (first == EOF)
        return false;
    for (int c = first; c != '\n' && c != EOF;)
        c = std::getc(shell_input);
    return first == 'y' || first == 'Y';
}
