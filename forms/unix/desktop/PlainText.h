// Small helpers of the readers of settings and names that desktops write in plain ASCII words.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace forms::desktop {

// `text` without the white space at its ends.
inline std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// `text` with its ASCII letters in lower case.
inline std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// `text` in lower case without any white space: settings as users write them (" RGB ").
inline std::string Squeezed(std::string_view text) {
    std::string word;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

} // namespace forms::desktop
