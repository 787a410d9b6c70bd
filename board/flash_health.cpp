#include "board/flash_health.h"

#include "board/flash.h"
#include "board/flash_commands.h"
#include "board/flash_signals.h"
#include "platform/platform.h"

namespace {

bool not_responding = false;

}  // namespace

bool flash_not_responding()
{
    return not_responding;
}

void note_flash_not_responding()
{
    not_responding = true;
}

void forget_flash_not_responding()
{
    not_responding = false;
}

bool chips_ready_again()
{
    if (!not_responding)
        return true;
    // A status read and the read-array command change the chips' mode: a
    // signal waits until the chips are back where they were found or in
    // read-array mode.
    begin_flash_change();
    flash_dummy_read();
    write_linear_word(flash_window, flash_read_status);
    const uint32_t status = read_linear_word(flash_window);
    const bool ready = (status & flash_status_ready) == flash_status_ready;
    if (ready) {
        flash_dummy_read();
        write_linear_word(flash_window, flash_read_array);
        not_responding = false;
    }
    end_flash_change();
    return ready;
}
