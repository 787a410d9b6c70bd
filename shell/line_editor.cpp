// Line editing at a terminal through libedit: Emacs-style keys, history
// with the arrow keys and Ctrl-R, Tab completion, and a history file.
#include "shell/line_editor.h"
#include "shell/command_shell.h"
#include "shell/line_completion.h"
#include "platform/file_descriptor.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <histedit.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int history_size = 1000;

EditLine* editor = nullptr;
History* history_list = nullptr;
std::string history_path;
// A history file that cannot be read or written is reported once, and not
// written again in this session.
bool history_warned = false;
bool history_writable = true;

const char* current_prompt = "";

volatile std::sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

char* show_prompt(EditLine*) { return const_cast<char*>(current_prompt); }

void warn_about_history(const char* reason)
{
    if (!history_warned)
        std::fprintf(stderr, "twk: history file %s: %s\n", history_path.c_str(), reason);
    history_warned = true;
}

// $XDG_STATE_HOME/mlox640/twk_history, else ~/.local/state/mlox640/..., as
// for the board file; empty when neither is set.
std::string find_history_path()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/mlox640/twk_history";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return std::string();
    return std::string(home) + "/.local/state/mlox640/twk_history";
}

// Creates the folders above path, as mkdir -p does.
bool make_folders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Whether path, or the file a link there leads to, is the board file: the
// history is never read from it, written into it nor renamed over it.
bool names_the_board_file(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && is_board_file(status))
        return true;
    return stat(path.c_str(), &status) == 0 && is_board_file(status);
}

void load_history()
{
    history_path = find_history_path();
    if (history_path.empty()) {
        history_writable = false;
        return;
    }
    if (access(history_path.c_str(), F_OK) != 0 && errno == ENOENT)
        return;
    HistEvent event;
    struct stat status {};
    if (names_the_board_file(history_path)) {
        warn_about_history("is the board file");
        history_writable = false;
    } else if (stat(history_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        // Reading a FIFO would wait for a writer before the first prompt.
        warn_about_history("not a regular file");
        history_writable = false;
    } else if (access(history_path.c_str(), R_OK) != 0) {
        warn_about_history(std::strerror(errno));
        history_writable = false;
    } else if (history(history_list, &event, H_LOAD, history_path.c_str()) < 0) {
        // Not a history file: leave it as it is rather than write over it.
        warn_about_history("cannot be read as a history file");
        history_writable = false;
    }
}

// The lines entered since the last save. Each save adds them to the file
// as it stands then, so that the lines another twk has saved meanwhile
// stay.
std::vector<std::string> unsaved_lines;

// The history file as it stands, with the unsaved lines added, written
// into a fresh file of the history's folder (made by mkstemp: never an
// existing file, never through a link) that then takes the old one's
// place, so that an interrupted write never leaves half a history. Returns
// why it failed, or nullptr.
const char* merge_history()
{
    if (!make_folders(history_path))
        return std::strerror(errno);
    if (names_the_board_file(history_path))
        return "is the board file";

    History* merged = history_init();
    if (merged == nullptr)
        return std::strerror(ENOMEM);
    HistEvent event;
    history(merged, &event, H_SETSIZE, history_size);
    history(merged, &event, H_SETUNIQUE, 1);
    const char* failure = nullptr;
    struct stat status {};
    if (stat(history_path.c_str(), &status) == 0 && status.st_size > 0 &&
        history(merged, &event, H_LOAD, history_path.c_str()) < 0)
        failure = "cannot be read as a history file";
    for (const std::string& line : unsaved_lines) {
        if (failure == nullptr)
            history(merged, &event, H_ENTER, line.c_str());
    }

    std::string fresh = history_path + ".XXXXXX";
    file_descriptor descriptor;
    if (failure == nullptr) {
        descriptor.fd = mkstemp(fresh.data());
        if (descriptor.fd < 0)
            failure = std::strerror(errno);
    }
    if (descriptor.fd >= 0) {
        std::FILE* out = fdopen(descriptor.fd, "w");
        if (out == nullptr) {
            failure = std::strerror(errno);
            descriptor.close();
        } else {
            descriptor.release();
            errno = 0;
            int error = 0;
            if (history(merged, &event, H_SAVE_FP, out) < 0 || std::fflush(out) != 0)
                error = errno != 0 ? errno : EIO;
            if (std::fclose(out) != 0 && error == 0)
                error = errno;
            if (error != 0)
                failure = std::strerror(error);
        }
        // The board file may have been put at the history's name meanwhile.
        if (failure == nullptr && names_the_board_file(history_path))
            failure = "is the board file";
        if (failure == nullptr && std::rename(fresh.c_str(), history_path.c_str()) != 0)
            failure = std::strerror(errno);
        if (failure != nullptr)
            unlink(fresh.c_str());
    }
    history_end(merged);
    return failure;
}

void save_history(const std::string& line)
{
    if (!history_writable)
        return;
    unsaved_lines.push_back(line);
    if (const char* failure = merge_history()) {
        warn_about_history(failure);
        history_writable = false;
        return;
    }
    unsaved_lines.clear();
}

unsigned char complete_at_cursor(EditLine* el, int)
{
    const LineInfo* line = el_line(el);
    const completion found = complete_word(std::string(line->buffer, line->cursor));
    if (!found.insert.empty())
        return el_insertstr(el, found.insert.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
    if (found.choices.empty())
        return CC_ERROR;
    std::printf("\n");
    for (const std::string& choice : found.choices)
        std::printf("%s  ", choice.c_str());
    std::printf("\n");
    std::fflush(stdout);
    return CC_REDISPLAY;
}

// Ctrl-D ends the input on an empty line (without the "^D" that libedit
// would show) and deletes the character under the cursor elsewhere.
unsigned char delete_or_end(EditLine* el, int)
{
    const LineInfo* line = el_line(el);
    if (line->buffer == line->lastchar)
        return CC_EOF;
    if (line->cursor == line->lastchar)
        return CC_ERROR;
    el_cursor(el, 1);
    el_deletestr(el, 1);
    return CC_REFRESH;
}

// Whether the terminal, in its usual mode, shows a control key as "^C":
// the keys below are then shown as the terminal itself would show them.
bool terminal_echoes_controls = false;

void echo_control(const char* shown)
{
    if (!terminal_echoes_controls)
        return;
    std::fputs(shown, stdout);
    std::fflush(stdout);
}

// Ctrl-C: the line is dropped, as SIGINT at the prompt would drop it.
unsigned char drop_line(EditLine*, int)
{
    echo_control("^C");
    interrupted = 1;
    return CC_EOF;
}

// Ctrl-Z and Ctrl-\: the signal the terminal would have sent to the
// foreground group; libedit puts the terminal back around it.
unsigned char send_stop(EditLine*, int)
{
    echo_control("^Z");
    kill(0, SIGTSTP);
    return CC_REDISPLAY;
}

unsigned char send_quit(EditLine*, int)
{
    echo_control("^\\");
    kill(0, SIGQUIT);
    return CC_NORM;
}

// False when libedit cannot be set up; the lines are then read as from a
// pipe.
bool start_editor()
{
    history_list = history_init();
    editor = el_init("twk", stdin, stdout, stderr);
    if (history_list == nullptr || editor == nullptr)
        return false;
    HistEvent event;
    history(history_list, &event, H_SETSIZE, history_size);
    // A line run twice in a row is kept once.
    history(history_list, &event, H_SETUNIQUE, 1);
    load_history();

    el_set(editor, EL_EDITOR, "emacs");
    // While a line is edited, Ctrl-C, Ctrl-Z and Ctrl-\ come as keys, in
    // their place among the keys typed, instead of as signals that could
    // cut a terminal write or the reading of a line already typed short.
    // Outside the editor they are signals as usual.
    el_set(editor, EL_SETTY, "-d", "-isig", nullptr);
    el_set(editor, EL_ADDFN, "twk-drop-line", "Drop the line (Ctrl-C)", drop_line);
    el_set(editor, EL_BIND, "^C", "twk-drop-line", nullptr);
    el_set(editor, EL_ADDFN, "twk-suspend", "Stop twk as the terminal would (Ctrl-Z)", send_stop);
    el_set(editor, EL_BIND, "^Z", "twk-suspend", nullptr);
    el_set(editor, EL_ADDFN, "twk-quit", "Quit as the terminal would (Ctrl-\\)", send_quit);
    el_set(editor, EL_BIND, "^\\", "twk-quit", nullptr);
    // libedit puts the terminal back in its normal mode before a signal
    // acts, and redraws the line after a window change.
    el_set(editor, EL_SIGNAL, 1);
    el_set(editor, EL_PROMPT, show_prompt);
    el_set(editor, EL_HIST, history, history_list);
    el_set(editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    el_set(editor, EL_ADDFN, "twk-complete", "Complete a command word or file name",
           complete_at_cursor);
    el_set(editor, EL_BIND, "^I", "twk-complete", nullptr);
    el_set(editor, EL_ADDFN, "twk-delete-or-end", "Delete the next character, or end on an empty line",
           delete_or_end);
    el_set(editor, EL_BIND, "^D", "twk-delete-or-end", nullptr);
    return true;
}

}  // namespace

bool reading_from_terminal()
{
    if (shell_input != stdin || isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
        return false;
    static const bool editor_ready = start_editor();
    return editor_ready;
}

int read_terminal_line(const char* prompt, bool remember, std::string& line)
{
    current_prompt = prompt;
    std::fflush(stdout);
    termios usual {};
    terminal_echoes_controls =
        tcgetattr(STDIN_FILENO, &usual) == 0 && (usual.c_lflag & ECHO) != 0 && (usual.c_lflag & ECHOCTL) != 0;

    // Ctrl-C while the user types drops the line; whatever SIGINT did
    // before (during a command) is back as soon as the line is in.
    struct sigaction catch_interrupt {};
    catch_interrupt.sa_handler = note_interrupt;
    catch_interrupt.sa_flags = SA_RESTART;
    sigemptyset(&catch_interrupt.sa_mask);
    struct sigaction previous {};
    interrupted = 0;
    sigaction(SIGINT, &catch_interrupt, &previous);
    int count = 0;
    const char* text = el_gets(editor, &count);
    sigaction(SIGINT, &previous, nullptr);

    // libedit's own handler lets a signal cut its terminal writes short
    // (EINTR), which marks standard output failed. A terminal that still
    // takes writes has not failed: the mark goes, and a terminal that is
    // gone keeps it.
    if (std::ferror(stdout) && write(STDOUT_FILENO, "", 0) == 0)
        std::clearerr(stdout);
    // A whole line came back: Ctrl-C came while libedit was not waiting for
    // a key, and the line on the screen, typed after it, is the one to run.
    const bool whole_line = text != nullptr && count > 0 && text[count - 1] == '\n';
    if (interrupted && !whole_line) {
        // The dropped text stays on the screen; the next prompt starts below it.
        std::printf("\n");
        std::fflush(stdout);
        return terminal_line_discarded;
    }
    if (text == nullptr || count <= 0) {
        std::printf("\n");
        std::fflush(stdout);
        return terminal_input_ended;
    }
    line.assign(text, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (remember && line.find_first_not_of(" \t") != std::string::npos) {
        HistEvent event;
        history(history_list, &event, H_ENTER, line.c_str());
        save_history(line);
    }
    return terminal_line_read;
}
