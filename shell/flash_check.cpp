#include "shell/flash_check.h"

#include "board/failure_report.h"
#include "board/flash_health.h"
#include "store/image_header.h"

bool flash_responds()
{
    if (!flash_not_responding())
        return true;
    if (!chips_ready_again()) {
        print_failure("ERROR: the flash is not responding\n");
        return false;
    }
    scan_blocks();
    return true;
}
