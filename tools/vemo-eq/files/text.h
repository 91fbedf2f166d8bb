// Text that leaves the tool: tags written as valid UTF-8.
#ifndef VEMO_EQ_TEXT_H
#define VEMO_EQ_TEXT_H

#include <string>

namespace vemo_eq {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool IsUtf8(const std::string& text);

// A tag's text as UTF-8: as it is when it is UTF-8 already; converted when
// it is plainly Latin-1 (as older Windows tools write: every byte printable
// in ISO 8859-1, none in 0x80..0x9F); otherwise false, and the tag is best
// left out.
bool TagAsUtf8(const std::string& text, std::string* utf8);

}  // namespace vemo_eq

#endif
