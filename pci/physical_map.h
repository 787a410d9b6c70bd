// Physical memory mapping through the DPMI host: int 31h, 0800h and 0801h.
#pragma once

#include <cstdint>

// true = mapped and linear set; false = refused, linear untouched.
bool map_physical(uint32_t physical, uint32_t size, uint32_t& linear);
// true = freed; false = refused.
bool unmap_physical(uint32_t linear, uint32_t size);
