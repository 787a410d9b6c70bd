// The yes/no question that handlers ask before they erase or overwrite.
#include "shell/command_shell.h"

#include <cstdio>

bool confirm()
{
    std::printf("Do you really want to do this (y/N)? ");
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
