// The command loop of twk: reading command lines and cutting them into
// commands separated by ";" words.
#include "shell/argument_queue.h"
#include "board/failure_report.h"
#include "board/flash_signals.h"
#include "shell/command_shell.h"
#include "shell/line_editor.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

std::FILE* shell_input = stdin;

// One line without its line end, and the zero byte after it. The words of
// the line are cut out of it in place and live until the next line is read.
static std::array<char, 80> line_buffer{};
constexpr int longest_line = static_cast<int>(line_buffer.size()) - 1;

// The error with which reading standard input failed, or 0.
static int input_error = 0;

// The length of the last line read, also when it was too long to keep.
static long line_length = 0;

// Reads one line into line_buffer: 1 when a line was read, 0 when it was
// longer than the buffer holds (the whole line is then read and dropped),
// -1 at the end of input or on a read error. A carriage return directly
// before the line feed is part of the line end, so DOS-style scripts run
// unchanged; a last line without a line end still counts as a line.
static int read_line()
{
    int length = 0;
    bool too_long = false;
    bool any_read = false;
    bool pending_return = false;
    line_length = 0;
    auto store = [&](int c) {
        ++line_length;
        if (length < longest_line)
            line_buffer[static_cast<std::size_t>(length++)] = static_cast<char>(c);
        else
            too_long = true;
    };
    for (;;) {
        errno = 0;
        const int c = std::getc(shell_input);
        if (c == EOF) {
            if (std::ferror(shell_input))
                input_error = errno != 0 ? errno : EIO;
            break;
        }
        any_read = true;
        if (c == '\n') {
            pending_return = false;
            break;
        }
        if (pending_return) {
            store('\r');
            pending_return = false;
        }
        if (c == '\r')
            pending_return = true;
        else
            store(c);
    }
    if (std::ferror(shell_input) || !any_read)
        return -1;
    // A carriage return at the very end of input stands before no line feed.
    if (pending_return)
        store('\r');
    line_buffer[static_cast<std::size_t>(length)] = '\0';
    return too_long ? 0 : 1;
}

// Reads one line typed at a terminal into line_buffer, with the results
// of read_line; a line dropped with Ctrl-C is skipped and the prompt shown
// again.
static int read_typed_line()
{
    std::string typed;
    int got = terminal_line_discarded;
    while (got == terminal_line_discarded)
        got = read_terminal_line("TWK> ", true, typed);
    if (got == terminal_input_ended)
        return -1;
    line_length = static_cast<long>(typed.size());
    if (typed.size() > static_cast<std::size_t>(longest_line))
        return 0;
    std::memcpy(line_buffer.data(), typed.c_str(), typed.size() + 1);
    return 1;
}

void command_loop()
{
    // At a terminal Ctrl-C stops a command that changes the flash, and the
    // prompt comes back; from a pipe or a file it ends twk, as it would
    // any program.
    if (reading_from_terminal())
        let_interrupt_stop_commands();
    for (;;) {
        // Output that can no longer be written (its reader gone, its device
        // full) ends the session: no one sees the questions or the results.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return;
        int got;
        if (reading_from_terminal()) {
            got = read_typed_line();
        } else {
            std::printf("TWK> ");
            std::fflush(stdout);
            got = read_line();
        }
        if (got < 0) {
            // A read error is no end of input: the commands after it never came.
            if (input_error != 0) {
                report_file_problem("standard input", std::strerror(input_error));
                note_failure();
            }
            return;
        }
        if (got == 0) {
            // Running a cut line could name a different file or block.
            print_failure("ERROR: line too long\n");
            std::fflush(stdout);
            std::fprintf(stderr,
                         "twk: lines hold at most %d characters (this one has %ld); start twk in the "
                         "file's folder and name the file by a relative path, which is shorter\n",
                         longest_line, line_length);
            continue;
        }
        dispatch_line(line_buffer.data());
    }
}

static bool is_separator(char c) { return c == ' ' || c == '\t'; }

void dispatch_line(char* line)
{
    clear_arguments();
    char* p = line;
    for (;;) {
        while (is_separator(*p))
            ++p;
        if (*p == '\0')
            break;
        char* word = p;
        while (*p != '\0' && !is_separator(*p))
            ++p;
        if (*p != '\0')
            *p++ = '\0';
        if (word[0] == ';' && word[1] == '\0') {
            run_command();
            clear_arguments();
        } else {
            // Words past the tenth of a command are dropped; the queue
            // never grows past its ten places.
            add_argument(word);
        }
    }
    run_command();
}
