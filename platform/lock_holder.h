// Who holds a lock on a file: the kernel's lock list (/proc/locks) names
// the process behind a flock or a POSIX lock.
#pragma once

#include <string>

// "PID 1234 (twk)" for the first process that holds a lock on the file at
// path, or "" when none is listed or the list cannot be read.
std::string lock_holder(const std::string& path);
