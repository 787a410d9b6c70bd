// The modelled board clock: the time a real MLOX-640 would have spent on
// what the program asked of the emulated one. The real clock is never
// slowed; the bus only counts (platform/emulated/bus.cpp and the chips),
// and the counts are priced here when the program ends.
//
// The typical figures (MLOX640_BOARD_TIMING changes them):
// - Block erase, 1 s; word program, 9 us. The board's chips are
//   28F008-class parts (8 Mbit, sixteen 64-KB blocks, the Intel command
//   set). Intel's 28F008SA FlashFile Memory datasheet gives, at 12 V VPP
//   and 25 C, a typical byte write time of 9 us and a typical block erase
//   time of the order of a second (the maxima are several times larger).
//   The four chips of a word work side by side, so a word costs what one
//   byte costs in one chip, and a block erase what one chip block costs.
// - Bus access, 1 us. Every flash access is one uncached 32-bit access
//   through the QV4417's expansion-ROM window: a PCI transaction to a
//   target that must run a cycle on its slow local bus (a flash read of
//   about 100 ns, plus the bridge's own latency and retries) before it can
//   answer, and that the processor waits for, since reads cannot be posted
//   and every write here is followed by a read that flushes it. Such
//   single accesses through a PCI bridge take about a microsecond each on
//   PCs of the board's era, the same order as an I/O port access.
//
// How busy time and polls are counted, so that nothing is counted twice:
// a program or erase costs its chip time once, from the write that starts
// it; the accesses made while the chips still report it busy (the poll
// rounds that read "busy") lie inside that time and cost nothing more. The
// accesses before the start and from the round that reads "ready" on each
// cost one bus access. So a word program costs 9 accesses (dummy read and
// setup, dummy read and data, dummy read, read status, status, dummy read
// and read array) plus 9 us, whatever the emulated chips' busy count.
#include "platform/emulated/setting_words.h"
#include "platform/emulated/state.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct timing_key {
    std::string_view name;
    uint64_t board_timing::*figure;
};

constexpr timing_key timing_keys[] = {
    {"erase-ns", &board_timing::erase_ns},
    {"program-ns", &board_timing::program_ns},
    {"access-ns", &board_timing::access_ns},
};

// A modelled time above this (about 11 days) is no board's.
constexpr uint64_t most_ns = 1'000'000'000'000'000;

bool parse_nanoseconds(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
    if (error != std::errc{} || end != text.data() + text.size() || number > most_ns)
        return false;
    value = number;
    return true;
}

board_timing timing = typical_board_timing;
// The board time file, held open from the start so that a bad name is
// refused before anything happens to the board; -1 when none was asked for.
int time_descriptor = -1;
std::string time_name;
const char* time_program = "emulator";

// Writes the report over the file's old contents; false after one line on
// standard error when it could not be written whole.
bool write_board_time()
{
    if (time_descriptor < 0)
        return true;
    const int fd = time_descriptor;
    time_descriptor = -1;
    const std::string report = board_time_report(emulated.clock, timing);
    int error = 0;
    if (ftruncate(fd, 0) != 0)
        error = errno;
    for (std::size_t done = 0; error == 0 && done < report.size();) {
        const ssize_t wrote = write(fd, report.data() + done, report.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            error = wrote < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(wrote);
    }
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    std::fprintf(stderr, "%s: MLOX640_BOARD_TIME: %s: %s\n", time_program, time_name.c_str(), std::strerror(error));
    return false;
}

// The failure ends (exit after a refused bring-up, a signal during a flash
// change) still leave the time spent so far.
void write_board_time_at_exit()
{
    static_cast<void>(write_board_time());
}

}  // namespace

bool parse_board_timing(const std::string& text, board_timing& parsed, std::string& error)
{
    board_timing result = parsed;
    std::string_view rest = text;
    for (std::string_view word; next_setting_word(rest, word);) {
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const timing_key* key = nullptr;
        for (const timing_key& candidate : timing_keys) {
            if (name == candidate.name)
                key = &candidate;
        }
        if (key == nullptr) {
            error = "unknown figure " + std::string(word) + " (erase-ns, program-ns or access-ns)";
            return false;
        }
        if (equals == std::string_view::npos || !parse_nanoseconds(word.substr(equals + 1), result.*key->figure)) {
            error = std::string(word) + ": expected " + std::string(name) + "=NANOSECONDS, a decimal from 0 to " +
                    std::to_string(most_ns);
            return false;
        }
    }
    parsed = result;
    return true;
}

namespace {

// Wide enough for any count times any figure, and the sum of three such:
// a report never wraps, whatever MLOX640_BOARD_TIMING says.
using wide = unsigned __int128;

std::string decimal(wide value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

std::string board_time_report(const board_counts& counts, const board_timing& figures)
{
    const wide erase_ns = wide{counts.erases} * figures.erase_ns;
    const wide program_ns = wide{counts.programs} * figures.program_ns;
    const wide access_ns = (wide{counts.reads} + counts.writes) * figures.access_ns;
    const std::pair<const char*, wide> lines[] = {
        {"total_ns", erase_ns + program_ns + access_ns},
        {"erase_ns", erase_ns},
        {"program_ns", program_ns},
        {"access_ns", access_ns},
        {"erases", counts.erases},
        {"programs", counts.programs},
        {"reads", counts.reads},
        {"writes", counts.writes},
        {"busy_accesses", counts.busy_accesses},
        {"erase_time_ns", figures.erase_ns},
        {"program_time_ns", figures.program_ns},
        {"access_time_ns", figures.access_ns},
    };
    std::string report;
    for (const auto& [name, value] : lines)
        report += std::string(name) + " " + decimal(value) + "\n";
    return report;
}

void read_board_timing(const char* program, const std::string& timing_text)
{
    std::string error;
    if (!parse_board_timing(timing_text, timing, error)) {
        std::fprintf(stderr, "%s: MLOX640_BOARD_TIMING: %s\n", program, error.c_str());
        std::exit(1);
    }
}

void open_board_time(const char* program, const std::string& time_path, const std::string& board_path)
{
    time_program = program;
    if (time_path.empty())
        return;
    // Not truncated until the end, and never when it is the board file.
    struct stat board {};
    const bool board_exists = !board_path.empty() && stat(board_path.c_str(), &board) == 0;
    // Without waiting: a FIFO put in its place since the check would hold
    // the open until a reader came.
    const int fd = open(time_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "%s: MLOX640_BOARD_TIME: %s: %s\n", program, time_path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    struct stat status {};
    const bool known = fstat(fd, &status) == 0;
    const bool is_board = known && (is_emulated_board_file(status) || (board_exists && status.st_dev == board.st_dev &&
                                                                        status.st_ino == board.st_ino));
    if (!known || !S_ISREG(status.st_mode) || is_board) {
        close(fd);
        std::fprintf(stderr, "%s: MLOX640_BOARD_TIME: %s: %s\n", program, time_path.c_str(),
                     S_ISREG(status.st_mode) ? "is the board file" : "not a regular file");
        std::exit(1);
    }
    note_output_file(false, status);
    time_descriptor = fd;
    time_name = time_path;
    static bool registered = false;
    if (!registered)
        std::atexit(write_board_time_at_exit);
    registered = true;
}

bool finish_board_clock()
{
    return write_board_time();
}

bool modelled_board_time(uint64_t& ns)
{
    if (time_descriptor < 0)
        return false;
    const board_counts& counts = emulated.clock;
    ns = counts.erases * timing.erase_ns + counts.programs * timing.program_ns +
         (counts.reads + counts.writes) * timing.access_ns;
    return true;
}
