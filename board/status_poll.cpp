#include "board/flash.h"
#include "board/flash_commands.h"
#include "board/flash_health.h"
#include "platform/platform.h"

namespace {

// The clock is read only every this many rounds, so that a word that is
// ready after a few status reads costs bus accesses and nothing more.
constexpr uint32_t rounds_per_clock_check = 64;

}  // namespace

int poll_flash_status(uint32_t address, uint64_t limit_ns, uint32_t& status)
{
    const auto ready_after_round = [&] {
        flash_dummy_read();
        write_linear_word(address, flash_read_status);
        status = read_linear_word(address);
        return (status & flash_status_ready) == flash_status_ready;
    };
    bool timing = false;
    uint64_t deadline = 0;
    for (uint32_t round = 1;; ++round) {
        if (ready_after_round())
            return 1;
        if (round % rounds_per_clock_check != 0)
            continue;
        // The limit counts from the first look at the clock; the rounds
        // before it are a few bus accesses, nothing beside the limits.
        const uint64_t now = platform_clock_ns();
        if (!timing) {
            deadline = now + limit_ns;
            timing = true;
        } else if (now >= deadline) {
            // The time may have passed while this program was not running
            // at all: one more round decides, so that a busy PC does not
            // make a healthy chip look stuck.
            if (ready_after_round())
                return 1;
            note_flash_not_responding();
            return 0;
        }
    }
}
