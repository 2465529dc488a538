#include "db/SortKey.h"

#include <algorithm>

namespace {
// The first bytes of the two-byte letters that fold: U+0410..U+044F, U+0401 and U+0451. Any
// byte after one of them is taken as its second byte.
bool leadsPair(unsigned char c) {
    return c == 0xD0 || c == 0xD1;
}
} // namespace

void writeCollationKey(std::string_view text, std::size_t from, std::size_t size, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    const std::size_t end = std::min(length, from + size);
    // Pairs are taken from the left, so from is the second byte of one when an
    // odd number of first bytes runs up to it.
    std::size_t leads = 0;
    while (leads < from && leadsPair(in[from - leads - 1]))
        ++leads;
    std::size_t i = leads % 2 == 1 ? from - 1 : from;
    const auto put = [&](std::size_t at, unsigned char c) {
        if (at >= from && at < end)
            out[at - from] = char(c);
    };
    while (i < end) {
        const unsigned char c = in[i];
        if (leadsPair(c) && i + 1 < length) {
            const unsigned char next = in[i + 1];
            unsigned char lead = c;
            unsigned char trail = next;
            if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // U+0410..U+041F
                trail = next + 0x20;
            } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // U+0420..U+042F
                lead = 0xD1;
                trail = next - 0x20;
            } else if ((c == 0xD0 && next == 0x81) || (c == 0xD1 && next == 0x91)) { // U+0401, U+0451
                lead = 0xD0;
                trail = 0xB5;
            }
            put(i, lead);
            put(i + 1, trail);
            i += 2;
            continue;
        }
        put(i, c >= 'A' && c <= 'Z' ? c + 32 : c);
        ++i;
    }
}
