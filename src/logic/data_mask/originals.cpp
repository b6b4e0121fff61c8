/*
 * Stores each distinct text once, with the mask first given for it, and finds texts by hash. add
 * copies a new text into the current block through store and records an Entry. The entry's number
 * goes into an open-addressed index probed linearly, and rebuild_index reinserts every entry once
 * the index would pass 7/10 full. Texts that parse as numbers also get a bit in a number filter;
 * the bit waits in m_unset_number_bits until may_be_number next runs. keep_only_texts frees
 * everything but the blocks, so views into them stay valid.
 */
#include "logic/data_mask/originals.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>

namespace talvorlib::logic::data_mask {

namespace {

// Big enough to be mapped apart from the heap, so the texts leave the process with the table.
constexpr std::size_t block_size = std::size_t{256} << 10;
// The number filter has some 32 bits per original expected (at most a
// megabyte), so that few number cells pass it without being an original:
// each one that passes is rendered and looked up.
constexpr std::size_t fewest_number_bits = std::size_t{1} << 12;
constexpr std::size_t most_number_bits = std::size_t{1} << 23;

// Gives the smallest power of two that is at least 16 and above count / 0.7. For example, 1000
// entries give 1429 and then 2048 slots, and the power of two lets slot_of wrap with a mask.
std::size_t capacity_for(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, count * 10 / 7 + 1)); }

// The top 32 bits of the hash become the tag, while the low bits choose the slot.
std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32); }

std::size_t number_bit(double number, std::size_t bits) {
    const std::uint64_t mixed = std::bit_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ull;
    // bits is a power of two, so countr_zero gives its log2 and the shift keeps that many top
    // bits. For example, 4096 bits give a shift of 52 and a bit in 0..4095.
    return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(bits)));
}

// The number a text reads as when it is nothing but one; the numbers whose
// text is an original are among these.
std::optional<double> number_in(std::string_view text) {
    // Only texts starting with a digit, '-' or '.' are parsed, and the whole text must be
    // consumed. " 12" and "12 kg" therefore give no number.
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.')) return std::nullopt;
    double number = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// GCC drops a loop of nothing but __builtin_prefetch, so on x86 the instruction is written out.
template <typename T>
void start_loading(const T* at) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*at));
#else
    __builtin_prefetch(at);
#endif
}

}  // namespace

void Originals::reserve(std::size_t count) {
    m_entries.reserve(count);
    if (capacity_for(count) > m_index.size()) rebuild_index(capacity_for(count));
}

std::string_view Originals::store(std::string_view text) {
    // A text that does not fit starts a new block of block_size, or of its own size when larger.
    // The old block's remainder is left unused, and blocks never move, so earlier views stay
    // valid.
    if (text.size() > m_block_left) {
        const std::size_t size = std::max(block_size, text.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_block_end = m_blocks.back().get();
        m_block_left = size;
    }
    std::memcpy(m_block_end, text.data(), text.size());
    const std::string_view stored(m_block_end, text.size());
    m_block_end += text.size();
    m_block_left -= text.size();
    return stored;
}

void Originals::rebuild_index(std::size_t capacity) {
    // Slot{0, 0} marks every slot empty. The stored texts are distinct, so slot_of stops at an
    // empty slot for each one reinserted.
    m_index.assign(capacity, Slot{0, 0});
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string_view text(m_entries[i].data, m_entries[i].size);
        const std::size_t hash = std::hash<std::string_view>{}(text);
        // Stores i + 1 because 0 means an empty slot.
        m_index[slot_of(text, hash)] = Slot{tag_of(hash), static_cast<std::uint32_t>(i + 1)};
    }
}

std::size_t Originals::slot_of(std::string_view text, std::size_t hash) const {
    const std::size_t mask = m_index.size() - 1;
    const std::uint32_t tag = tag_of(hash);
    // Probes linearly until an empty slot (the text is absent) or a slot holding this text. The
    // index never passes 7/10 full, so an empty slot exists and the loop ends.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_index[at];
        if (slot.entry == 0) return at;
        const Entry& entry = m_entries[slot.entry - 1];
        // The tag is compared first, so most other texts are told apart without reading their
        // bytes.
        if (slot.tag == tag && std::string_view(entry.data, entry.size) == text) return at;
    }
}

void Originals::add(std::string_view text, std::uint32_t mask) {
    // Grows before inserting, to at least twice the entry count, once one more entry would pass
    // 7/10 full. Calling reserve up front avoids these rebuilds.
    if (m_index.empty() || capacity_for(m_entries.size() + 1) > m_index.size()) {
        rebuild_index(capacity_for(std::max<std::size_t>(m_entries.size() + 1, m_entries.size() * 2)));
    }
    const std::size_t hash = std::hash<std::string_view>{}(text);
    const std::size_t at = slot_of(text, hash);
    // A text already present keeps its first mask; the new mask is dropped and nothing is stored.
    if (m_index[at].entry != 0) return;
    const std::string_view stored = store(text);
    m_entries.push_back(Entry{stored.data(), static_cast<std::uint32_t>(stored.size()), mask});
    m_index[at] = Slot{tag_of(hash), static_cast<std::uint32_t>(m_entries.size())};
    if (auto number = number_in(text)) {
        if (m_numbers.empty()) {
            // Sized once, at the first number, from the entries' capacity at that time: 32 bits
            // each, rounded up to a power of two and clamped to 4096..8388608 bits. For example,
            // capacity 1000 gives 32000, then 32768 bits, which is 512 words.
            const std::size_t bits = std::bit_ceil(m_entries.capacity() * 32);
            m_numbers.assign(std::clamp(bits, fewest_number_bits, most_number_bits) / 64, 0);
        }
        m_unset_number_bits.push_back(static_cast<std::uint32_t>(number_bit(*number, m_numbers.size() * 64)));
    }
}

void Originals::prefetch(std::string_view text) const {
    // Touches only the slot the probe starts at; it does not probe further.
    if (!m_index.empty()) start_loading(&m_index[std::hash<std::string_view>{}(text) & (m_index.size() - 1)]);
}

void Originals::prefetch_number(double number) const {
    if (!m_numbers.empty()) start_loading(&m_numbers[number_bit(number, m_numbers.size() * 64) / 64]);
}

std::optional<Originals::Original> Originals::find(std::string_view text) const {
    if (m_index.empty()) return std::nullopt;
    const Slot& slot = m_index[slot_of(text, std::hash<std::string_view>{}(text))];
    if (slot.entry == 0) return std::nullopt;
    // slot.entry is one more than the entry's index.
    return (*this)[slot.entry - 1];
}

bool Originals::may_be_number(double number) const {
    if (m_numbers.empty()) return false;
    // Queued bits are set first, so a number added since the last query is not missed.
    set_number_bits();
    const std::size_t bit = number_bit(number, m_numbers.size() * 64);
    return (m_numbers[bit / 64] >> (bit % 64)) & 1u;
}

void Originals::set_number_bits() const {
    for (const std::uint32_t bit : m_unset_number_bits) m_numbers[bit / 64] |= std::uint64_t{1} << (bit % 64);
    m_unset_number_bits.clear();
}

Originals::Original Originals::operator[](std::size_t i) const {
    return Original{std::string_view(m_entries[i].data, m_entries[i].size), m_entries[i].mask};
}

void Originals::keep_only_texts() {
    // Assigning {} frees the vectors' storage, not just their contents. m_blocks is kept, so the
    // views handed out still point at live text.
    m_entries = {};
    m_index = {};
    m_numbers = {};
    m_unset_number_bits = {};
}

}  // namespace talvorlib::logic::data_mask
