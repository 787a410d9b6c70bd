/*
 * Reads and writes the small text files of a PCI device's sysfs folder, and turns its "resource"
 * lines into ranges and flags. read_whole_text is the base: read_line_file and read_resource_line
 * take one line of its text through nth_line, and read_device_resource adds parse_resource_line on
 * top. Every path is built under linux_paths.sysfs, so the paths the host installed decide which
 * tree is read.
 */
#include "platform/linux/device_files.h"

#include "platform/linux/files.h"
#include "platform/linux/host_state.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string device_file(const std::string& device, const std::string& file)
{
    return linux_paths.sysfs + "/" + device + "/" + file;
}

bool read_whole_text(const std::string& path, std::string& text, std::string& why)
{
    file_descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves text as the caller had it; a
    // read error later leaves the part already read.
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(file.fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried rather than failing.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        // Zero bytes means the end of the file, the only successful way out of the loop.
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool nth_line(const std::string& text, int index, std::string& line)
{
    size_t start = 0;
    // Skips index newlines: for text "a\nb\n" and index 1, start ends at 2 and the line is "b".
    for (int at = 0; at < index; ++at) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
    if (start >= text.size())
        return false;
    const size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text.
    line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

bool read_line_file(const std::string& path, std::string& line, std::string& why)
{
    std::string text;
    if (!read_whole_text(path, text, why))
        return false;
    if (!nth_line(text, 0, line)) {
        why = path + " is empty";
        return false;
    }
    return true;
}

bool write_line_file(const std::string& path, const std::string& text, std::string& why)
{
    // No O_CREAT, so the file must already exist; O_TRUNC makes the single write replace what it
    // held.
    file_descriptor file(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.fd < 0 ||
        write(file.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool read_resource_line(const std::string& device, int index, std::string& line, std::string& why)
{
    const std::string path = device_file(device, "resource");
    std::string text;
    if (!read_whole_text(path, text, why))
        return false;
    if (!nth_line(text, index, line)) {
        // The message counts lines from 1, as a reader of the file would.
        why = path + " has no line " + std::to_string(index + 1);
        return false;
    }
    return true;
}

bool parse_resource_line(const std::string& line, device_resource& out)
{
    // Three hexadecimal numbers of at most 16 digits each, "0x" before each.
    size_t at = 0;
    uint64_t* const fields[] = {&out.first, &out.last, &out.flags};
    for (uint64_t* field : fields) {
        // Only the first three fields are read; whatever follows the flags is ignored.
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0)
            at += 2;
        if (!parse_hex(line, at, *field))
            return false;
    }
    return true;
}

bool read_device_resource(const std::string& device, int index, device_resource& out,
                          std::string& why)
{
    std::string line;
    if (!read_resource_line(device, index, line, why))
        return false;
    if (!parse_resource_line(line, out)) {
        why = device_file(device, "resource") + " line " + std::to_string(index + 1) +
              " cannot be understood";
        return false;
    }
    return true;
}

bool resource_assigned(const device_resource& resource)
{
    // For example flags 0x46200 over 0xfe000000-0xfeffffff is assigned, while 0x20046200 (unset),
    // or any range of 0-0, is not.
    return (resource.flags & (resource_memory | resource_io)) != 0 &&
           (resource.flags & (resource_unset | resource_disabled)) == 0 &&
           (resource.first != 0 || resource.last != 0) && resource.first <= resource.last;
}

std::string describe_flags(uint64_t flags)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, flags);
    std::string kinds;
    auto add = [&kinds](const char* kind) { kinds += (kinds.empty() ? "" : ", ") + std::string(kind); };
    if (flags & resource_memory)
        add("memory");
    if (flags & resource_io)
        add("I/O");
    if (flags & resource_unset)
        add("unset");
    if (flags & resource_disabled)
        add("disabled");
    if (kinds.empty())
        kinds = "no resource";
    return std::string(text) + " (" + kinds + ")";
}

std::string bound_driver(const std::string& device)
{
    char target[512];
    // readlink does not end the text with a zero byte, so one byte is kept free for it; a missing
    // link (no driver bound) gives -1 and so "".
    ssize_t length = readlink(device_file(device, "driver").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return "";
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    // The link's last component is the driver's name: "../../../bus/pci/drivers/foo" gives "foo".
    return slash ? slash + 1 : target;
}
