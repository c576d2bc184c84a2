#pragma once

// The companion's wake hook: forgets the cached temperature sensors under the bridge's sensor lock, so the next
// reading after the machine wakes finds them afresh and never overlaps a read in progress.
extern "C" void resetHIDTemperatureCacheLocked(void);
