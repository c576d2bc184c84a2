#pragma once

// The process's heap: how many allocator arenas its threads share.
namespace qv::platform::HeapArenas {

// Lets at most two arenas serve every thread. Each worker of the I/O pool otherwise gets an arena of its own,
// whose freed pieces stay resident between scans, so the resident memory grew with every rescan. Call once, at
// the start of main, before any thread exists.
void limit();

// Hands the freed pieces at the top and inside every arena back to the system. glibc keeps them otherwise, so
// a large structure freed (a released screen, a rebuilt index) still counts as resident. Any thread.
void release();

} // namespace qv::platform::HeapArenas
