// bmor: the batch programmer. The file named by argument i becomes image
// i - 1 in flash block i - 1; the exit status tells whether every file went in.
// A first argument --probe looks for the board without writing anything.
#include "batch/flash_backup.h"
#include "board/bring_up.h"
#include "board/flash_signals.h"
#include "board/failure_report.h"
#include "board/flash.h"
#include "board/probe.h"
#include "board/program_end.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "store/image_writer.h"

#include <cstdio>
#include <cstring>

namespace {

// --help and --version, answered before anything touches a board or makes a
// file. Returns the exit status, or -1 when the arguments are files to write.
int answer_command_line(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("bmor 1.1\n");
        return finish_program(0);
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: bmor [FILE]...\n"
                    "       bmor --save FILE | --verify FILE | --restore FILE\n"
                    "       bmor --help | --version\n"
                    "       bmor --probe\n"
                    "Writes the Nth FILE into flash block N-1 of the Quorvex MLOX-640, as image\n"
                    "N-1, whatever the block held: at most 16 files, each of 44 to 262080\n"
                    "bytes. Stops at the first file that cannot be written.\n"
                    "\n"
                    "The whole flash, 4194304 bytes in the board file's layout:\n"
                    "  --save FILE     read it into FILE (replaced only once the new one is whole)\n"
                    "  --verify FILE   compare it with FILE; exit status 1 when they differ\n"
                    "  --restore FILE  make it equal to FILE: blocks that differ are erased when\n"
                    "                  needed and programmed, then read back; the others kept\n"
                    "\n"
                    "--probe looks for the board as bring-up would and reports the bridge, the\n"
                    "window it would use and why, the CSRs and the value for register 0x30,\n"
                    "writing nothing; exit status 0 when bring-up would succeed.\n"
                    "\n"
                    "Exit status: 0 when every file was written; 1 when one was not, when the\n"
                    "output could not be written, or when the board could not be brought up;\n"
                    "with --save, --verify or --restore, 1 when it failed or the flash differs\n"
                    "from FILE, 2 when the option is misused.\n"
                    "\n");
        print_platform_settings(stdout);
        return finish_program(0);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_streams();
    set_program_name("bmor");
    const int answered = answer_command_line(argc, argv);
    if (answered >= 0)
        return answered;
    // A look at the board that writes nothing: the host is started looking
    // only, and bring-up's discovery reports instead of acting.
    if (argc >= 2 && std::strcmp(argv[1], "--probe") == 0)
        return probe_board("bmor");

    // The whole-flash options are read before the platform starts too: a
    // misused one touches no board.
    backup_request backup;
    if (!read_backup_option(argc, argv, backup))
        return 2;

    start_platform("bmor");
    install_flash_signal_handlers();

    std::printf("Quorvex MLOX-640 Bellmoor [v1.1] (DOS)\n");
    std::fflush(stdout);

    if (backup.action != backup_action::none)
        return finish_program(run_backup(backup));

    // One file per block: refuse a longer list before anything touches the
    // board, rather than write part of it and stop.
    int files = argc - 1;
    if (files > flash_blocks) {
        print_failure("ERROR: the flash has %d blocks, so at most %d files can be written\n",
                    flash_blocks, flash_blocks);
        return finish_program(1);
    }

    bring_up_board();

    for (int argument = 1; argument <= files; ++argument) {
        if (write_block_image(argument - 1, argv[argument]) != 1) {
            // The board stays as it is: no shut-down on this path.
            return finish_program(1);
        }
    }

    shut_down_board();
    return finish_program(0);
}
