#pragma once
// Process-wide heap settings, applied once at the start of main().

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core_utils::heap {

// The engines read workbooks on helper threads and free them moments before
// the calling thread builds the output. glibc gives each thread a heap of its
// own, where freed memory waits for that thread alone, so the output could
// not reuse it and the process would hold both at once. One heap for every
// thread lets it.
inline void share_one_heap() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

// Reading and writing a big workbook allocates and frees buffers of
// megabytes (the archive, parts as stored, deflated pieces, tables). glibc
// serves such a buffer with a mapping of its own, returned to the system when
// freed; but once one is freed it raises its threshold to that size and
// serves the later ones from the heap, whose freed pages stay with the
// process. Keeping its initial threshold of 128 KiB fixed keeps them mapped:
// read-modify-write of a million cells peaks about a tenth lower.
inline void keep_big_buffers_mapped() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace core_utils::heap
