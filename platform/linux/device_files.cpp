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

bool read_line_file(const std::string& path, std::string& line, std::string& why)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char text[256] = {};
    bool got = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!got && line.empty()) {
        why = path + " is empty";
        return false;
    }
    return true;
}

bool write_line_file(const std::string& path, const std::string& text, std::string& why)
{
    file_descriptor file(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.fd < 0 ||
        write(file.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool read_device_resource(const std::string& device, int index, device_resource& out,
                          std::string& why)
{
    const std::string path = device_file(device, "resource");
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char line[128];
    bool found = false;
    for (int at = 0; at <= index && std::fgets(line, sizeof line, file); ++at) {
        if (at != index)
            continue;
        char* end = nullptr;
        out.first = std::strtoull(line, &end, 16);
        char* rest = end;
        out.last = std::strtoull(rest, &end, 16);
        char* flags = end;
        out.flags = std::strtoull(flags, &end, 16);
        found = end != flags && flags != rest;
    }
    std::fclose(file);
    if (!found) {
        why = path + " has no line " + std::to_string(index + 1);
        return false;
    }
    return true;
}

bool resource_assigned(const device_resource& resource)
{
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
    ssize_t length = readlink(device_file(device, "driver").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return "";
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}
