#pragma once
// The originals masked in a workbook, each once, with the mask that first
// masked it: the other cells, the formulas and the parts a copy carries are
// checked against them.
//
// A workbook may mask a million cells, so an original costs no allocation of
// its own: the texts lie one after another in blocks that never move (the
// views handed out stay valid while the table lives), and they are found by
// hash through an open-addressed index of their positions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace talvorlib::logic::data_mask {

class Originals {
public:
    struct Original {
        std::string_view text;
        std::uint32_t mask = 0;  // the caller's number for the mask that first masked it
    };

    // Makes room for `count` originals in all, so the index is not rebuilt as they come.
    void reserve(std::size_t count);
    // Adds the text with its mask unless an equal one is there (which keeps its own mask).
    void add(std::string_view text, std::uint32_t mask);
    std::optional<Original> find(std::string_view text) const;
    // Start loading what add or find of this text, or may_be_number of this
    // number, reads first. Nearly every lookup in a big table misses the
    // cache: asked for the next row's values while this row's are handled, the
    // lookups wait for memory together rather than one after another.
    void prefetch(std::string_view text) const;
    void prefetch_number(double number) const;
    // False when no original reads as this number: a number cell then need not
    // be rendered as text to be looked for. True does not mean one does.
    bool may_be_number(double number) const;

    std::size_t size() const { return m_entries.size(); }
    Original operator[](std::size_t i) const;

    // Lets go of everything but the texts, which a search built over the views
    // of them still reads. Nothing else may be asked afterwards.
    void keep_only_texts();

private:
    struct Entry {
        const char* data;
        std::uint32_t size;
        std::uint32_t mask;
    };
    // A slot of the index: the entry's number plus one (0: empty), and bits of its hash
    // that tell most other texts apart without comparing them.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t entry;
    };

    std::string_view store(std::string_view text);
    void rebuild_index(std::size_t capacity);
    std::size_t slot_of(std::string_view text, std::size_t hash) const;
    void set_number_bits() const;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_block_left = 0;
    char* m_block_end = nullptr;
    std::vector<Entry> m_entries;
    std::vector<Slot> m_index;  // a power of two long, at most 7/10 full
    // A bit filter of the originals that read as numbers. Setting a bit of it
    // misses the cache: the bits of the numbers added wait in a list, set
    // together when the filter is next asked, where the misses overlap.
    mutable std::vector<std::uint64_t> m_numbers;
    mutable std::vector<std::uint32_t> m_unset_number_bits;
};

}  // namespace talvorlib::logic::data_mask
