// The emulated machine's output files, the trace (MLOX640_TRACE) and the
// board time file (MLOX640_BOARD_TIME): never a file the run reads or
// writes otherwise. Each must be a regular file or missing, and is refused
// at start, before anything is made or opened, when it names the board
// file, a file on the command line or the other output.
#include "platform/emulated/state.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

// A file as a path names it: the file itself when it exists, else the
// name it would get (its folder's real path and its own name).
struct file_name {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string would_be;
};

file_name identify(const std::string& path)
{
    file_name name;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        name.exists = true;
        name.device = status.st_dev;
        name.inode = status.st_ino;
        return name;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char real[PATH_MAX];
    name.would_be = realpath(folder.c_str(), real) != nullptr ? std::string(real) : folder;
    name.would_be += "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    return name;
}

bool same_file(const file_name& a, const file_name& b)
{
    if (a.exists || b.exists)
        return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    return a.would_be == b.would_be;
}

struct opened_output {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

opened_output opened_trace;
opened_output opened_time;

[[noreturn]] void refuse(const char* program, const char* setting, const std::string& path, const char* reason)
{
    std::fprintf(stderr, "%s: %s: %s: %s\n", program, setting, path.c_str(), reason);
    std::exit(1);
}

}  // namespace

void check_output_settings(const char* program, const std::string& trace_path, const std::string& time_path,
                           const std::string& board_path)
{
    const std::pair<const char*, const std::string*> outputs[] = {
        {"MLOX640_TRACE", &trace_path},
        {"MLOX640_BOARD_TIME", &time_path},
    };
    for (const auto& [setting, path] : outputs) {
        if (path->empty())
            continue;
        // Looked at, not opened: opening a FIFO would wait for its reader.
        struct stat status {};
        if (stat(path->c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            refuse(program, setting, *path, "not a regular file");
        const file_name output = identify(*path);
        if (!board_path.empty() && same_file(output, identify(board_path)))
            refuse(program, setting, *path, "is the board file");
        for (const std::string& named : command_line_files()) {
            if (same_file(output, identify(named)))
                refuse(program, setting, *path, "is a file on the command line");
        }
    }
    if (!trace_path.empty() && !time_path.empty() && same_file(identify(trace_path), identify(time_path)))
        refuse(program, "MLOX640_BOARD_TIME", time_path, "is the trace file (MLOX640_TRACE)");
}

void note_output_file(bool trace, const struct stat& status)
{
    opened_output& output = trace ? opened_trace : opened_time;
    output.known = true;
    output.device = status.st_dev;
    output.inode = status.st_ino;
}

const char* emulated_output_role(const struct stat& status)
{
    const auto is = [&status](const opened_output& output) {
        return output.known && output.device == status.st_dev && output.inode == status.st_ino;
    };
    if (is(opened_trace))
        return "is the trace file (MLOX640_TRACE)";
    if (is(opened_time))
        return "is the board time file (MLOX640_BOARD_TIME)";
    return nullptr;
}
