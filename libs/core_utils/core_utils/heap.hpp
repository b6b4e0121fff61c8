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

}  // namespace core_utils::heap
