// twk: the interactive flash shell. Banner, bring-up, one scan of the flash,
// then commands until the input ends. Command-line arguments are ignored.
#include "board/bring_up.h"
#include "platform/platform.h"
#include "shell/command_shell.h"
#include "store/image_header.h"

#include <cstdio>

int main()
{
    start_platform("twk");

    std::printf("Quorvex MLOX-640 Tarnwick [v1.4]");
    std::printf(" (DOS)\n");
    std::fflush(stdout);

    bring_up_board();
    scan_blocks();
    command_loop();

    // End of input; Quit and Exit leave from inside the loop instead.
    shut_down_board();
    std::fflush(stdout);
    return 0;
}
