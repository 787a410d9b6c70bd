// Whole-flash backup for bmor: the flash as the bus sees it, into a file
// (--save), compared with a file (--verify) and made equal to a file
// (--restore). A backup file holds the 4,194,304 bytes of the flash in the
// board file's own layout: file byte p is the flash byte at physical offset
// p, so the exchange of the first 64 bytes that the word operations apply to
// their offsets is undone on the way to and from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class backup_action { none, save, verify, restore };

struct backup_request {
    backup_action action = backup_action::none;
    const char* path = nullptr;
};

constexpr int64_t backup_file_size = 0x400000;

// What the check of FILE before the platform starts found.
struct backup_check {
    int fd = -1;               // FILE opened for verify and restore
    std::string error;         // the ERROR line of a refusal
    std::string reason;        // its cause, for "bmor: FILE: REASON"
};

// Checks FILE before the platform starts, so that a refusal makes no board
// file and no folder: for save, that it is missing or a regular file; for
// verify and restore, that it opens as a regular file of exactly the
// flash's size. false when it is refused; nothing is printed.
bool check_backup_file(const backup_request& request, backup_check& check);

// Runs the checked request after the banner: brings the board up, does the
// work and returns bmor's exit status. Every failure that concerns FILE
// adds "bmor: FILE: REASON" on standard error.
int run_backup(const backup_request& request, int backup_fd);

// The three commands, on a board that is up. Each prints its own progress
// and failures; 1 = done (for verify: the flash equals the file), 0 = not.
// verify and restore read the file through file_descriptor, which
// open_backup_file has checked.
int save_flash(const char* path);
int verify_flash(int file_descriptor, const char* path);
int restore_flash(int file_descriptor, const char* path);

// Whether save may write FILE: refused after an "ERROR: " line when it
// names something other than a regular file, or the board file itself.
bool check_save_target(const char* path);

// Reads block's bytes of the backup file into words, file bytes 4k to 4k + 3
// (least significant first) into words[k]; false after an "ERROR: " line
// when the file runs short or cannot be read.
bool read_backup_block(int file_descriptor, const char* path, int32_t block, std::vector<uint32_t>& words);

// Words in one flash block.
constexpr std::size_t block_words = 0x40000 / 4;
