// What the claim of a bridge changed, given back in reverse order: each
// step registers its undo as it succeeds (or just before its write, when a
// signal in between must still undo it), as a write of recorded bytes to a
// descriptor opened beforehand, so that a signal handler can run them all
// with pwrite alone.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Registers the write of bytes at offset of the file at path, opened now
// for writing and kept open; false, with why, when it cannot be opened or
// the list is full. A regular file written from its start (a test's
// stand-in for a kernel file, which takes a write whole) is cut to the
// bytes written.
bool register_undo(const std::string& path, off_t offset, const void* bytes, size_t length,
                   std::string& why);

// Runs every registered undo, the last first, once; async-signal-safe.
void run_undos();

// Closes the descriptors of the undos, run or not (a fresh host starts
// with none).
void forget_undos();
