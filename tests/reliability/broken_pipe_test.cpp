// Read into a pipe whose reader leaves: the write fails, twk says so and
// goes on with the next command. Standard output whose reader leaves still
// ends twk, with status 1 and not by SIGPIPE.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace reliability;

namespace {

const std::string twk_start = twk_banner + bring_up_lines + first_scan + "TWK> ";

TEST(BrokenPipe, ReadIntoAFifoWhoseReaderLeavesIsAFailedCommand)
{
    temp_folder folder;
    const std::string board = start_board();
    write_file(folder.file("board.flash"), board);
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    // Takes a little of image 2's 300000 bytes and goes.
    std::thread reader([&] {
        const int fd = ::open(folder.file("fifo").c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[100];
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t got = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
        }
    });
    const program_result result = run_on_board(folder, "twk", {}, "Read 2 fifo\nListBlocks\nRead 1 out.bin\n", "");
    reader.join();

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.out.rfind(twk_start + "ERROR: writing file\nTWK>  0: (Image  1) ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("15: (Unused)"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "twk: fifo: " + std::string(std::strerror(EPIPE)) + "\n");
    // The command after it ran.
    EXPECT_EQ(read_file(folder.file("out.bin")), copied_image_file(1000, 1));
    EXPECT_TRUE(read_file(folder.file("board.flash")) == board);
}

TEST(BrokenPipe, StandardOutputWhoseReaderLeavesEndsTwkWithStatus1)
{
    temp_folder folder;
    const std::string board = start_board();
    write_file(folder.file("board.flash"), board);
    // twk's own status, written by the shell that runs it, since head's
    // would be the pipeline's. head takes the start text and a little of
    // the image, and goes.
    program_run run;
    run.program = "/bin/sh";
    run.arguments = {"-c", "{ \"$0\"; echo $? >status; } | head -c 2000 >/dev/null", twk_path()};
    run.input = "Read 2 /dev/stdout\nRead 1 out.bin\n";
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    const program_result result = run_program(run);

    EXPECT_EQ(read_file(folder.file("status")), "1\n");
    EXPECT_NE(result.err.find("twk: /dev/stdout: " + std::string(std::strerror(EPIPE)) + "\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("twk: standard output: "), std::string::npos) << result.err;
    // No command runs once no one reads the output.
    EXPECT_FALSE(file_exists(folder.file("out.bin")));
    EXPECT_TRUE(read_file(folder.file("board.flash")) == board);
}

}  // namespace
