#pragma once
// Heap settings of the process: keep_big_buffers_mapped() once at the start
// of main(), give_back_free_memory() where a job lets go of much at once.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core_utils::heap {

// Gives the memory freed so far back to the system. glibc keeps a heap per
// thread, and what a thread frees waits in its heap for that thread alone:
// the engines read workbooks on helper threads and free them moments before
// the calling thread builds the output, which could not reuse that memory, so
// the process would hold both at once. Called once the helpers are done.
// (One heap shared by all threads would also do, but the helpers then wait
// on each other's every allocation.)
inline void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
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
