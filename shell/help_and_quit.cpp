// The two commands that belong to the shell itself: Help and Quit.
#include "shell/command_shell.h"

#include "board/failure_report.h"
#include "board/program_end.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Descriptions start in this column (counting from 0).
constexpr std::size_t description_column = 20;

void cmd_help()
{
    std::printf("TWK command summary:\n\n");
    for (const command_entry& entry : command_table) {
        std::printf("%s ", entry.name);
        std::printf("%s ", entry.arg_help);
        const std::size_t width = std::strlen(entry.name) + std::strlen(entry.arg_help) + 2;
        if (width < description_column) {
            std::printf("%*s", static_cast<int>(description_column - width), "");
        } else {
            std::printf("\n%*s", static_cast<int>(description_column), "");
        }
        std::printf("- %s\n", entry.description);
    }
}

// Ends twk at once; nothing behind Quit on the line runs, and the board
// stays as it is. The status is the session's, as at the end of input.
void cmd_quit()
{
    std::exit(finish_program(failure_reported() ? 1 : 0));
}
