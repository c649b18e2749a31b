// Text as the menus and boxes lay it out: decoded from UTF-8, split into lines, wrapped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace forms::x11 {

// Code points of UTF-8 text; each byte that starts no valid sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

// The lines of `text`: CR LF, a lone LF or a lone CR each end one. A break at the very end
// leaves an empty last line, as the box shows it.
std::vector<std::u32string> SplitLines(std::u32string_view text);

// Pieces of `line` no wider than `maxWidth`, each as wide as it can be: broken after the last
// space that fits, else after the last character that fits; every piece holds at least one
// character, and the spaces at a break are dropped. `advance` gives a character's width.
std::vector<std::u32string> WrapLine(std::u32string_view line, int maxWidth,
                                     const std::function<int(char32_t)>& advance);

} // namespace forms::x11
