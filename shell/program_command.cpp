// Program: checks its words and hands a file to the image writer.
#include "shell/command_shell.h"
#include "shell/flash_check.h"
#include "board/failure_report.h"
#include "platform/hardware_facts.h"
#include "shell/transfer_commands.h"
#include "store/image_header.h"
#include "store/image_writer.h"

#include <cstdio>
#include <cstring>

namespace {

bool begins_with_digit(const char* word) { return word[0] >= '0' && word[0] <= '9'; }

// Only the first character is looked at: a word led by a digit is taken as the block number, and
// any other word goes on to the option check.
void fold_to_lower_case(char* word)
{
    // Folds ASCII capitals in place, in the argument's own buffer, so that "NoBoot" matches
    // "noboot".
    for (char* c = word; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
    }
}

bool number_in_use(int32_t number)
{
    // A negative first block means no block carries this number yet.
    if (first_block_of(number) < 0)
        return false;
    // The function reports the error itself, so a caller only has to return when it gives true.
    print_failure("ERROR: image number already in use\n");
    return true;
}

bool block_in_use(int32_t block)
{
    // Precondition: block is already known to be below block_map.size(); cmd_program checks this
    // before calling.
    const uint8_t owner = block_map[static_cast<std::size_t>(block)];
    if (owner != free_block)
        print_failure("ERROR: block in use by image %d\n", owner);
    return owner != free_block;
}

}  // namespace

void cmd_program()
{
    const char* number_word = next_argument();
    if (number_word == nullptr) {
        print_failure("ERROR: you should supply an image number\n");
        return;
    }
    const int32_t number = read_number(number_word);
    // The number has already been read, but it counts only if the word is a decimal number and
    // lies in 0..highest_program_number.
    if (!is_decimal_number(number_word) || number < 0 || number > highest_program_number) {
        print_failure("ERROR: invalid image number\n");
        return;
    }
    if (number_in_use(number))
        return;
    const char* name = next_argument();
    if (name == nullptr) {
        print_failure("ERROR: you should supply an image name\n");
        return;
    }
    const char* path = next_argument();
    if (path == nullptr) {
        print_failure("ERROR: you should supply a file name\n");
        return;
    }

    // -1 means no block was asked for, and write_image receives it unchanged.
    int32_t start = -1;
    char* option = next_argument();
    // A block number must come before noboot: "noboot 3" is refused as a bad option.
    if (option != nullptr && begins_with_digit(option)) {
        start = read_number(option);
        if (!is_decimal_number(option) || start < 0 || start >= static_cast<int32_t>(block_map.size())) {
            print_failure("ERROR: invalid block number\n");
            return;
        }
        if (block_in_use(start))
            return;
        option = next_argument();
    }
    int noboot = 0;
    if (option != nullptr) {
        fold_to_lower_case(option);
        if (std::strcmp(option, "noboot") != 0) {
            print_failure("ERROR: bad option %s\n", option);
            return;
        }
        noboot = 1;
    }
    // A flash that answers again has been rescanned: the number or the
    // block may have an owner now.
    if (!flash_responds() || number_in_use(number) || (start >= 0 && block_in_use(start)))
        return;
    // noboot is 1 only when the word noboot was given.
    write_image(number, name, start, path, noboot);
}
