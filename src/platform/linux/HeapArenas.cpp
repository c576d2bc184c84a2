/*
 * Limits glibc's malloc to one arena and returns free heap memory on request.
 */
#include "platform/HeapArenas.h"

#include <malloc.h>

namespace qv::platform::HeapArenas {

void limit()
{
    ::mallopt(M_ARENA_MAX, 1);
}

void release()
{
    ::malloc_trim(0);
}

} // namespace qv::platform::HeapArenas
