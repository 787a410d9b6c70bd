// What the shell prints, written out by hand as a user sees it.
#pragma once

#include <string>

// Padding of n spaces, so that each short command name plus its blanks fills 20 columns: "List" is
// 4 characters plus 16, and "ListBlocks" is 10 plus 10.
inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Commands that take arguments end their line with a blank and a line end, and their description
// starts on the next line after the same 20 columns of blanks.
inline const std::string help_text =
    "TWK command summary:\n\n"
    "List" + blanks(16) + "- List images in flash\n"
    "ListBlocks" + blanks(10) + "- List how each Flash block is being used\n"
    "TestBlock <block-number> \n" + blanks(20) + "- Write a test pattern to a particular flash block\n"
    "Delete <image-number> \n" + blanks(20) + "- Delete an image in flash\n"
    "DeleteBlock <block-number> \n" + blanks(20) + "- Deletes a block that appears not to be in an image\n"
    "DeleteAll" + blanks(11) + "- Deletes all blocks except block 0\n"
    "Program <image-number> <image-name> <file-name> [<block-number>] [noboot] \n" + blanks(20) +
    "- Program the given image into flash\n"
    "Read <image-number> <file-name> \n" + blanks(20) + "- Read the given image from flash into a file\n"
    "Quit" + blanks(16) + "- Quit\n"
    "Help" + blanks(16) + "- Print this help text\n";

// The prompt has no line end, so whatever is read or printed next follows it on the same line.
inline const std::string prompt = "TWK> ";
inline const std::string unknown_command = "TWK: unknown command, try typing Help\n";
inline const std::string ambiguous_command_message =
    "ERROR: more than one command matches, try typing Help\n";
inline const std::string line_too_long = "ERROR: line too long\n";
