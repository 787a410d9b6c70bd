// Board files for end-to-end runs of twk and bmor on the emulated board: a
// starting board with images in known blocks, image files, the runs
// themselves, and the byte-wise comparison of a board before and after.
#pragma once

#include "tests/support/console_text.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace reliability {

constexpr std::size_t board_bytes = 0x400000;
constexpr std::size_t block_bytes = 0x40000;

using console_text::bmor_banner;
using console_text::bring_up_lines;
using console_text::first_scan;
using console_text::twk_banner;

// File bytes that classify as a non-executable image that the boot loader
// copies (entry offset 0, Image base 0x8000); the rest a pattern from seed.
inline std::string copied_image_file(std::size_t length, uint8_t seed)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    for (std::size_t at : {std::size_t{0x0C}, std::size_t{0x28}})
        for (std::size_t i = 0; i < 4 && at + i < length; ++i)
            bytes[at + i] = 0;
    if (length > 0x29)
        bytes[0x29] = static_cast<char>(0x80);
    return bytes;
}

// Image 1 in block 0, image 2 in blocks 2 and 3, image 5 in block 6; block
// 5 belongs to no image but holds leftover bytes; every other block erased.
inline std::string start_board()
{
    std::vector<uint8_t> flash(board_bytes, 0xFF);
    const auto file_bytes = [](std::size_t n, uint8_t seed) {
        const std::string s = copied_image_file(n, seed);
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    put_image(flash, {1, "one", 0x0001, file_bytes(1000, 1)});
    put_image(flash, {2, "two", 0x000C, file_bytes(300000, 2)});
    put_image(flash, {5, "five", 0x0040, file_bytes(2000, 5)});
    for (std::size_t i = 100; i < 200; ++i)
        flash[5 * block_bytes + i] = static_cast<uint8_t>(i);
    return std::string(flash.begin(), flash.end());
}

// Bytes that differ between two boards outside the blocks of mask.
inline std::size_t bytes_changed_outside(const std::string& before, const std::string& after, uint32_t mask)
{
    std::size_t changed = 0;
    for (std::size_t at = 0; at < before.size() && at < after.size(); ++at)
        if ((mask >> (at / block_bytes) & 1) == 0 && before[at] != after[at])
            ++changed;
    return changed;
}

inline bool block_is_erased(const std::string& board, int block)
{
    return board.find_first_not_of('\xff', static_cast<std::size_t>(block) * block_bytes) >=
           static_cast<std::size_t>(block + 1) * block_bytes;
}

// Runs twk or bmor in folder on its board.flash, with the given settings.
inline program_result run_on_board_with(const temp_folder& folder, const std::string& program,
                                        const std::vector<std::string>& arguments, const std::string& input,
                                        const std::vector<std::pair<std::string, std::string>>& settings)
{
    program_run run;
    run.program = program == "bmor" ? bmor_path() : twk_path();
    run.arguments = arguments;
    run.input = input;
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    run.environment.insert(run.environment.end(), settings.begin(), settings.end());
    return run_program(run);
}

// The same with the given faults.
inline program_result run_on_board(const temp_folder& folder, const std::string& program,
                                   const std::vector<std::string>& arguments, const std::string& input,
                                   const std::string& faults)
{
    if (faults.empty())
        return run_on_board_with(folder, program, arguments, input, {});
    return run_on_board_with(folder, program, arguments, input, {{"MLOX640_FAULTS", faults}});
}

}  // namespace reliability
