// The check every command that reads, programs or erases the flash runs
// after its argument checks and before its first flash access.
#pragma once

// true = go on. While the flash has not responded since a status poll ran
// out, asks the chips once more: when they answer ready they are back in
// read-array mode, the flash is rescanned (so that the block map shows
// what the flash holds now) and the result is true; otherwise prints
// "ERROR: the flash is not responding" and gives false. Without a time-out
// it makes no flash access at all.
// First of all, a window that is no longer the bridge's (on a real PC)
// ends twk with status 1 after its ERROR line.
bool flash_responds();
