// The emulated machine as the environment describes it: the faults
// (MLOX640_FAULTS), the trace file (MLOX640_TRACE) and the board file
// (MLOX640_BOARD) whose bytes are the flash. The board file is mapped
// shared, so every completed program and erase is in the file however the
// process ends, and it is held under an exclusive lock until exit.
#include "platform/emulated/state.h"
#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t trace_buffer_size = 1 << 20;

// Opened once per process, kept open until exit: the descriptor holds the
// lock and the mapping stays for the life of the program.
int board_descriptor = -1;
// The board file's identity, kept so that no other name or link to it is
// ever taken for an image, a Read target or the trace.
bool board_known = false;
dev_t board_device = 0;
ino_t board_inode = 0;
std::string trace_name;

std::string default_board_path()
{
    const std::string state = environment_setting("XDG_STATE_HOME");
    if (!state.empty() && state[0] == '/')
        return state + "/mlox640/board.flash";
    const std::string home = environment_setting("HOME");
    if (home.empty())
        return std::string();
    return home + "/.local/state/mlox640/board.flash";
}

void report_board(const char* program, const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "%s: board file %s: %s\n", program, path.c_str(), reason.c_str());
}

// Creates the folders above path, as mkdir -p does.
bool make_folders(const std::string& path, std::string& reason)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = "cannot create folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// A missing board file is made erased under a temporary name and then
// linked into place, so no other program ever sees it half made. Returns
// false with a reason when it cannot be made; a file that appeared in the
// meantime is fine.
bool create_erased(const std::string& path, std::string& reason)
{
    if (!make_folders(path, reason))
        return false;
    std::string temporary = path + ".XXXXXX";
    file_descriptor file(mkstemp(temporary.data()));
    if (file.fd < 0) {
        reason = std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    const std::vector<uint8_t> erased(emulated_flash_size, 0xFF);
    bool made = write_all(file.fd, erased.data(), erased.size());
    if (!made)
        reason = std::string("cannot create: ") + std::strerror(errno);
    fchmod(file.fd, 0666 & ~current_umask());
    file.close();
    if (made && link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        reason = std::string("cannot create: ") + std::strerror(errno);
        made = false;
    }
    unlink(temporary.c_str());
    return made;
}

// Opens, locks and maps the board file; nullptr with a reason when it
// cannot be used, in which case the file is left as it was.
uint8_t* open_board(const std::string& path, std::string& reason)
{
    file_descriptor file(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.fd < 0 && errno == ENOENT) {
        if (!create_erased(path, reason))
            return nullptr;
        file.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (file.fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    if (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? "in use by another running program" : std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode) || status.st_size != static_cast<off_t>(emulated_flash_size)) {
        reason = S_ISREG(status.st_mode) ? "size is " + std::to_string(status.st_size) + " bytes, not " +
                                               std::to_string(emulated_flash_size)
                                         : std::string("not a regular file");
        return nullptr;
    }
    void* flash = mmap(nullptr, emulated_flash_size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
    if (flash == MAP_FAILED) {
        reason = std::strerror(errno);
        return nullptr;
    }
    board_descriptor = file.release();
    board_known = true;
    board_device = status.st_dev;
    board_inode = status.st_ino;
    return static_cast<uint8_t*>(flash);
}

// The board file as the probe sees it, changing nothing: mapped privately,
// so that no write reaches the file, and not locked. A missing file is
// reported and stands in as an erased board in memory. nullptr with a
// reason when the file cannot be used.
uint8_t* look_at_board(const char* program, const std::string& path, std::string& reason)
{
    file_descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0 && errno == ENOENT) {
        report_board(program, path, "would be created erased");
        static std::vector<uint8_t> erased;
        erased.assign(emulated_flash_size, 0xFF);
        return erased.data();
    }
    if (file.fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    void* flash = MAP_FAILED;
    if (fstat(file.fd, &status) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    else if (status.st_size != static_cast<off_t>(emulated_flash_size))
        reason = "size is " + std::to_string(status.st_size) + " bytes, not " + std::to_string(emulated_flash_size);
    else if ((flash = mmap(nullptr, emulated_flash_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd, 0)) == MAP_FAILED)
        reason = std::strerror(errno);
    if (flash != MAP_FAILED) {
        board_known = true;
        board_device = status.st_dev;
        board_inode = status.st_ino;
    }
    return flash == MAP_FAILED ? nullptr : static_cast<uint8_t*>(flash);
}

// Opens the trace for appending; ends the program when it cannot be opened
// or is the board file itself, whose size the trace would change. A trace
// file made here for nothing is removed again.
std::FILE* open_trace(const char* program, const std::string& trace_path, const std::string& board_path)
{
    struct stat status {};
    const bool existed = stat(trace_path.c_str(), &status) == 0;
    // Without waiting: a FIFO put in its place since the check would hold
    // the open until a reader came.
    const int fd = open(trace_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    std::FILE* trace = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!trace) {
        std::fprintf(stderr, "%s: MLOX640_TRACE: %s: %s\n", program, trace_path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    struct stat board {};
    const bool known = fstat(fileno(trace), &status) == 0;
    const bool is_board = known && !board_path.empty() && stat(board_path.c_str(), &board) == 0 &&
                          board.st_dev == status.st_dev && board.st_ino == status.st_ino;
    if (!known || !S_ISREG(status.st_mode) || is_board) {
        std::fclose(trace);
        if (!existed)
            unlink(trace_path.c_str());
        std::fprintf(stderr, "%s: MLOX640_TRACE: %s: %s\n", program, trace_path.c_str(),
                     is_board ? "is the board file" : "not a regular file");
        std::exit(1);
    }
    note_output_file(true, status);
    // Written out when full and at exit.
    std::setvbuf(trace, nullptr, _IOFBF, trace_buffer_size);
    trace_name = trace_path;
    return trace;
}

}  // namespace

std::string emulated_board_path()
{
    const std::string path = environment_setting("MLOX640_BOARD");
    return path.empty() ? default_board_path() : path;
}

bool is_emulated_board_file(const struct stat& status)
{
    return board_known && status.st_dev == board_device && status.st_ino == board_inode;
}

bool finish_emulated_machine()
{
    const bool timed = finish_board_clock();
    std::FILE* trace = emulated.trace_file;
    if (trace == nullptr)
        return timed;
    emulated.trace_file = nullptr;
    emulated.tracing = emulated.trace_vector != nullptr;
    int error = emulated.trace_error;
    if (std::fflush(trace) != 0 && error == 0)
        error = errno;
    if (std::ferror(trace) && error == 0)
        error = EIO;
    if (std::fclose(trace) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return timed;
    std::fprintf(stderr, "%s: MLOX640_TRACE: %s: %s\n", emulated.program, trace_name.c_str(), std::strerror(error));
    return false;
}

void start_emulated_machine(const char* program, bool look_only)
{
    emulated.program = program;

    emulated_faults faults;
    std::string error;
    if (!parse_faults(environment_setting("MLOX640_FAULTS"), faults, error)) {
        std::fprintf(stderr, "%s: MLOX640_FAULTS: %s\n", program, error.c_str());
        std::exit(1);
    }

    const std::string path = emulated_board_path();

    read_board_timing(program, environment_setting("MLOX640_BOARD_TIMING"));

    std::FILE* trace = nullptr;
    const std::string trace_path = look_only ? std::string() : environment_setting("MLOX640_TRACE");
    const std::string time_path = look_only ? std::string() : environment_setting("MLOX640_BOARD_TIME");
    check_output_settings(program, trace_path, time_path, path);
    if (!trace_path.empty())
        trace = open_trace(program, trace_path, path);
    // Before the board file, which a refusal here leaves unmade.
    open_board_time(program, time_path, path);

    uint8_t* flash = nullptr;
    std::string reason;
    if (path.empty())
        report_board(program, "(none)", "neither MLOX640_BOARD nor HOME is set");
    else if (!(flash = look_only ? look_at_board(program, path, reason) : open_board(path, reason)))
        report_board(program, path, reason);

    install_emulated_machine_with_file(flash, faults, trace);
}
