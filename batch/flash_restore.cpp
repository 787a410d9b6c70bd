// bmor --restore: the flash made equal to a backup file, block by block.
// A block that already holds the file's bytes is not touched; one that
// needs a bit turned from 0 to 1 is erased first, since programming only
// clears bits; then only the words that differ from what the block holds
// are programmed, and the block is read back.
#include "batch/flash_backup.h"

#include "board/failure_report.h"
#include "board/flash.h"
#include "board/window_check.h"
#include "board/progress_line.h"

#include <cstdio>

namespace {

enum class block_change { none, program, erase_and_program };

// What it takes to turn the block at start into the file's words.
block_change change_needed(int32_t start, const std::vector<uint32_t>& file_words)
{
    block_change change = block_change::none;
    for (std::size_t k = 0; k < block_words; ++k) {
        const uint32_t flash_word = read_flash_word(flash_offset_at(start + static_cast<int32_t>(4 * k)));
        if (flash_word == file_words[k])
            continue;
        if ((file_words[k] & ~flash_word) != 0)
            return block_change::erase_and_program;
        change = block_change::program;
    }
    return change;
}

// The word of a block that holds an image header's number and signature.
constexpr int32_t signature_word = 4;

// Programs the words of the block that differ from the file's; the count
// programmed, or -1 after the message at the first that fails. The word
// that would hold a header's signature goes last, as the writers program
// it: a restore cut short never leaves a signature over a mask or length
// still erased, which a scan would take for an image claiming every block.
int32_t program_differing_words(int32_t block, int32_t start, const std::vector<uint32_t>& file_words)
{
    const int32_t last = start + signature_word;
    int32_t programmed = 0;
    const auto program_word = [&](std::size_t k) {
        const int32_t physical = start + static_cast<int32_t>(4 * k);
        const int32_t offset = flash_offset_at(physical);
        if (read_flash_word(offset) == file_words[k])
            return true;
        if (!program_flash_word(offset, file_words[k])) {
            print_failure("ERROR: programming flash block %d at offset 0x%06x\n", block, physical);
            return false;
        }
        ++programmed;
        return true;
    };
    for (std::size_t k = 0; k < block_words; ++k) {
        if (flash_offset_at(start + static_cast<int32_t>(4 * k)) != last && !program_word(k))
            return -1;
    }
    // The physical place of the signature word: the exchange of block 0's
    // first 64 bytes is its own inverse.
    const auto last_k = static_cast<std::size_t>(flash_offset_at(last) - start) / 4;
    if (!program_word(last_k))
        return -1;
    return programmed;
}

// Reads the block back; false after the message at the first word that
// does not hold the file's.
bool block_holds(int32_t block, int32_t start, const std::vector<uint32_t>& file_words)
{
    for (std::size_t k = 0; k < block_words; ++k) {
        const int32_t physical = start + static_cast<int32_t>(4 * k);
        const uint32_t flash_word = read_flash_word(flash_offset_at(physical));
        if (flash_word != file_words[k]) {
            print_failure("ERROR: verifying flash block %d at offset 0x%06x: flash holds 0x%08x, file 0x%08x\n",
                          block, physical, flash_word, file_words[k]);
            return false;
        }
    }
    return true;
}

}  // namespace

int restore_flash(int file_descriptor, const char* path)
{
    std::printf("Restoring flash from %s\n", path);
    std::fflush(stdout);
    std::vector<uint32_t> file_words;
    int kept = 0, programmed = 0, erased = 0;
    start_progress(std::string("Restoring from ") + path, backup_file_size);
    for (int32_t block = 0; block < flash_blocks; ++block) {
        // Nothing is erased or programmed through a window that was lost.
        if (!window_still_ours())
            return 0;
        show_progress(static_cast<uint64_t>(block) * block_size);
        if (!read_backup_block(file_descriptor, path, block, file_words))
            return 0;
        const int32_t start = block * static_cast<int32_t>(block_size);
        const block_change change = change_needed(start, file_words);
        if (change == block_change::none) {
            clear_progress();
            std::printf("Flash block %d kept\n", block);
            std::fflush(stdout);
            ++kept;
            continue;
        }
        if (change == block_change::erase_and_program && !erase_flash_block(block)) {
            print_failure("ERROR: erasing flash block %d\n", block);
            report_file_problem(path, "not restored: a flash block failed to erase");
            return 0;
        }
        const int32_t words = program_differing_words(block, start, file_words);
        if (words < 0 || !block_holds(block, start, file_words)) {
            report_file_problem(path, "not restored: the flash did not take its words");
            return 0;
        }
        clear_progress();
        if (change == block_change::erase_and_program) {
            std::printf("Flash block %d erased and programmed: %d words\n", block, words);
            ++erased;
        } else {
            std::printf("Flash block %d programmed: %d words\n", block, words);
            ++programmed;
        }
        std::fflush(stdout);
    }
    finish_progress();
    std::printf("Flash restored from %s: %d blocks kept, %d programmed, %d erased and programmed\n", path, kept,
                programmed, erased);
    return 1;
}
