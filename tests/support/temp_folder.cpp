/*
 * Creates test folders under the system temporary folder and removes them with their contents.
 * death_test_scratch points TMPDIR at its own folder for its lifetime. The file helpers read and
 * write whole files in binary mode.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

temp_folder::temp_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mlox-test-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so the string's buffer must be writable.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

temp_folder::~temp_folder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

std::string temp_folder::file(const std::string& name) const
{
    return path_ + "/" + name;
}

death_test_scratch::death_test_scratch()
{
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_)
        old_tmpdir_ = old;
    // folder_ is built before this body runs, so the folder exists before TMPDIR names it; it is
    // removed only after the destructor has restored TMPDIR.
    setenv("TMPDIR", folder_.path().c_str(), 1);
}

death_test_scratch::~death_test_scratch()
{
    if (had_tmpdir_)
        setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also sets the stream's fail state, so it is caught here as well.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    // Any error counts as the file not existing.
    return std::filesystem::exists(path, ignored);
}
