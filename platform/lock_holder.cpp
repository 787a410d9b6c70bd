/*
 * Names the first process holding a lock on a file. It matches the file's device and inode against
 * each line of /proc/locks, then reads that process's name from its comm file.
 */
#include "platform/lock_holder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

std::string lock_holder(const std::string& path)
{
    struct stat status {};
    // A file that cannot be stat'ed has no device or inode to match, so nobody is named.
    if (stat(path.c_str(), &status) != 0)
        return "";
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF"; a
    // waiting lock ("1: -> FLOCK ...") has one word more and holds nothing.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, file;
        // Lines with fewer than six words are skipped, as are waiting locks, whose "->" shifts
        // every later word one place.
        if (!(words >> number >> kind >> mode >> access >> pid >> file) || kind == "->")
            continue;
        unsigned major_number = 0, minor_number = 0;
        unsigned long long inode = 0;
        // In "08:01:1311" the major and minor numbers are hex and the inode is decimal: major 8,
        // minor 1, inode 1311.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3)
            continue;
        if (inode != status.st_ino || major_number != major(status.st_dev) ||
            minor_number != minor(status.st_dev))
            continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        // If the comm file cannot be read, name stays empty and the result is just "PID 4242".
        return "PID " + pid + (name.empty() ? "" : " (" + name + ")");
    }
    return "";
}
