#pragma once

// The process's heap: how many allocator arenas its threads share.
namespace qv::platform::HeapArenas {

// Lets one arena serve every thread. An arena of a worker's own keeps its freed pieces resident between scans (so
// the resident memory grew with every rescan), and the allocator hands back the top of no arena but the first,
// so whatever a worker freed last stayed resident after its screen was gone. Call once, at the start of main,
// before any thread exists.
void limit();

// Hands the freed pieces at the top and inside every arena back to the system. glibc keeps them otherwise, so
// a large structure freed (a released screen, a rebuilt index) still counts as resident. Any thread.
void release();

} // namespace qv::platform::HeapArenas
