// Transitional: the maintenance commands are being built.
#include "shell/maintenance_commands.h"

#include <cstdio>

static void not_built() { std::printf("ERROR: command not built yet\n"); }

void cmd_list() { not_built(); }
void cmd_list_blocks() { not_built(); }
void cmd_test_block() { not_built(); }
void cmd_delete() { not_built(); }
void cmd_delete_block() { not_built(); }
void cmd_delete_all() { not_built(); }
