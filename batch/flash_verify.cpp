// bmor --verify: the flash compared with a backup file, byte by byte.
#include "batch/flash_backup.h"

#include "board/failure_report.h"
#include "board/flash.h"
#include "board/window_check.h"
#include "board/progress_line.h"

#include <cstdio>
#include <string>

namespace {

// Differences shown one by one; the rest are only counted.
constexpr int differences_shown = 8;

}  // namespace

int verify_flash(int file_descriptor, const char* path)
{
    std::printf("Verifying flash against %s\n", path);
    std::vector<uint32_t> file_words;
    uint64_t bytes_differing = 0;
    uint32_t blocks_differing = 0;
    int shown = 0;
    // The differences shown wait for the last check of the window.
    std::string shown_lines;
    start_progress(std::string("Verifying against ") + path, backup_file_size);
    // The window is checked before each block and after the last word:
    // a comparison through a lost window has no result.
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (!window_still_ours())
            return 0;
        show_progress(static_cast<uint64_t>(block) * block_size);
        if (!read_backup_block(file_descriptor, path, block, file_words))
            return 0;
        const int32_t start = block * static_cast<int32_t>(block_size);
        for (std::size_t k = 0; k < block_words; ++k) {
            const int32_t physical = start + static_cast<int32_t>(4 * k);
            const uint32_t flash_word = read_flash_word(flash_offset_at(physical));
            const uint32_t file_word = file_words[k];
            if (flash_word == file_word)
                continue;
            blocks_differing |= 1u << block;
            for (int lane = 0; lane < 4; ++lane) {
                const unsigned flash_byte = flash_word >> (8 * lane) & 0xFF;
                const unsigned file_byte = file_word >> (8 * lane) & 0xFF;
                if (flash_byte == file_byte)
                    continue;
                ++bytes_differing;
                if (shown < differences_shown) {
                    char line[64];
                    std::snprintf(line, sizeof line, "Offset 0x%06x: flash 0x%02x, file 0x%02x\n",
                                  physical + lane, flash_byte, file_byte);
                    shown_lines += line;
                    ++shown;
                }
            }
        }
    }
    if (!window_still_ours())
        return 0;
    finish_progress();
    std::fputs(shown_lines.c_str(), stdout);
    if (bytes_differing == 0) {
        std::printf("Flash and %s are equal\n", path);
        return 1;
    }
    std::printf("%llu %s, in %d of %d blocks:", static_cast<unsigned long long>(bytes_differing),
                bytes_differing == 1 ? "byte differs" : "bytes differ", __builtin_popcount(blocks_differing),
                flash_blocks);
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (blocks_differing >> block & 1)
            std::printf(" %d", block);
    }
    std::printf("\n");
    report_file_problem(path, "differs from the flash");
    return 0;
}
