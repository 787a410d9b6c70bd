// Program and Read: files into the flash and back.
#pragma once

void cmd_program();
void cmd_read();
