#include "db/SortKey.h"

void writeCollationKey(std::string_view text, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = in[i];
        if (c >= 'A' && c <= 'Z') {
            out[i] = char(c + 32);
            continue;
        }
        if ((c == 0xD0 || c == 0xD1) && i + 1 < size) {
            const unsigned char next = in[i + 1];
            unsigned char lead = c;
            unsigned char trail = next;
            if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // А..П
                trail = next + 0x20;
            } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р..Я
                lead = 0xD1;
                trail = next - 0x20;
            } else if ((c == 0xD0 && next == 0x81) || (c == 0xD1 && next == 0x91)) { // Ё, ё
                lead = 0xD0;
                trail = 0xB5;
            }
            out[i] = char(lead);
            out[i + 1] = char(trail);
            ++i;
            continue;
        }
        out[i] = char(c);
    }
}
