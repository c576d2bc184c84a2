/*
 * Clears the temperature sensor cache while holding the bridge's sensor mutex.
 */
#include "companion/monitor/HIDCacheReset.h"

#include "platform/HardwareBridge.h"

#include <mutex>

extern "C" void resetHIDTemperatureCacheLocked(void)
{
    std::scoped_lock lock(qv::platform::sensorMutex());
    resetHIDTemperatureCache();
}
