// twk at a real terminal: a tmux server of its own (its socket in a scratch
// folder) runs the built twk in a pane on the folder's own board, HOME and
// XDG_STATE_HOME; keys go in with send-keys and the screen comes back with
// capture-pane. The server is killed when the object goes.
#pragma once

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

inline std::string find_tmux()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

class terminal_session {
public:
    // The folder holds the board file, the history and the files that
    // commands name; a second session on the same folder finds them again.
    // settings are added to twk's environment (such as MLOX640_FAULTS).
    // command_line, when given, runs in place of twk (shell words, quoted).
    explicit terminal_session(const temp_folder& folder,
                              std::vector<std::pair<std::string, std::string>> settings = {},
                              const std::string& command_line = "")
        : folder_(folder.path()), tmux_(find_tmux()), settings_(std::move(settings))
    {
        if (tmux_.empty())
            throw std::runtime_error("tmux is not installed; ./scripts/test installs it");
        // A socket of its own for each session: the server of an earlier
        // one may still be going away.
        static int sessions = 0;
        socket_ = folder_ + "/tmux-" + std::to_string(++sessions) + ".socket";
        // When twk ends, the pane says how, and stays, as the user's shell
        // would. Ctrl-C reaches the whole foreground group; the shell here
        // outlives it as an interactive one does (twk starts with SIGINT
        // at its default all the same).
        const std::string program = command_line.empty() ? "'" + std::string(twk_path()) + "'" : command_line;
        const std::string command = "trap : INT; cd '" + folder_ + "' && " + program +
                                    "; echo \"[twk ended: $?]\"; exec sleep 600";
        const program_result started = tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y",
                                             "40", "sh", "-c", command});
        if (started.status != 0)
            throw std::runtime_error("tmux cannot start a session: " + started.err);
        started_ = true;
    }
    ~terminal_session()
    {
        if (started_)
            tmux({"kill-server"});
    }
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    // Key names as send-keys knows them ("Up", "C-r", "Enter").
    void keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments = {"send-keys", "-t", "0"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        tmux(arguments);
    }
    // Text typed as it stands.
    void type(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

    // Everything the pane has shown, its scrollback included, one string a line.
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        std::stringstream text(tmux({"capture-pane", "-p", "-t", "0", "-S", "-"}).out);
        std::string line;
        while (std::getline(text, line))
            result.push_back(line);
        while (!result.empty() && result.back().empty())
            result.pop_back();
        return result;
    }
    // The pane's text with each wrapped line joined back into the line the
    // program wrote, its blanks kept (a wrap may fall just after one).
    std::string unwrapped()
    {
        return tmux({"capture-pane", "-p", "-J", "-t", "0", "-S", "-"}).out;
    }
    std::string screen()
    {
        std::string joined;
        for (const std::string& line : lines())
            joined += line + "\n";
        return joined;
    }
    // The line the cursor stands on, as shown, up to the cursor at least
    // (the blanks that the screen does not keep put back up to it).
    std::string cursor_line()
    {
        std::stringstream position(tmux({"display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y}"}).out);
        std::size_t column = 0;
        int row = -1;
        position >> column >> row;
        std::stringstream visible(tmux({"capture-pane", "-p", "-t", "0"}).out);
        std::string line;
        for (int i = 0; std::getline(visible, line); ++i) {
            if (i == row)
                return line.size() < column ? line + std::string(column - line.size(), ' ') : line;
        }
        return std::string();
    }

    // Polls the pane until holds() is true, for at most 30 seconds: the
    // test command runs several tests per core beside the real-kernel
    // guests, and a starved twk may take seconds to answer a key.
    bool wait_until(const std::function<bool()>& holds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (holds())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return holds();
    }
    // Waits until the cursor line reads exactly text.
    bool wait_for_line(const std::string& text)
    {
        return wait_until([&] { return cursor_line() == text; });
    }
    // Waits until text has been shown count times in all.
    bool wait_for_count(const std::string& text, int count)
    {
        return wait_until([&] { return occurrences(text) >= count; });
    }
    int occurrences(const std::string& text)
    {
        const std::string shown = screen();
        int count = 0;
        for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
            ++count;
        return count;
    }

private:
    program_result tmux(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"-S", socket_});
        program_run run;
        run.program = tmux_;
        run.arguments = arguments;
        run.folder = folder_;
        run.environment = settings_;
        // The folder's board.flash, unless the settings name another.
        if (std::none_of(settings_.begin(), settings_.end(),
                         [](const auto& setting) { return setting.first == "MLOX640_BOARD"; }))
            run.environment.push_back({"MLOX640_BOARD", folder_ + "/board.flash"});
        run.environment.push_back({"TERM", "xterm"});
        return run_program(run);
    }

    std::string folder_;
    std::string tmux_;
    std::vector<std::pair<std::string, std::string>> settings_;
    std::string socket_;
    bool started_ = false;
};

// Types a line and waits until twk has shown the next prompt.
inline void enter_line(terminal_session& twk, const std::string& line)
{
    // The screen keeps no blanks at a line's end: an empty prompt shows as "TWK>".
    const int prompts = twk.occurrences("TWK>");
    twk.type(line);
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_until([&] { return twk.cursor_line() == "TWK> " && twk.occurrences("TWK>") > prompts; }))
        << twk.screen();
}
