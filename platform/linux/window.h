// Where the Linux host lets the bridge's expansion-ROM window go: where the
// kernel put the bridge's expansion ROM, else in free space of the bridge's
// PCI bus aperture, and never over RAM or another device.
#pragma once

#include "platform/platform.h"

extern const window_rules linux_window_rules;
