// RC4 encryption of binary workbooks under the default password.
#include <xlsx/detail/xls_crypto.hpp>

#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include <xlsx/detail/biff.hpp>
#include <xlsx/detail/le_bytes.hpp>

namespace xlsx::detail {

namespace {

// Message blocks of 64 bytes with the length appended, as MD5 and SHA-1 both pad.
std::string padded(std::string_view data, bool big_endian_length) {
    // Keeps the input, appends a 0x80 byte, adds zero bytes until the length is 56 mod 64, then
    // appends the bit count in 8 bytes. A 3-byte input becomes one 64-byte block (3+1, padded to
    // 56, plus 8). A 56-byte input becomes two blocks (57 after the marker, padded to 120, plus 8
    // gives 128).
    std::string out(data);
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    out.push_back(static_cast<char>(0x80));
    while (out.size() % 64 != 56) out.push_back('\0');
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(bits >> (big_endian_length ? 56 - 8 * i : 8 * i)));
    return out;
}

// Reads four bytes as one word, most significant first, for SHA-1's message words. The caller must
// keep at + 3 inside b.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<unsigned char>(b[at + 3]);
}

class Rc4 {
public:
    // RC4 key schedule: S starts as the identity permutation and is shuffled by the key repeated
    // cyclically. The key must not be empty, since its size is a divisor here; every key built in
    // this file has 5 to 16 bytes.
    explicit Rc4(std::string_view key) {
        for (int i = 0; i < 256; ++i) m_s[i] = static_cast<std::uint8_t>(i);
        // j is a uint8_t, so the sum wraps mod 256 without an explicit modulo.
        std::uint8_t j = 0;
        for (int i = 0; i < 256; ++i) {
            j = static_cast<std::uint8_t>(j + m_s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
            std::swap(m_s[i], m_s[j]);
        }
    }
    // Each call advances the generator one step and yields the next key-stream byte. State carries
    // over between calls, so successive apply calls continue one stream instead of restarting it.
    std::uint8_t next() {
        m_i = static_cast<std::uint8_t>(m_i + 1);
        m_j = static_cast<std::uint8_t>(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        return m_s[static_cast<std::uint8_t>(m_s[m_i] + m_s[m_j])];
    }
    std::string apply(std::string_view data) {
        std::string out(data);
        // XOR with the key stream both enciphers and deciphers.
        for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ next());
        return out;
    }

private:
    // The permutation of the 256 byte values, mixed by the key schedule and by every next call.
    std::uint8_t m_s[256];
    std::uint8_t m_i = 0, m_j = 0;
};

template <std::size_t N>
std::string bytes_of(const std::array<std::uint8_t, N>& digest) {
    // Copies the digest's raw bytes into a string so they can be concatenated and truncated.
    return std::string(reinterpret_cast<const char*>(digest.data()), N);
}

// Block numbers go into the hash little-endian, so block 1 becomes the bytes 01 00 00 00.
std::string le32_bytes(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

constexpr std::string_view default_password = "VelvetSweatshop";

// Widens each char by adding a zero high byte, which is correct UTF-16LE only for ASCII; "ab"
// becomes 'a', 0, 'b', 0.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The key of each 1024-byte block, by the kind of RC4 the FILEPASS record names.
struct BlockKeys {
    // Chooses SHA-1 key derivation with a variable key length; when false, MD5 with a 16-byte key
    // is used and key_bytes is ignored.
    bool crypto_api = false;
    std::string base;         // standard RC4: MD5 truncated to 5 bytes; CryptoAPI: H0
    std::uint32_t key_bytes = 16;

    // Hashes base followed by the block number. Standard RC4 keeps the whole 16-byte MD5 digest;
    // CryptoAPI keeps the first key_bytes bytes of the SHA-1 digest.
    std::string key(std::uint32_t block) const {
        if (!crypto_api) return bytes_of(md5(base + le32_bytes(block)));
        std::string key = bytes_of(sha1(base + le32_bytes(block))).substr(0, key_bytes);
        // A 40-bit key is used as 128 bits, its upper 88 zero.
        if (key_bytes == 5) key.resize(16, '\0');
        return key;
    }
};

// Derives the block keys from the default password and the encryption header after the FILEPASS
// type. It returns them only if decrypting the stored verifier reproduces its stored hash. Version
// 1.1 selects standard RC4; versions 2.2 to 4.2 select CryptoAPI. Any other version, short data or
// failed check gives nullopt.
std::optional<BlockKeys> default_password_keys(std::string_view info) {
    if (info.size() < 4) return std::nullopt;
    const std::uint16_t major = le16(info, 0), minor = le16(info, 2);
    const std::string password = utf16le(default_password);
    BlockKeys keys;
    std::string_view salt, verifier, verifier_hash;
    if (major == 1 && minor == 1) {
        // Version 1.1 needs a 16-byte salt, verifier and verifier hash, in that order, right after
        // the version.
        if (info.size() < 4 + 48) return std::nullopt;
        salt = info.substr(4, 16);
        verifier = info.substr(20, 16);
        verifier_hash = info.substr(36, 16);
        const std::string h0 = bytes_of(md5(password)).substr(0, 5);
        std::string buffer;
        // Sixteen copies of the 5-byte password hash followed by the 16-byte salt make a 336-byte
        // buffer; its MD5, cut to 5 bytes, is the base.
        for (int i = 0; i < 16; ++i) buffer += h0 + std::string(salt);
        keys.base = bytes_of(md5(buffer)).substr(0, 5);
    } else if (minor == 2 && major >= 2 && major <= 4) {
        if (info.size() < 12) return std::nullopt;
        const std::uint32_t header_size = le32(info, 8);
        // The header must reach at least to the key size at offset 16. The subtraction cannot
        // wrap, because at least 12 bytes were checked above.
        if (header_size < 32 || info.size() - 12 < header_size) return std::nullopt;
        const std::string_view header = info.substr(12, header_size);
        const std::uint32_t key_bits = le32(header, 16);
        keys.crypto_api = true;
        // Zero bits means 40-bit keys. 128 bits gives 16 bytes and 56 gives 7; values outside 40
        // to 128 bits are rejected.
        keys.key_bytes = key_bits == 0 ? 5 : key_bits / 8;
        if (keys.key_bytes < 5 || keys.key_bytes > 16) return std::nullopt;
        const std::size_t at = 12 + header_size;
        // After the header come the salt size (which must be 16), the salt, the verifier, a 4-byte
        // hash size that is skipped, and a 20-byte hash. That makes the hash start at at + 40.
        if (info.size() < at + 4 + 16 + 16 + 4 + 20 || le32(info, at) != 16) return std::nullopt;
        salt = info.substr(at + 4, 16);
        verifier = info.substr(at + 20, 16);
        verifier_hash = info.substr(at + 40, 20);
        keys.base = bytes_of(sha1(std::string(salt) + password));
    } else {
        return std::nullopt;
    }
    // The verifier is checked with block 0's key. Verifier and hash are deciphered by one
    // continuous key stream, in that order.
    Rc4 rc4(keys.key(0));
    const std::string plain_verifier = rc4.apply(verifier);
    const std::string plain_hash = rc4.apply(verifier_hash);
    const std::string expected = keys.crypto_api ? bytes_of(sha1(plain_verifier)) : bytes_of(md5(plain_verifier));
    // A mismatch means the workbook uses a password other than the default one.
    if (plain_hash != expected) return std::nullopt;
    return keys;
}

// Records whose data is stored in the clear inside an encrypted stream.
bool stays_clear(std::uint16_t type) {
    switch (type) {
        case 0x0809:  // BOF
        case 0x002F:  // FILEPASS
        case 0x0194:  // UsrExcl
        case 0x0195:  // FileLock
        case 0x00E1:  // InterfaceHdr
        case 0x0196:  // RRDInfo
        case 0x0138:  // RRDHead
            return true;
        default: return false;
    }
}

}  // namespace

// Words are read little-endian. Four rounds of 16 steps each use their own mixing function and
// message-word order. For example, step 17 of round two takes word (5*17+1)%16 = 6.
std::array<std::uint8_t, 16> md5(std::string_view data) {
    static constexpr std::uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static constexpr int shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::string message = padded(data, false);
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) m[i] = le32(message, block + 4 * i);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else f = c ^ (b | ~d), g = (7 * i) % 16;
            // Only b takes the new value; a, c and d rotate one place each step.
            const std::uint32_t rotated = std::rotl(a + f + k[i] + m[g], shift[i]);
            a = d;
            d = c;
            c = b;
            b = b + rotated;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::array<std::uint8_t, 16> out;
    // Digest bytes come from h[0] to h[3], lowest byte of each first.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (8 * (i % 4)));
    return out;
}

// Words are read big-endian and expanded to an 80-word schedule by XOR and a 1-bit rotation. Four
// rounds of 20 steps follow, and the digest is written big-endian, so byte 5 is h[1] >> 16.
std::array<std::uint8_t, 20> sha1(std::string_view data) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const std::string message = padded(data, true);
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = be32(message, block + 4 * i);
        for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<std::uint8_t, 20> out;
    for (int i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// Deciphers the workbook stream in place, using the FILEPASS record that starts at
// file_pass_offset. Every record after it is XORed with the key byte of each data byte's absolute
// position. Any malformed FILEPASS, non-RC4 type or failed password check returns password_message
// and leaves the stream unchanged.
std::expected<void, std::string> decrypt_workbook_stream(std::string& stream, std::size_t file_pass_offset) {
    const std::string_view view(stream);
    if (file_pass_offset + 4 > view.size()) return std::unexpected(std::string(password_message));
    const std::size_t length = le16(view, file_pass_offset + 2);
    // Cannot wrap, since the previous check guarantees file_pass_offset + 4 is within the stream.
    if (view.size() - file_pass_offset - 4 < length) return std::unexpected(std::string(password_message));
    const std::string_view file_pass = view.substr(file_pass_offset + 4, length);
    // Type 0 is the XOR obfuscation of the oldest files, which needs the password itself.
    if (file_pass.size() < 2 || le16(file_pass, 0) != 1) return std::unexpected(std::string(password_message));
    const auto keys = default_password_keys(file_pass.substr(2));
    if (!keys) return std::unexpected(std::string(password_message));

    // Every byte is enciphered by its position in the stream: the key stream
    // of its 1024-byte block, at its offset in the block. Record headers are
    // clear, but take their place in the key stream.
    std::uint32_t current_block = 0xFFFFFFFF;
    std::string key_stream;
    // Caches the key stream of one 1024-byte block and rebuilds it only when the position moves to
    // another block. Position 2050, for example, is byte 2 of block 2. Positions only grow in the
    // loop, so each block is built at most once.
    auto key_byte = [&](std::size_t at) {
        const auto block = static_cast<std::uint32_t>(at / 1024);
        if (block != current_block) {
            Rc4 rc4(keys->key(block));
            key_stream.resize(1024);
            for (char& c : key_stream) c = static_cast<char>(rc4.next());
            current_block = block;
        }
        return static_cast<std::uint8_t>(key_stream[at % 1024]);
    };
    // Starts after the FILEPASS record and stops once fewer than 4 bytes remain for a record
    // header.
    for (std::size_t at = file_pass_offset + 4 + length; at + 4 <= stream.size();) {
        const std::uint16_t type = le16(stream, at);
        const std::size_t size = le16(stream, at + 2);
        const std::size_t data = at + 4;
        if (stream.size() - data < size) break;  // the reader reports the record cut short
        if (!stays_clear(type)) {
            // A sheet's stream offset in BOUNDSHEET stays clear; its name does not.
            const std::size_t from = type == 0x0085 ? std::min<std::size_t>(4, size) : 0;
            for (std::size_t i = from; i < size; ++i)
                stream[data + i] = static_cast<char>(static_cast<std::uint8_t>(stream[data + i]) ^ key_byte(data + i));
        }
        at = data + size;
    }
    return {};
}

}  // namespace xlsx::detail
