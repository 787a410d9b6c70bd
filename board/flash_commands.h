// The Intel command words and status masks of the four flash chips; each
// command carries its byte in all four lanes, each mask tests all four.
#pragma once

#include <cstdint>

constexpr uint32_t flash_program_setup = 0x40404040;
constexpr uint32_t flash_read_status = 0x70707070;
constexpr uint32_t flash_erase_setup = 0x20202020;
constexpr uint32_t flash_erase_confirm = 0xD0D0D0D0;
constexpr uint32_t flash_read_array = 0xFFFFFFFF;

constexpr uint32_t flash_status_ready = 0x80808080;
constexpr uint32_t flash_status_erase_error = 0x20202020;
constexpr uint32_t flash_status_program_error = 0x10101010;

// How long a status poll waits for all four chips. Chips of this class
// program a byte in microseconds and erase a 64 KB block in about a second,
// so 20 ms per word and 2.5 s per block lie far beyond their worst case.
constexpr uint64_t program_poll_limit_ns = 20'000'000;
constexpr uint64_t erase_poll_limit_ns = 2'500'000'000;
// Polls the status of the word at linear address until all four chips are
// ready: dummy read, read-status command, status read, round after round.
// 1 = ready; 0 = the time ran out, and the flash is noted as not
// responding. status is the last status read.
int poll_flash_status(uint32_t address, uint64_t limit_ns, uint32_t& status);
