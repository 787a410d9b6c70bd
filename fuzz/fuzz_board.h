// What the fuzz targets share: an emulated board whose flash lives in
// memory, a scratch folder to run in, and the seams that keep one input's
// exit and file names inside the harness.
#pragma once

#include "platform/emulated/machine.h"

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

// The flash as the bus sees it (physical offsets), 4 MB.
extern std::vector<uint8_t> fuzz_flash;

// Installs the emulated machine over fuzz_flash (erased), maps the ROM
// window and lets the bridge decode it, sets the flash window, the header
// buffer and a free block map: what bring-up leaves behind.
void open_fuzz_board();
// Installs a fresh machine with the given faults over fuzz_flash as it is
// and opens its window again; the flash keeps its contents.
void install_fuzz_machine(const emulated_faults& faults);

// Makes a fresh folder under the temporary folder and works in it from now
// on; gives its path.
std::string enter_scratch_folder();
// Removes every entry of the working folder whose name is not in keep.
void clear_scratch_folder(const std::vector<std::string>& keep);
// Sends standard output to /dev/null: the commands print a lot.
void silence_standard_output();

// While armed, exit() jumps back to exit_return with the status + 1 as
// setjmp's value, and fopen() refuses, as if permission were denied, names
// that leave the working folder (a '/' or a ".." in them) and writing to
// the names in kept_files, so that every input finds the same files.
extern std::jmp_buf exit_return;
extern bool seams_armed;
extern std::vector<std::string> kept_files;
