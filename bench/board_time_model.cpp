// bench/run's board-time figures for one job, beside the time the emulated
// machine measured for it (MLOX640_BOARD_TIME):
//
//   board_time_model TIME_FILE BEFORE AFTER MASK CHECKED OLD_ERASES OLD_PROGRAMS
//
// BEFORE and AFTER are the board file before and after the job; MASK the
// blocks the job works on, CHECKED those it reads through to learn whether
// they are erased (both hexadecimal). OLD_ERASES and OLD_PROGRAMS are the
// erases and word programs the job made before blocks and words were
// skipped (every chosen block, every word of each image), or -1 when the
// job skipped them already. Prints, in seconds:
//
//   today NEW FLOOR
//
// - new: the measured total.
// - today: the measured run, plus the erases and programs it left out, each
//   at its modelled cost (the operation's time and its 9 bus accesses), less
//   the reads of the erased-block check, which the old way did not make.
// - floor: from the bytes alone. A block is erased when the job needs a 1
//   where it holds a 0; a word is programmed when its new value differs
//   from what is there (after that erase); each such operation costs its
//   time and its 9 bus accesses. Each word programmed is read once for the
//   verify, and each word of a block that is not erased and keeps its value
//   is read once, since nothing else tells that it may be left alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t block_bytes = 0x40000;
constexpr uint32_t flash_bytes = 16 * block_bytes;
constexpr uint32_t erased_word = 0xFFFFFFFF;
constexpr uint64_t accesses_per_operation = 9;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "board_time_model: %s\n", why.c_str());
    std::exit(1);
}

std::string read_all(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t word_at(const std::string& board, uint32_t physical)
{
    uint32_t word = 0;
    for (uint32_t lane = 0; lane < 4; ++lane)
        word |= static_cast<uint32_t>(static_cast<uint8_t>(board[physical + lane])) << (8 * lane);
    return word;
}

// Where the word of a flash offset lies in the board file: the first 64
// bytes are wired with their 32-byte halves exchanged.
uint32_t physical(uint32_t offset)
{
    if (offset < 32)
        return offset + 32;
    if (offset < 64)
        return offset - 32;
    return offset;
}

// The reads of the erased-block check: through the first word that is not
// all ones, or the whole block.
uint64_t check_reads(const std::string& board, uint32_t block)
{
    for (uint32_t at = 0; at < block_bytes; at += 4) {
        if (word_at(board, physical(block * block_bytes + at)) != erased_word)
            return at / 4 + 1;
    }
    return block_bytes / 4;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8)
        fail("usage: board_time_model TIME_FILE BEFORE AFTER MASK CHECKED OLD_ERASES OLD_PROGRAMS");
    std::map<std::string, uint64_t> measured;
    {
        std::istringstream lines(read_all(argv[1]));
        std::string name;
        uint64_t value = 0;
        while (lines >> name >> value)
            measured[name] = value;
    }
    for (const char* name : {"total_ns", "erases", "programs", "erase_time_ns", "program_time_ns", "access_time_ns"}) {
        if (measured.find(name) == measured.end())
            fail(std::string(argv[1]) + " has no " + name);
    }
    const std::string before = read_all(argv[2]);
    const std::string after = read_all(argv[3]);
    if (before.size() != flash_bytes || after.size() != flash_bytes)
        fail("the boards must be 4 MB");
    const uint32_t mask = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
    const uint32_t checked = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 16));
    const long long old_erases = std::atoll(argv[6]);
    const long long old_programs = std::atoll(argv[7]);

    const double erase = static_cast<double>(measured["erase_time_ns"]);
    const double program = static_cast<double>(measured["program_time_ns"]);
    const double access = static_cast<double>(measured["access_time_ns"]);
    const double erase_cost = erase + accesses_per_operation * access;
    const double program_cost = program + accesses_per_operation * access;

    double floor_ns = 0;
    uint64_t checks = 0;
    for (uint32_t block = 0; block < 16; ++block) {
        if ((checked >> block & 1) != 0)
            checks += check_reads(before, block);
        if ((mask >> block & 1) == 0)
            continue;
        bool must_erase = false;
        for (uint32_t at = block * block_bytes; at < (block + 1) * block_bytes && !must_erase; at += 4)
            must_erase = (~word_at(before, at) & word_at(after, at)) != 0;
        if (must_erase)
            floor_ns += erase_cost;
        for (uint32_t at = block * block_bytes; at < (block + 1) * block_bytes; at += 4) {
            const uint32_t there = must_erase ? erased_word : word_at(before, at);
            if (word_at(after, at) != there)
                floor_ns += program_cost + access;
            else if (!must_erase)
                floor_ns += access;
        }
    }

    const double new_ns = static_cast<double>(measured["total_ns"]);
    double today_ns = new_ns - static_cast<double>(checks) * access;
    if (old_erases >= 0)
        today_ns += static_cast<double>(old_erases - static_cast<long long>(measured["erases"])) * erase_cost;
    if (old_programs >= 0)
        today_ns += static_cast<double>(old_programs - static_cast<long long>(measured["programs"])) * program_cost;
    std::printf("%.3f %.3f %.3f\n", today_ns / 1e9, new_ns / 1e9, floor_ns / 1e9);
    return 0;
}
