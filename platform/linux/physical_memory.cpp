#include "platform/linux/physical_memory.h"

#include "platform/hardware_facts.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/linux/iomem.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// DPMI error codes in AX.
constexpr uint32_t unsupported_function = 0x8001;
constexpr uint32_t linear_memory_unavailable = 0x8012;
constexpr uint32_t handle_unavailable = 0x8016;
constexpr uint32_t invalid_value = 0x8021;
constexpr uint32_t invalid_linear_address = 0x8025;

// Linear addresses are handed out from here up, each mapping on a 64 KB
// boundary plus the physical address's offset in its page, with a 64 KB gap
// after it so that an access past one mapping never lands in the next.
constexpr uint64_t first_linear = 0x10000000;
constexpr uint64_t linear_granule = 0x10000;
constexpr uint64_t linear_end = four_gb;

struct mapping {
    bool used = false;
    uint32_t physical = 0;    // what 0800h was asked to map
    uint32_t linear = 0;      // what 0800h returned: the first mapped byte
    uint32_t size = 0;        // bytes asked for
    uint64_t span_base = 0;   // linear address of the first byte of the pages
    uint64_t span_size = 0;   // bytes of whole pages mapped
    uint8_t* pages = nullptr; // the mmap result
};

std::array<mapping, 16> mappings;
size_t last_used = 0;  // the mapping the last word access went through

// A word access that the kernel refuses with SIGBUS (it withdrew the
// mapping: the device was removed, or its memory disabled) jumps back to
// the access, which ends the program from there, in ordinary code, where
// standard output can be flushed and written. Any other SIGBUS is no
// access of ours and ends the program as it would without the handler.
sigjmp_buf access_return;
volatile std::sig_atomic_t in_access = 0;

void on_bus_error(int signal)
{
    if (in_access) {
        in_access = 0;
        siglongjmp(access_return, 1);
    }
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
}

void install_bus_error_handler()
{
    static bool installed = false;
    if (installed)
        return;
    struct sigaction handler {};
    handler.sa_handler = on_bus_error;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGBUS, &handler, nullptr);
    installed = true;
}

uint64_t round_up(uint64_t value, uint64_t granule)
{
    return (value + granule - 1) / granule * granule;
}

// The lowest linear span of span_size bytes that keeps clear of every other
// mapping and its gap; 0 when the linear space is full.
uint64_t find_linear_span(uint64_t span_size)
{
    uint64_t candidate = first_linear;
    bool moved = true;
    while (moved) {
        moved = false;
        for (const mapping& other : mappings) {
            if (!other.used)
                continue;
            uint64_t other_end = other.span_base + other.span_size + linear_granule;
            if (candidate < other_end && other.span_base < candidate + span_size + linear_granule) {
                candidate = round_up(other_end, linear_granule);
                moved = true;
            }
        }
    }
    return candidate + span_size <= linear_end ? candidate : 0;
}

// The whole pages that a mapping of first..last takes: what mmap maps and
// so what the resource list must allow.
void whole_pages(uint64_t first, uint64_t last, uint64_t& page_first, uint64_t& page_last)
{
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    page_first = first / page * page;
    page_last = round_up(last + 1, page) - 1;
}

void say(const char* verb, uint64_t first, uint64_t last, const std::string& why)
{
    std::fprintf(stderr, "%s: %s 0x%08x-0x%08x: %s\n", linux_paths.program.c_str(), verb,
                 static_cast<unsigned>(first), static_cast<unsigned>(last), why.c_str());
    std::fflush(stderr);
}

void fail(register_block& registers, uint32_t code)
{
    registers.eax = (registers.eax & 0xFFFF0000) | code;
    registers.carry = 1;
}

void map_physical_range(register_block& registers)
{
    uint32_t physical = (registers.ebx & 0xFFFF) << 16 | (registers.ecx & 0xFFFF);
    uint32_t size = (registers.esi & 0xFFFF) << 16 | (registers.edi & 0xFFFF);
    uint64_t last = uint64_t{physical} + size - 1;
    if (size == 0 || last >= linear_end) {
        fail(registers, invalid_value);
        return;
    }
    std::string why;
    if (mapping_refused(physical, size, why)) {
        say("refusing to map", physical, last, why);
        fail(registers, invalid_value);
        return;
    }

    mapping* slot = nullptr;
    for (mapping& candidate : mappings)
        if (!candidate.used) {
            slot = &candidate;
            break;
        }
    if (!slot) {
        fail(registers, handle_unavailable);
        return;
    }
    uint64_t page_base, page_last;
    whole_pages(physical, last, page_base, page_last);
    uint64_t span_size = page_last + 1 - page_base;
    uint64_t span_base = find_linear_span(span_size);
    if (span_base == 0) {
        fail(registers, linear_memory_unavailable);
        return;
    }

    // O_SYNC makes the kernel map device memory uncached. A host that only
    // looks maps read-only, so that nothing can write through it.
    const bool look_only = linux_paths.look_only;
    file_descriptor device(open(linux_paths.devmem.c_str(),
                                (look_only ? O_RDONLY : O_RDWR) | O_SYNC | O_CLOEXEC));
    if (device.fd < 0) {
        say("cannot map", physical, last, linux_paths.devmem + ": " + std::strerror(errno));
        fail(registers, linear_memory_unavailable);
        return;
    }
    // A regular file standing in for physical memory must hold the range,
    // or a word access past its end would kill the program.
    struct stat info;
    if (fstat(device.fd, &info) == 0 && S_ISREG(info.st_mode) &&
        page_base + span_size > static_cast<uint64_t>(info.st_size)) {
        say("refusing to map", physical, last, "beyond the end of " + linux_paths.devmem);
        fail(registers, invalid_value);
        return;
    }
    void* pages = mmap(nullptr, span_size, look_only ? PROT_READ : PROT_READ | PROT_WRITE,
                       MAP_SHARED, device.fd,
                       static_cast<off_t>(page_base));
    if (pages == MAP_FAILED) {
        say("cannot map", physical, last, linux_paths.devmem + ": " + std::strerror(errno));
        fail(registers, linear_memory_unavailable);
        return;
    }

    install_bus_error_handler();
    slot->used = true;
    slot->physical = physical;
    slot->size = size;
    slot->span_base = span_base;
    slot->span_size = span_size;
    slot->pages = static_cast<uint8_t*>(pages);
    slot->linear = static_cast<uint32_t>(span_base + (physical - page_base));
    registers.ebx = (registers.ebx & 0xFFFF0000) | (slot->linear >> 16);
    registers.ecx = (registers.ecx & 0xFFFF0000) | (slot->linear & 0xFFFF);
    registers.carry = 0;
}

void release(mapping& slot)
{
    munmap(slot.pages, slot.span_size);
    slot = mapping{};
}

void unmap_linear_range(register_block& registers)
{
    uint32_t linear = (registers.ebx & 0xFFFF) << 16 | (registers.ecx & 0xFFFF);
    for (mapping& slot : mappings)
        if (slot.used && slot.linear == linear) {
            release(slot);
            registers.carry = 0;
            return;
        }
    fail(registers, invalid_linear_address);
}

[[noreturn]] void access_fault(const char* kind, uint32_t linear)
{
    std::fprintf(stderr, "%s: word %s at linear address 0x%08x outside every mapping\n",
                 linux_paths.program.c_str(), kind, static_cast<unsigned>(linear));
    std::fflush(stderr);
    std::abort();
}

[[noreturn]] void mapping_withdrawn(uint32_t linear)
{
    const mapping& slot = mappings[last_used];
    std::fflush(stdout);
    std::printf("ERROR: the kernel withdrew the mapping of 0x%08X: the word at 0x%08X cannot be "
                "reached\n",
                static_cast<unsigned>(slot.physical),
                static_cast<unsigned>(slot.physical + (linear - slot.linear)));
    std::fflush(stdout);
    std::exit(1);
}

// The word at linear, or nullptr when it is not an aligned word inside a
// mapping's asked-for range.
volatile uint32_t* resolve(uint32_t linear)
{
    if ((linear & 3) != 0)
        return nullptr;
    auto holds = [linear](const mapping& slot) {
        return slot.used && linear - slot.linear < slot.size && slot.size - (linear - slot.linear) >= 4;
    };
    if (!holds(mappings[last_used])) {
        size_t found = mappings.size();
        for (size_t i = 0; i < mappings.size(); ++i)
            if (holds(mappings[i])) {
                found = i;
                break;
            }
        if (found == mappings.size())
            return nullptr;
        last_used = found;
    }
    const mapping& slot = mappings[last_used];
    return reinterpret_cast<volatile uint32_t*>(slot.pages + (linear - slot.span_base));
}

}  // namespace

bool mapping_refused(uint32_t physical, uint32_t size, std::string& why)
{
    uint64_t last = uint64_t{physical} + (size ? size - 1 : 0);
    uint64_t page_first, page_last;
    whole_pages(physical, last, page_first, page_last);
    if (physical_range_allowed(page_first, page_last, why))
        return false;
    // Say so when only the rest of the pages reaches the claim.
    std::string asked_why;
    if (physical_range_allowed(physical, last, asked_why))
        why += ", in a page the mapping would share";
    return true;
}

void answer_dpmi(register_block& registers)
{
    switch (registers.eax & 0xFFFF) {
    case 0x0800:
        map_physical_range(registers);
        return;
    case 0x0801:
        unmap_linear_range(registers);
        return;
    default:
        fail(registers, unsupported_function);
        return;
    }
}

uint32_t read_mapped_word(uint32_t linear)
{
    volatile uint32_t* word = resolve(linear);
    if (!word)
        access_fault("read", linear);
    if (sigsetjmp(access_return, 0) != 0)
        mapping_withdrawn(linear);
    in_access = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const uint32_t value = *word;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_access = 0;
    return value;
}

void write_mapped_word(uint32_t linear, uint32_t value)
{
    if (linux_paths.look_only) {
        std::fprintf(stderr, "%s: word write at linear address 0x%08x while only looking\n",
                     linux_paths.program.c_str(), static_cast<unsigned>(linear));
        std::fflush(stderr);
        std::abort();
    }
    volatile uint32_t* word = resolve(linear);
    if (!word)
        access_fault("write", linear);
    if (sigsetjmp(access_return, 0) != 0)
        mapping_withdrawn(linear);
    in_access = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    *word = value;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_access = 0;
}

void forget_mappings()
{
    for (mapping& slot : mappings)
        if (slot.used)
            release(slot);
    last_used = 0;
}
