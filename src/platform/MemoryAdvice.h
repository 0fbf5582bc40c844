#pragma once

#include <QtGlobal>

// Asks the system to back a large, not yet touched buffer with huge pages.
// Reading a pack of a million entries touches a few hundred megabytes of fresh
// memory; with 4 KiB pages most of the load time goes to page faults. A no-op
// where the system has no such advice and for buffers under 32 MiB.
void adviseHugePages(void *data, qsizetype bytes);

// Called once at the start of every program of ours. Loading a large pack
// allocates a few big buffers and frees them when the pack is closed or
// reloaded; by default the allocator returns them to the system at once, so
// the next load pays for faulting every page in again. This serves buffers
// under 256 MiB (a pack of a million entries) from the heap and keeps up to
// 512 MiB of freed memory there for reuse.
void tuneAllocatorForLargeDocuments();

// Asks for the cache line at `p` ahead of its use, for walks that know where
// they go next. A no-op where the compiler has no such hint.
inline void prefetchMemory(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    Q_UNUSED(p);
#endif
}
