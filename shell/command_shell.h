// The command shell of twk: the loop, the splitting of lines into commands,
// the command table, the argument queue, numbers and the yes/no question.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

struct command_entry {
    const char* name;
    const char* alias;
    const char* arg_help;
    const char* description;
    void (*handler)();
};

extern const std::array<command_entry, 10> command_table;

// Where command lines and confirm's replies come from: standard input,
// unless a test sets another stream.
extern std::FILE* shell_input;

void command_loop();
void dispatch_line(char* line);
void run_command();
char* next_argument();
bool confirm();
// The decimal number at the start of a word (after white space, an
// optional sign); 0 when there is none.
int32_t read_number(const char* word);
// Whether word is all decimal digits, with an optional leading "+": the
// only words the handlers take an image or block number from. Anything
// else ("0x9", "3a", "-1", "five") is refused rather than read in part,
// which would name another image or block than the one meant.
bool is_decimal_number(const char* word);

void cmd_help();
void cmd_quit();
