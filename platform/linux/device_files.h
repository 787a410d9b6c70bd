// The files of a PCI device's sysfs folder that the Linux host uses beside
// its configuration space: "resource", "driver", "enable", "rom" and
// "power/control".
#pragma once

#include <cstdint>
#include <string>

// Resource flags as the kernel shows them in "resource".
constexpr uint64_t resource_io = 0x100;
constexpr uint64_t resource_memory = 0x200;
constexpr uint64_t resource_disabled = 0x10000000;
constexpr uint64_t resource_unset = 0x20000000;

// The lines of "resource" the host reads: register 0x10's and the
// expansion ROM's.
constexpr int csr_resource_line = 0;
constexpr int rom_resource_line = 6;

// One line of "resource": the range the kernel gave a BAR (line 0 for
// register 0x10, line 6 for the expansion ROM) and its flags.
struct device_resource {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t flags = 0;
};

// The path of file in the device's folder ("0000:BB:DD.F").
std::string device_file(const std::string& device, const std::string& file);

// Line index (from 0) of the device's "resource" as it stands, whatever
// its length; false, with why, when there is none.
bool read_resource_line(const std::string& device, int index, std::string& line, std::string& why);

// "start end flags", three hexadecimal numbers of 16 digits at most; false
// for anything else.
bool parse_resource_line(const std::string& line, device_resource& out);

// Reads line index of the device's "resource"; false, with why, when it
// cannot be read or understood.
bool read_device_resource(const std::string& device, int index, device_resource& out,
                          std::string& why);

// True when the kernel gave the resource a range: memory or I/O, neither
// unset nor disabled, not all zero.
bool resource_assigned(const device_resource& resource);

// "0x46200 (memory)", "0x20046200 (memory, unset)", for messages.
std::string describe_flags(uint64_t flags);

// The whole of a file, read to its end; false, with why.
bool read_whole_text(const std::string& path, std::string& text, std::string& why);

// Line index (from 0) of text, without its newline, whatever its length;
// false when text has no such line.
bool nth_line(const std::string& text, int index, std::string& line);

// The first line of a file, whole, without its newline; false, with why.
bool read_line_file(const std::string& path, std::string& line, std::string& why);

// Writes text to an existing file in one write, as "echo text > path"
// does; false, with why.
bool write_line_file(const std::string& path, const std::string& text, std::string& why);

// The name of the kernel driver bound to the device, or "" for none.
std::string bound_driver(const std::string& device);
