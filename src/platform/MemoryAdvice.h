#pragma once

#include <QtGlobal>

// Asks the system to back a large, not yet touched buffer with huge pages.
// Reading a pack of a million entries touches a few hundred megabytes of fresh
// memory; with 4 KiB pages most of the load time goes to page faults. A no-op
// where the system has no such advice and for buffers under 32 MiB.
void adviseHugePages(void *data, qsizetype bytes);
