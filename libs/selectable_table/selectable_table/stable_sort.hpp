#pragma once
// A stable parallel merge sort on oneTBB. tbb::parallel_sort is not stable,
// and std::sort-style partitioning may run past the range when a comparison is
// not a strict weak order. The preview's column order is not one (a row
// without the cell equals every row), so the sort must stay within bounds and
// return a permutation whatever the comparison answers: merging and a guarded
// insertion sort do.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include <tbb/parallel_invoke.h>

namespace selectable_table::detail {

// Below this many elements a run is sorted by insertion.
inline constexpr std::size_t insertion_run = 16;
// Below this many elements the halves are sorted on the calling thread.
inline constexpr std::size_t parallel_grain = 4096;

template <class T, class Before>
void insertion_sort(T* first, T* last, const Before& before) {
    if (first == last) {
        return;
    }
    for (T* next = first + 1; next != last; ++next) {
        T value = std::move(*next);
        T* hole = next;
        while (hole != first && before(value, *(hole - 1))) {
            *hole = std::move(*(hole - 1));
            --hole;
        }
        *hole = std::move(value);
    }
}

// Sorts [first, last) using scratch, which has room for last - first elements.
template <class T, class Before>
void merge_sort(T* first, T* last, T* scratch, const Before& before) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size <= insertion_run) {
        insertion_sort(first, last, before);
        return;
    }
    const std::size_t half = size / 2;
    T* middle = first + half;
    auto sort_left = [&] { merge_sort(first, middle, scratch, before); };
    auto sort_right = [&] { merge_sort(middle, last, scratch + half, before); };
    if (size >= parallel_grain) {
        tbb::parallel_invoke(sort_left, sort_right);
    } else {
        sort_left();
        sort_right();
    }
    // std::merge takes from the left run on ties, which keeps the sort stable.
    std::merge(std::make_move_iterator(first), std::make_move_iterator(middle),
               std::make_move_iterator(middle), std::make_move_iterator(last), scratch, before);
    std::move(scratch, scratch + size, first);
}

// Stable: elements that neither goes before keep their order.
template <class T, class Before>
void parallel_stable_sort(std::vector<T>& values, const Before& before) {
    if (values.size() < 2) {
        return;
    }
    std::vector<T> scratch(values.size());
    merge_sort(values.data(), values.data() + values.size(), scratch.data(), before);
}

}  // namespace selectable_table::detail
