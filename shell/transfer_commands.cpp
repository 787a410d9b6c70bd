// Transitional: Program and Read are being built.
#include "shell/transfer_commands.h"

#include <cstdio>

void cmd_program() { std::printf("ERROR: command not built yet\n"); }
void cmd_read() { std::printf("ERROR: command not built yet\n"); }
