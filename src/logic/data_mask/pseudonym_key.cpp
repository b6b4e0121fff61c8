/*
 * Makes, reads and uses the 32-byte key behind pseudonym tokens through libsodium. from_file reads
 * a key file of exactly size bytes. When the path does not exist, it draws a key with random and
 * creates the file exclusively. append_token hashes the text with crypto_generichash keyed by the
 * key bytes, and writes 'P' followed by the first 5 digest bytes in hex.
 */
#include "logic/data_mask/pseudonym_key.hpp"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::data_mask {

namespace fs = std::filesystem;
using defs::error::Report;
using defs::error::Result;
using utils::xlsx::path::to_utf8;

namespace {

Result<void> sodium_ready() {
    // sodium_init is negative only on failure; a repeated call that finds the library already
    // started also passes.
    if (sodium_init() < 0) return std::unexpected(Report("the cryptography library could not start"));
    return {};
}

// Writes a new key file; never replaces an existing one (a second run must not
// lose the key the first one kept).
Result<void> create_key_file(const fs::path& path, const std::array<std::uint8_t, PseudonymKey::size>& bytes) {
    const std::string shown = to_utf8(path);
#ifdef _WIN32
    // The user profile's default permissions keep the file to its owner and the administrators.
    std::error_code exists_error;
    // A file that appeared since from_file looked is refused, because opening with trunc would
    // empty it.
    if (fs::exists(path, exists_error)) return std::unexpected(Report(fmt::format("{} appeared while the key was made", shown)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(Report(fmt::format("cannot create the key file {}", shown)));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes the stream, and a failed flush leaves it in a failed state, which is tested
    // here.
    if (!out) return std::unexpected(Report(fmt::format("cannot write the key file {}", shown)));
    return {};
#else
    // O_EXCL makes creation fail when the path exists, so an existing key is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return std::unexpected(Report(fmt::format("cannot create the key file {}: {}", shown,
                                                  std::generic_category().message(errno))));
    }
    // The mode given to open is reduced by the umask, so fchmod sets read and write for the owner
    // explicitly.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ok = ok && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close runs whatever happened before, so the descriptor is always released, and a failing
    // close fails the write too.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return std::unexpected(Report(fmt::format("cannot write the key file {}", shown)));
    }
    return {};
#endif
}

}  // namespace

Result<PseudonymKey> PseudonymKey::random() {
    if (auto ready = sodium_ready(); !ready) return std::unexpected(ready.error());
    PseudonymKey key;
    randombytes_buf(key.m_bytes.data(), key.m_bytes.size());
    return key;
}

Result<PseudonymKey> PseudonymKey::from_file(const fs::path& path) {
    const std::string shown = to_utf8(path);
    std::error_code error;
    // Only a clean "does not exist" creates a key. An error from exists falls through to the
    // checks below, which then refuse the path.
    if (!fs::exists(path, error) && !error) {
        auto key = random();
        if (!key) return key;
        if (auto created = create_key_file(path, key->m_bytes); !created) return std::unexpected(created.error());
        return key;
    }
    if (!fs::is_regular_file(path, error)) {
        return std::unexpected(Report(fmt::format("the key file {} is not a file", shown)));
    }
    const auto bytes = fs::file_size(path, error);
    if (error) return std::unexpected(Report(fmt::format("cannot read the key file {}", shown)));
    if (bytes != size) {
        return std::unexpected(Report(fmt::format(
            "the key file {} holds {} bytes, not the {} of a key: give a key file an earlier run made, "
            "or the name of a file that does not exist yet",
            shown, bytes, size)));
    }
    std::ifstream in(path, std::ios::binary);
    PseudonymKey key;
    in.read(reinterpret_cast<char*>(key.m_bytes.data()), static_cast<std::streamsize>(size));
    // Requires a full read with nothing after it, so a file that grew after file_size was taken is
    // refused.
    if (!in || in.gcount() != static_cast<std::streamsize>(size) || in.peek() != std::ifstream::traits_type::eof()) {
        return std::unexpected(Report(fmt::format("cannot read the key file {}", shown)));
    }
    // Token hashing needs the library, so it is started before a read key is handed out.
    if (auto ready = sodium_ready(); !ready) return std::unexpected(ready.error());
    return key;
}

PseudonymKey PseudonymKey::from_bytes(const std::array<std::uint8_t, size>& bytes) {
    // Picks the hash's fastest implementation; safe to call again, and the hash works without it.
    [[maybe_unused]] const int started = sodium_init();
    PseudonymKey key;
    key.m_bytes = bytes;
    return key;
}

std::string PseudonymKey::token(std::string_view text) const {
    std::string out;
    append_token(text, out);
    return out;
}

void PseudonymKey::append_token(std::string_view text, std::string& out) const {
    // The digest is keyed by all 32 key bytes, so the same text under the same key always gives
    // the same token.
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       m_bytes.data(), m_bytes.size());
    static constexpr char hex[] = "0123456789abcdef";
    out += 'P';
    // Uses only the first 5 digest bytes, each as two lowercase hex digits with the high nibble
    // first. Digest bytes 0x1f, 0xa0 start the token as P1fa0.
    for (std::size_t i = 0; i < 5; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
}

}  // namespace talvorlib::logic::data_mask
