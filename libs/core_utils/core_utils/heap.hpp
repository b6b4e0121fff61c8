#pragma once
// Heap settings of the process: set_up() once at the start of main(),
// give_back_free_memory() when a run has ended.

namespace core_utils::heap {

// Sets glibc's heap up for jobs that allocate and free hundreds of megabytes
// (elsewhere nothing is needed):
// - One heap for every thread: what the reading threads free, the thread that
//   writes the output takes again, rather than it waiting in their heaps.
// - The heap grows in steps of 256 MiB of address space (a page costs only
//   once touched), on transparent huge pages where the system offers them on
//   request, and keeps what is freed for the job's next step. A page fault is
//   the costliest kernel work of our jobs: touching fresh memory 4 KiB at a
//   time took a third to a half of the jobs' own time, and the small pages
//   cost the jobs' own code a fifth more in address translation. Big buffers
//   (the archive, parts, tables) come from that room too while it lasts.
// - Past it, buffers of 128 KiB and more get mappings of their own, returned
//   to the system when freed: glibc would otherwise raise that threshold to
//   the size of the first one freed and keep the later ones in the heap.
// Windows' heap keeps what is freed without being asked, and its large pages
// need a privilege ordinary users lack, so there it does nothing.
void set_up();

// Gives what the heap holds free back to the system, and makes room on huge
// pages again for what comes next: at the end of a run in a program that
// lives on (the window). Within a job the memory freed stays for its next step.
void give_back_free_memory();

}  // namespace core_utils::heap
