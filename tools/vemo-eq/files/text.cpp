/*
 * Decides whether a tag can go out as UTF-8: TagAsUtf8 keeps what IsUtf8 accepts and otherwise
 * takes each byte as one Latin-1 character.
 */
#include "text.h"

namespace vemo_eq {

bool IsUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        int more = 0;
        unsigned code = 0, least = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead byte counts too: with more at 2, three bytes must remain, or p[2] would lie
        // past the text.
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // C0 80 decodes to 0, below its least of 0x80, and is refused as overlong.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += more + 1;
    }
    return true;
}

bool TagAsUtf8(const std::string& text, std::string* utf8) {
    if (IsUtf8(text)) {
        *utf8 = text;
        return true;
    }
    // Built apart, so a refusal halfway leaves *utf8 untouched.
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xA0) return false;  // not Latin-1 text (Windows-1252, binary)
        if (c < 0x80) {
            out += ch;
        } else {
            // E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *utf8 = out;
    return true;
}

}  // namespace vemo_eq
