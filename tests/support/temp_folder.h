// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
#pragma once

#include <string>

class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// For a test with death tests in the "threadsafe" style, whose child runs
// the whole test again and dies without removing the folders it made: while
// the object lives, TMPDIR names a folder of its own, so that the children's
// folders land inside it and go with it.
class death_test_scratch {
public:
    death_test_scratch();
    ~death_test_scratch();
    death_test_scratch(const death_test_scratch&) = delete;
    death_test_scratch& operator=(const death_test_scratch&) = delete;

private:
    temp_folder folder_;
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

// Whole-file helpers for tests.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
