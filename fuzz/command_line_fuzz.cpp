// twk's command path over arbitrary input: the input is standard input to
// the command loop, so it is both the command lines (NUL, tabs, carriage
// returns, over-long lines, any word) and the replies to the yes/no
// questions. The board starts each input with the same images; Program and
// Read work on a few files in a scratch folder. A first byte from 0xF0 up
// gives the input failing chips (take_faults).
#include "fuzz/fuzz_board.h"

#include "shell/command_shell.h"
#include "store/image_header.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

std::vector<uint8_t> start_flash;
std::array<uint8_t, 16> start_map;
uint32_t start_image_starts = 0;
std::array<uint8_t, 16> start_image_start_numbers{};

void write_bytes(const char* name, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0)
        std::abort();
}

std::vector<uint8_t> pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13 + i / 256);
    return bytes;
}

void put_word(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int lane = 0; lane < 4; ++lane)
        bytes[at + static_cast<std::size_t>(lane)] = static_cast<uint8_t>(value >> (8 * lane));
}

void run_line(const char* text)
{
    std::vector<char> line(text, text + std::strlen(text) + 1);
    dispatch_line(line.data());
}

// Files the inputs can name, and a board holding images 1, 2 and 7 (7 with
// a bad checksum), blocks 2 to 4, 6 to 8 and 10 to 15 free.
void prepare()
{
    silence_standard_output();
    enter_scratch_folder();
    write_bytes("a", pattern(5, 1));
    std::vector<uint8_t> executable = pattern(300, 2);
    put_word(executable, 0x0C, 0xEB00001E);
    write_bytes("b", executable);
    std::vector<uint8_t> copied = pattern(0x40000, 3);
    put_word(copied, 0x0C, 0);
    put_word(copied, 0x28, 0x8000);
    write_bytes("c", copied);
    std::vector<uint8_t> in_flash = pattern(200, 4);
    put_word(in_flash, 0x0C, 0);
    put_word(in_flash, 0x28, 0x41000000 + 5 * 0x40000 + 0xC0);
    write_bytes("e", in_flash);
    ::mkdir("d", 0755);
    kept_files = {"a", "b", "c", "d", "e"};

    open_fuzz_board();
    run_line("Program 2 two c");
    run_line("Program 1 one a 5");
    run_line("Program 7 seven b 9 noboot");
    // A word of image 7's data that no longer sums: a checksum error.
    fuzz_flash[9 * 0x40000 + 100] ^= 0x10;
    scan_blocks();
    start_flash = fuzz_flash;
    start_map = block_map;
    start_image_starts = image_starts;
    start_image_start_numbers = image_start_numbers;
}


// A first byte from 0xF0 up is no part of the commands: it gives this
// input chips that fail, so that the handlers' error paths run too. Its low
// four bits n: n mod 3 picks program errors, erase errors or lost writes;
// n / 3 picks lane 0, 1, 2, 3 or all four, and 15 gives every fault in
// every lane. Chips that never get ready are left out: each of their polls
// waits out its time limit.
bool take_faults(const uint8_t*& data, std::size_t& size)
{
    if (size == 0 || data[0] < 0xF0)
        return false;
    const int n = data[0] & 0x0F;
    ++data;
    --size;
    emulated_faults faults;
    const uint8_t lanes = n == 15 ? 0xF : n / 3 == 4 ? 0xF : static_cast<uint8_t>(1u << (n / 3));
    const lane_fault fault{lanes, -1};
    if (n == 15 || n % 3 == 0)
        faults.program_error.push_back(fault);
    if (n == 15 || n % 3 == 1)
        faults.erase_error.push_back(fault);
    if (n == 15 || n % 3 == 2)
        faults.lost_write.push_back(fault);
    install_fuzz_machine(faults);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const bool faulty = take_faults(data, size);
    if (size == 0) {
        if (faulty)
            install_fuzz_machine(emulated_faults{});
        return 0;
    }
    std::memcpy(fuzz_flash.data(), start_flash.data(), start_flash.size());
    block_map = start_map;
    image_starts = start_image_starts;
    image_start_numbers = start_image_start_numbers;
    std::FILE* input = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (input == nullptr)
        std::abort();
    shell_input = input;
    seams_armed = true;
    const int jumped = setjmp(exit_return);
    if (jumped == 0)
        command_loop();
    seams_armed = false;
    shell_input = stdin;
    std::fclose(input);
    std::fflush(stdout);
    // Quit is the only way out of a command: status 0, or 1 once any
    // command of the process has printed a failure.
    if (jumped != 0 && jumped != 1 && jumped != 2) {
        std::fprintf(stderr, "a command ended twk with status %d\n", jumped - 1);
        std::abort();
    }
    clear_scratch_folder(kept_files);
    if (faulty)
        install_fuzz_machine(emulated_faults{});
    return 0;
}
