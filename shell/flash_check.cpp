#include "shell/flash_check.h"

#include "board/failure_report.h"
#include "board/flash_health.h"
#include "board/program_end.h"
#include "board/window_check.h"
#include "store/image_header.h"

#include <cstdlib>

bool flash_responds()
{
    // A window lost to another program ends the session before the
    // command reads or writes anything through it.
    if (!window_still_ours())
        std::exit(finish_program(1));
    if (!flash_not_responding())
        return true;
    if (!chips_ready_again()) {
        print_failure("ERROR: the flash is not responding\n");
        return false;
    }
    scan_blocks();
    return true;
}
