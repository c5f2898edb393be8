// The little-endian fields and four-character names of RIFF headers, and the
// counts their messages give, as both the file reader and the stream reader
// read and word them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorelspin::meter {

using Bytes = const unsigned char*;

inline std::uint16_t readU16(Bytes bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t readU32(Bytes bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline std::uint64_t readU64(Bytes bytes) {
    return static_cast<std::uint64_t>(readU32(bytes)) |
           (static_cast<std::uint64_t>(readU32(bytes + 4)) << 32);
}

inline std::string_view fourCc(Bytes bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes), 4);
}

inline bool isPrintableFourCc(Bytes bytes) {
    return std::all_of(bytes, bytes + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

// A chunk name for a message: as text when it is printable, else as hex.
inline std::string describeFourCc(Bytes bytes) {
    if (isPrintableFourCc(bytes)) {
        std::string quoted(1, '\'');
        quoted.append(fourCc(bytes));
        quoted.push_back('\'');
        return quoted;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(readU32(bytes)));
    return hex;
}

// "1 byte", "2 bytes": a damaged file can hold one of anything, and the
// message should read as written by hand.
inline std::string countOf(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string{count == 1 ? one : many};
}

}  // namespace vorelspin::meter
