// dcbgen given an output that is its own input, by the same name or through
// a link: refused before anything is cut, and the input keeps its bytes.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct file_identity {
    dev_t device;
    ino_t inode;
};

file_identity identity_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_dev, status.st_ino};
}

TEST(DcbgenSameFile, OutputNamingTheInputIsRefusedAndTheInputKept)
{
    const std::string data = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
    struct {
        const char* output;
        const char* how;
    } const cases[] = {
        {"a.bin", "same name"},
        {"./a.bin", "same file through another path"},
        {"soft.bin", "symbolic link"},
        {"hard.bin", "hard link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        temp_folder folder;
        write_file(folder.file("a.bin"), data);
        ASSERT_EQ(::symlink("a.bin", folder.file("soft.bin").c_str()), 0);
        ASSERT_EQ(::link(folder.file("a.bin").c_str(), folder.file("hard.bin").c_str()), 0);
        const file_identity input = identity_of(folder.file("a.bin"));
        const file_identity output = identity_of(folder.file(c.output));
        ASSERT_EQ(input.device, output.device);
        ASSERT_EQ(input.inode, output.inode);

        program_run run;
        run.program = dcbgen_path();
        run.arguments = {"a.bin", c.output};
        run.folder = folder.path();
        const program_result result = run_program(run);

        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("ERROR: opening output file ") + c.output + "\ndcbgen: " + c.output +
                                  ": is the input file\n");
        EXPECT_EQ(read_file(folder.file("a.bin")), data);
    }
}

// The check must not refuse what is merely similar: a different file with
// the same contents, and an existing longer output, which is still cut.
TEST(DcbgenSameFile, DistinctOutputsAreStillWrittenWhole)
{
    temp_folder folder;
    write_file(folder.file("a.bin"), "\xab");
    write_file(folder.file("copy.bin"), "\xab");
    write_file(folder.file("long.s"), std::string(500, 'x'));
    for (const char* output : {"copy.bin", "long.s"}) {
        SCOPED_TRACE(output);
        program_run run;
        run.program = dcbgen_path();
        run.arguments = {"a.bin", output};
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(folder.file(output)), "\n\t DCB 0xab\n\t END\n");
    }
    EXPECT_EQ(read_file(folder.file("a.bin")), "\xab");
}

}  // namespace
