// bmor: the batch programmer. The file named by argument i becomes image
// i - 1 in flash block i - 1; the exit status tells whether every file went in.
#include "board/bring_up.h"
#include "board/failure_report.h"
#include "board/flash.h"
#include "platform/platform.h"
#include "store/image_writer.h"

#include <cstdio>

int main(int argc, char** argv)
{
    start_platform("bmor");

    std::printf("Quorvex MLOX-640 Bellmoor [v1.1] (DOS)\n");
    std::fflush(stdout);

    // One file per block: refuse a longer list before anything touches the
    // board, rather than write part of it and stop.
    int files = argc - 1;
    if (files > flash_blocks) {
        print_failure("ERROR: the flash has %d blocks, so at most %d files can be written\n",
                    flash_blocks, flash_blocks);
        std::fflush(stdout);
        return 1;
    }

    bring_up_board();

    for (int argument = 1; argument <= files; ++argument) {
        if (write_block_image(argument - 1, argv[argument]) != 1) {
            // The board stays as it is: no shut-down on this path.
            std::fflush(stdout);
            return 1;
        }
    }

    shut_down_board();
    std::fflush(stdout);
    return 0;
}
