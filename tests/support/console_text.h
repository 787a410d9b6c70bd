// What twk and bmor print on a normal start on the emulated machine,
// written out by hand once for every test that checks it.
#pragma once

#include <string>

namespace console_text {

const std::string twk_banner = "Quorvex MLOX-640 Tarnwick [v1.4] (DOS)\n";
const std::string bmor_banner = "Quorvex MLOX-640 Bellmoor [v1.1] (DOS)\n";

const std::string mechanism_line = "PCI Config Mechanism: #1, BIOS version: 2.16\n";
const std::string searching_line = "Searching for Quorvex QV4417 device\r";
const std::string found_line = "Found Quorvex QV4417 device on bus:0, slot:12\n";
const std::string scanning_b0 = "scanning region 0xB0000000\r";
const std::string bar_line = "Expansion ROM BAR mapped to physical memory at 0xB0000000\n";
const std::string flash_lines =
    "Searching for flash device\n"
    "Flash found at 0xb0000000 (16 blocks of size 0x40000)\n";

// The whole of a normal bring-up, the "\r" lines included.
const std::string bring_up_lines =
    mechanism_line + searching_line + found_line + scanning_b0 + bar_line + flash_lines;

const std::string first_scan = "Scanning Flash blocks for usage\n";

}  // namespace console_text
