// Physical memory mapping through the DPMI host: int 31h, 0800h and 0801h.
#pragma once

#include <cstdint>

// 1 = mapped and linear set; 0 = refused, linear untouched.
int map_physical(uint32_t physical, uint32_t size, uint32_t& linear);
// 1 = freed; 0 = refused.
int unmap_physical(uint32_t linear, uint32_t size);
