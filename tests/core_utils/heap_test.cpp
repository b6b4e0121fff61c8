// The heap as the programs set it up: blocks of every thread on transparent
// huge pages (where the kernel offers them on request), still after a run has
// given its memory back. Each case runs in a process of its own (ctest), so
// set_up() changes no other case.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <core_utils/heap.hpp>

namespace {

#if defined(__GLIBC__)

struct Mapping {
    std::string name;       // "[heap]", a file, or empty for an anonymous mapping
    bool huge_pages = false;  // THPeligible
};

// The mapping holding `address`, as /proc/self/smaps describes it.
std::optional<Mapping> mapping_of(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::optional<Mapping> found;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            if (found) return found;  // the next mapping began without a THPeligible line
            if (at < start || at >= end) continue;
            std::string permissions, offset, device, inode, name;
            fields >> permissions >> offset >> device >> inode;
            std::getline(fields >> std::ws, name);
            found = Mapping{name, false};
        } else if (found && line.starts_with("THPeligible:")) {
            found->huge_pages = line.find('1') != std::string::npos;
            return found;
        }
    }
    return found;
}

bool kernel_offers_huge_pages_on_request() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

// Blocks of the size most cells, rows and texts come in.
std::vector<std::unique_ptr<char[]>> small_blocks(std::size_t count) {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < count; ++i) blocks.push_back(std::make_unique<char[]>(4096));
    return blocks;
}

#define SKIP_WITHOUT_HUGE_PAGES()                                                               \
    if (!kernel_offers_huge_pages_on_request())                                                 \
        GTEST_SKIP() << "the kernel offers no transparent huge pages on request"

TEST(Heap, blocks_of_every_thread_lie_on_huge_pages) {
    SKIP_WITHOUT_HUGE_PAGES();
    core_utils::heap::set_up();
    const auto main_blocks = small_blocks(1000);
    std::vector<std::unique_ptr<char[]>> worker_blocks;
    std::thread([&] { worker_blocks = small_blocks(1000); }).join();

    // The last of each: the first may lie in the heap's first two megabytes,
    // below the first whole huge page.
    for (const void* block : {main_blocks.back().get(), worker_blocks.back().get()}) {
        const auto mapping = mapping_of(block);
        ASSERT_TRUE(mapping) << "no mapping holds " << block;
        EXPECT_EQ(mapping->name, "[heap]") << "a thread's block outside the one shared heap";
        EXPECT_TRUE(mapping->huge_pages) << "a block at " << block << " on small pages";
    }
}

TEST(Heap, a_run_that_gave_its_memory_back_leaves_the_next_on_huge_pages) {
    SKIP_WITHOUT_HUGE_PAGES();
    core_utils::heap::set_up();
    // Giving back returns the heap's free top to the system, huge pages and all.
    {
        auto run = small_blocks(10'000);
    }
    core_utils::heap::give_back_free_memory();
    const auto next_run = small_blocks(1000);
    const auto mapping = mapping_of(next_run.back().get());
    ASSERT_TRUE(mapping);
    EXPECT_TRUE(mapping->huge_pages);
}

#endif

}  // namespace
