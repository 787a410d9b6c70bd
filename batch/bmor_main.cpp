// bmor: the batch programmer. The Nth file on the command line becomes image
// N - 1 in flash block N - 1; the exit status tells whether every file went
// in. --probe looks for the board without writing anything, and --save,
// --verify and --restore work on the whole flash.
#include "batch/command_line.h"
#include "batch/flash_backup.h"
#include "board/bring_up.h"
#include "board/window_check.h"
#include "board/flash_signals.h"
#include "board/failure_report.h"
#include "board/flash.h"
#include "board/probe.h"
#include "board/program_end.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "store/image_writer.h"

#include "package_version.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print_help()
{
    std::printf("Usage: bmor [FILE]...\n"
                "       bmor --save FILE | --verify FILE | --restore FILE\n"
                "       bmor --help | --version\n"
                "       bmor --probe\n"
                "Writes the Nth FILE into flash block N-1 of the Quorvex MLOX-640, as image\n"
                "N-1, whatever the block held: at most %d files, each of 44 to %d\n"
                "bytes. Stops at the first file that cannot be written. After --, every\n"
                "word is a FILE, even one that begins with '-'.\n"
                "\n"
                "The whole flash, 4194304 bytes in the board file's layout:\n"
                "  --save FILE     read it into FILE (replaced only once the new one is whole)\n"
                "  --verify FILE   compare it with FILE; exit status 1 when they differ\n"
                "  --restore FILE  make it equal to FILE: blocks that differ are erased when\n"
                "                  needed and programmed, then read back; the others kept\n"
                "\n"
                "  -h, --help      show this help and exit\n"
                "  -V, --version   show the version and exit\n"
                "  --probe         look for the board as bring-up would and report the\n"
                "                  bridge, the window it would use and why, the CSRs and the\n"
                "                  value for register 0x30, writing nothing; exit status 0\n"
                "                  when bring-up would succeed\n"
                "\n"
                "Exit status: 0 when every file was written; 1 when one was not, when the\n"
                "output could not be written, or when the board could not be brought up;\n"
                "with --save, --verify or --restore, 1 when it failed or the flash differs\n"
                "from FILE; 2 when the command line is misused (an unknown option, say).\n"
                "\n",
                flash_blocks, largest_block_image_file());
    print_platform_settings(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_streams();
    set_program_name("bmor");
    // Read whole before the platform starts: a misused option touches no board.
    bmor_command_line line;
    if (!read_command_line(argc, argv, line))
        return 2;
    if (line.mode == bmor_mode::help) {
        print_help();
        return finish_program(0);
    }
    if (line.mode == bmor_mode::version) {
        std::printf("bmor 1.1 (" MLOX640_VERSION_TEXT ")\n");
        return finish_program(0);
    }
    // A look at the board that writes nothing: the host is started looking
    // only, and bring-up's discovery reports instead of acting.
    if (line.mode == bmor_mode::probe) {
        for (const char* file : line.files)
            std::fprintf(stderr, "bmor: ignoring %s: --probe writes nothing\n", file);
        return probe_board("bmor");
    }

    // The refusals that need no board come before the platform starts, so
    // that they make no board file and no folder. One file per block: a
    // longer list is refused, rather than part of it written.
    const int files = static_cast<int>(line.files.size());
    const bool too_many_files = line.mode == bmor_mode::write_files && files > flash_blocks;
    backup_check backup;
    const bool backup_refused = line.mode == bmor_mode::backup && !check_backup_file(line.backup, backup);
    if (!too_many_files && !backup_refused) {
        // The trace and the board time file are never one of these.
        std::vector<std::string> named(line.files.begin(), line.files.end());
        if (line.mode == bmor_mode::backup)
            named.emplace_back(line.backup.path);
        name_command_line_files(named);
        start_platform("bmor");
    }
    install_flash_signal_handlers();

    std::printf("Quorvex MLOX-640 Bellmoor [v1.1] (DOS)\n");
    std::fflush(stdout);

    if (backup_refused) {
        print_failure("%s", backup.error.c_str());
        report_file_problem(line.backup.path, backup.reason.c_str());
        return finish_program(1);
    }
    if (line.mode == bmor_mode::backup)
        return finish_program(run_backup(line.backup, backup.fd));

    if (too_many_files) {
        print_failure("ERROR: the flash has %d blocks, so at most %d files can be written\n",
                    flash_blocks, flash_blocks);
        return finish_program(1);
    }

    bring_up_board();

    for (int block = 0; block < files; ++block) {
        if (!window_still_ours())
            return finish_program(1);
        if (write_block_image(block, line.files[static_cast<std::size_t>(block)]) != 1) {
            // The board stays as it is: no shut-down on this path.
            return finish_program(1);
        }
    }

    shut_down_board();
    // An empty list is allowed (scripts pass one), but is rarely meant.
    if (files == 0)
        std::fputs("bmor: no files given, nothing written\nTry 'bmor --help'.\n", stderr);
    return finish_program(0);
}
