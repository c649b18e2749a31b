/*
 * Reads GTK's settings files into LookSettings and judges from an installed theme's files whether
 * its ground is dark. GtkSettingsFiles parses the settings files it can read, in order of
 * priority, and Merged fills each setting from the first that has it. InstalledThemeIsDark finds
 * the theme's directory, gathers its named colours as unparsed text from the style sheet or the
 * gtkrc, and ColoursAreDark resolves the names and weighs the result. Both ways read through
 * ReadFile, which bounds the size of a file. An absent optional means "not said" throughout, so
 * that the next source can be asked.
 */
#include "GtkFiles.h"

#include "PlainText.h"
#include "TextRenderingNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace forms::desktop {
namespace {

// More than any settings file or theme style sheet holds; a larger one is not read at all.
constexpr std::size_t MaxFileSize = 1 << 20;
// @imports followed from one theme's style sheet, nested and in all.
constexpr int MaxImportDepth = 4;
constexpr int MaxImportedFiles = 32;

std::optional<bool> Boolean(std::string_view value) {
    const std::string lower = Lower(Trimmed(value));
    if (lower == "true" || lower == "1") return true;
    if (lower == "false" || lower == "0") return false;
    return std::nullopt;
}

// GTK's integer flags of text rendering: 1 or 0; -1 (and anything else) leaves it to the
// program.
std::optional<bool> Flag(std::string_view value) {
    value = Trimmed(value);
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

// Takes one `key = value` into `settings`, where it is one the look uses.
void Take(std::string_view key, std::string value, LookSettings& settings) {
    // A later line for the same key replaces what an earlier one said, so the last one in a file
    // holds. A value that Flag or Boolean does not know puts the choice back to absent.
    key = Trimmed(key);
    drawn::TextRendering& text = settings.text;
    if (key == "gtk-xft-antialias")
        text.antialias = Flag(value);
    else if (key == "gtk-xft-hinting")
        text.hinting = Flag(value);
    else if (key == "gtk-xft-hintstyle")
        text.hintStyle = HintStyleNamed(value);
    else if (key == "gtk-xft-rgba")
        text.subpixel = SubpixelNamed(value);
    else if (key == "gtk-theme-name")
        settings.themeName = std::move(value);
    else if (key == "gtk-font-name")
        settings.fontName = std::move(value);
    else if (key == "gtk-application-prefer-dark-theme")
        settings.preferDark = Boolean(value);
}

// The lines of a text, each without its line end.
template <class Visit> void ForEachLine(std::string_view text, Visit visit) {
    // A last line without a line end is visited too, and a line end that closes the text adds no
    // empty line after it. An empty text gives no visit.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// A regular file's text; nothing for a file too large, or one that is no regular file (a FIFO
// would hold the menu up until someone wrote to it).
std::optional<std::string> ReadFile(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO return at once, before the file's kind is known, and
    // O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat status {};
    // The open descriptor is examined, not the path, so the answer holds for the very file that is
    // read next, even if the path is replaced in between.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) <= MaxFileSize) {
        // An empty file gives an empty string and not nullopt: callers take it as a file that is
        // there. The buffer is fixed at this size, so text added to the file meanwhile is not
        // read.
        text.emplace(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t got = 0;
        while (got < text->size()) {
            const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
            // A signal during the read is no failure and the read is tried again. Other errors end
            // the loop like the end of the file, and what was read so far is kept.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text->resize(got); // a file that shrank while read: what was there
    }
    ::close(fd);
    return text;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A directory named by the environment, or `home` + `fallback` where it names none (or a
// relative one, which the XDG rules say to ignore).
std::string XdgDirectory(const char* variable, std::string_view fallback) {
    std::string directory = Environment(variable);
    if (!directory.empty() && directory.front() == '/') return directory;
    const std::string home = Environment("HOME");
    // With neither variable usable the result is empty, which callers check before they append a
    // file name. Otherwise they would look in the root directory.
    return home.empty() ? std::string() : home + std::string(fallback);
}

std::vector<std::string> SplitPathList(const std::string& list) {
    std::vector<std::string> parts;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        // Empty and relative parts are dropped: "/etc/xdg::share:/opt" gives "/etc/xdg" and
        // "/opt".
        if (!part.empty() && part.front() == '/') parts.emplace_back(part);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return parts;
}

} // namespace

LookSettings ParseGtkSettingsIni(std::string_view text) {
    LookSettings settings;
    bool inSettings = false;
    ForEachLine(text, [&](std::string_view line) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.front() == '[') {
            // Any other section header switches the reading off again, and keys before the first
            // header are passed over.
            inSettings = line == "[Settings]";
            return;
        }
        const std::size_t equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos) return;
        // The first '=' parts key and value, so the value may hold more of them. Quotes are kept
        // as written, unlike in a gtkrc.
        Take(line.substr(0, equals), std::string(Trimmed(line.substr(equals + 1))), settings);
    });
    return settings;
}

LookSettings ParseGtkrcSettings(std::string_view text) {
    LookSettings settings;
    int depth = 0; // inside a style or a binding block, whose settings are not the program's
    ForEachLine(text, [&](std::string_view line) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#') return;
        // The net count of a line moves the depth: a line that opens a style block raises it to 1
        // and its closing line brings it back to 0.
        depth += static_cast<int>(std::count(line.begin(), line.end(), '{')) -
                 static_cast<int>(std::count(line.begin(), line.end(), '}'));
        // A stray '}' must not leave the depth at -1, or the next block would bring it to 0 and
        // its contents would pass for the program's settings.
        depth = std::max(depth, 0);
        const std::size_t equals = line.find('=');
        // A block opened and closed on one line leaves the depth at 0 though its setting lies
        // inside, so lines with braces are passed over as well.
        if (depth > 0 || equals == std::string_view::npos ||
            line.find_first_of("{}") != std::string_view::npos)
            return;
        std::string_view value = Trimmed(line.substr(equals + 1));
        // In a quoted value a '#' is part of the text and whatever follows the closing quote is
        // dropped. In an unquoted one the '#' starts a comment.
        if (!value.empty() && value.front() == '"') {
            const std::size_t close = value.find('"', 1);
            if (close == std::string_view::npos) return; // a string that never ends says nothing
            value = value.substr(1, close - 1);
        } else {
            value = Trimmed(value.substr(0, value.find('#')));
        }
        Take(line.substr(0, equals), std::string(value), settings);
    });
    return settings;
}

// Settings are filled one by one, not file by file: the theme may come from the first file and the
// font from the third. A preferDark of false counts as said and is not replaced by a later true.
LookSettings Merged(std::span<const LookSettings> byPriority) {
    LookSettings settings;
    for (const LookSettings& file : byPriority) {
        if (!settings.themeName) settings.themeName = file.themeName;
        if (!settings.fontName) settings.fontName = file.fontName;
        if (!settings.preferDark) settings.preferDark = file.preferDark;
        settings.text = FilledFrom(settings.text, file.text);
    }
    return settings;
}

// The order of the push_back calls is the priority that Merged goes by: the user's settings.ini,
// then the user's .gtkrc-2.0, then the system directories in their listed order. Files that cannot
// be read are left out, and with none the settings all stay absent.
LookSettings GtkSettingsFiles() {
    std::vector<LookSettings> files;
    const std::string config = XdgDirectory("XDG_CONFIG_HOME", "/.config");
    if (!config.empty())
        if (auto text = ReadFile(config + "/gtk-3.0/settings.ini"))
            files.push_back(ParseGtkSettingsIni(*text));
    const std::string home = Environment("HOME");
    if (!home.empty())
        if (auto text = ReadFile(home + "/.gtkrc-2.0")) files.push_back(ParseGtkrcSettings(*text));
    std::string systemDirs = Environment("XDG_CONFIG_DIRS");
    if (systemDirs.empty()) systemDirs = "/etc/xdg";
    for (const std::string& dir : SplitPathList(systemDirs))
        if (auto text = ReadFile(dir + "/gtk-3.0/settings.ini"))
            files.push_back(ParseGtkSettingsIni(*text));
    return Merged(files);
}

// --- a theme's colours ---------------------------------------------------------------------

std::optional<ThemeColour> ParseThemeColour(std::string_view text) {
    // Takes "#" with 3, 4, 6 or 8 hex digits, and rgb() or rgba(). Alpha is dropped, and colour
    // names or expressions such as shade() give nullopt.
    text = Trimmed(text);
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (!text.empty() && text.front() == '#') {
        const std::string_view digits = text.substr(1);
        if (!std::all_of(digits.begin(), digits.end(), [&](char c) { return hexDigit(c) >= 0; }))
            return std::nullopt;
        // A single digit stands for itself doubled, which is a multiplication by 17: "8" gives
        // 136, or 0x88, and "f" gives 255. The digits were checked above, so hexDigit does not
        // return -1 here.
        auto channel = [&](std::size_t at, std::size_t width) {
            const int value = width == 1 ? hexDigit(digits[at]) * 17
                                         : hexDigit(digits[at]) * 16 + hexDigit(digits[at + 1]);
            return static_cast<std::uint8_t>(value);
        };
        if (digits.size() == 3 || digits.size() == 4)
            return ThemeColour{channel(0, 1), channel(1, 1), channel(2, 1)};
        if (digits.size() == 6 || digits.size() == 8)
            return ThemeColour{channel(0, 2), channel(2, 2), channel(4, 2)};
        return std::nullopt;
    }
    const std::string lower = Lower(text);
    const std::size_t open = lower.find('(');
    // The parenthesis is looked for first: where one was found the text is not empty and back()
    // may be called.
    if (open == std::string::npos || lower.back() != ')') return std::nullopt;
    const std::string_view function = Trimmed(std::string_view(lower).substr(0, open));
    if (function != "rgb" && function != "rgba") return std::nullopt;
    std::string_view arguments = std::string_view(lower).substr(open + 1);
    arguments.remove_suffix(1);
    std::uint8_t channels[3] = {};
    // Three arguments are read, and a fourth, the alpha, is left unread. With too few, as in
    // "rgb(1,2)", the next argument comes out empty and the colour is refused.
    for (std::uint8_t& channel : channels) {
        const std::size_t comma = arguments.find(',');
        std::string_view argument = Trimmed(arguments.substr(0, comma));
        const bool percent = !argument.empty() && argument.back() == '%';
        if (percent) argument.remove_suffix(1);
        double value = 0;
        // from_chars reads a dot as the decimal sign whatever the program's locale, as style
        // sheets write it.
        const auto [end, error] =
            std::from_chars(argument.data(), argument.data() + argument.size(), value);
        if (argument.empty() || error != std::errc() || end != argument.data() + argument.size())
            return std::nullopt;
        if (percent) value = value * 255 / 100;
        // Adding 0.5 before the cut rounds to the nearest: "50%" is 127.5 and becomes 128.
        // Clamping comes first, so the most that is cut is 255.5, which still fits as 255.
        channel = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
        if (comma == std::string_view::npos)
            arguments = {};
        else
            arguments.remove_prefix(comma + 1);
    }
    return ThemeColour{channels[0], channels[1], channels[2]};
}

namespace {

// The style sheet with its comments blanked out (an unclosed one runs to the end).
std::string WithoutComments(std::string_view css) {
    std::string text;
    text.reserve(css.size());
    for (std::size_t at = 0; at < css.size();) {
        if (css.compare(at, 2, "/*") == 0) {
            const std::size_t end = css.find("*/", at + 2);
            if (end == std::string_view::npos) break;
            at = end + 2;
            // A space takes the comment's place, so that the words on either side of it do not run
            // together.
            text += ' ';
            continue;
        }
        text += css[at++];
    }
    return text;
}

// The file an @import names: url("x"), url(x), "x"; only a plain name beside the style sheet.
std::optional<std::string> ImportedName(std::string_view rule) {
    rule = Trimmed(rule);
    // Five characters go, the four of "url(" and the closing parenthesis: "url(x)" leaves "x".
    // Quotes are taken off after that, since they may stand inside the parentheses.
    if (rule.starts_with("url(") && rule.ends_with(")"))
        rule = Trimmed(rule.substr(4, rule.size() - 5));
    if (rule.size() >= 2 && (rule.front() == '"' || rule.front() == '\'') &&
        rule.back() == rule.front())
        rule = rule.substr(1, rule.size() - 2);
    if (rule.empty() || rule.front() == '/' || rule.find(':') != std::string_view::npos ||
        rule.find("..") != std::string_view::npos)
        return std::nullopt;
    return std::string(rule);
}

// Definitions are taken in reading order and a later one replaces an earlier one of the same name.
// An import is read at the place where it stands, so the importing sheet can redefine its colours
// further down. The depth is passed by value for each branch, while `files` is one count shared by
// the whole recursion.
void CollectCss(std::string_view css, ColourDefinitions& definitions, const ImportReader& import,
                int depth, int& files) {
    // Kept in a local because `rest` and the statements are views into it.
    const std::string text = WithoutComments(css);
    std::string_view rest = text;
    // Statements end at ';'; a block's body is passed over, though no definition lies in one.
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(";{");
        std::string_view statement = Trimmed(rest.substr(0, end));
        if (end != std::string_view::npos && rest[end] == '{') {
            const std::size_t close = rest.find('}', end);
            // A block that is never closed ends the reading, and the definitions found before it
            // stay.
            if (close == std::string_view::npos) break;
            rest.remove_prefix(close + 1);
            continue;
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (statement.starts_with("@define-color")) {
            // 13 is the length of "@define-color". From "@define-color bg_color #2d2d2d" the name
            // "bg_color" and the text "#2d2d2d" are stored; the text may also be a reference or an
            // expression, which is left to ColoursAreDark.
            statement = Trimmed(statement.substr(13));
            const std::size_t space = statement.find_first_of(" \t\r\n");
            if (space == std::string_view::npos) continue;
            definitions.insert_or_assign(std::string(statement.substr(0, space)),
                                         std::string(Trimmed(statement.substr(space))));
        } else if (statement.starts_with("@import")) {
            const std::optional<std::string> name = ImportedName(statement.substr(7));
            // These limits are also what ends a circle of imports: a sheet that imports itself
            // once is read four more times and then no further. A file is counted before it is
            // read, so one that cannot be read uses up a place too.
            if (!name || depth >= MaxImportDepth || files >= MaxImportedFiles) continue;
            ++files;
            if (const std::optional<std::string> imported = import(*name))
                CollectCss(*imported, definitions, import, depth + 1, files);
        }
    }
}

} // namespace

void CollectCssColours(std::string_view css, ColourDefinitions& definitions,
                       const ImportReader& import) {
    int files = 0;
    CollectCss(css, definitions, import, 0, files);
}

void CollectGtkrcColours(std::string_view gtkrc, ColourDefinitions& definitions) {
    ForEachLine(gtkrc, [&](std::string_view line) {
        line = Trimmed(line);
        if (!line.starts_with("gtk-color-scheme") && !line.starts_with("gtk_color_scheme")) return;
        const std::size_t open = line.find('"');
        // Without an opening quote `close` becomes npos as well, so the one test below covers both
        // quotes.
        const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
        if (close == std::string_view::npos) return;
        // "name:#colour" entries, parted by a written \n or by ';'.
        std::string_view entries = line.substr(open + 1, close - open - 1);
        while (!entries.empty()) {
            // The separator is a backslash and an 'n' as two characters, not a line end. npos is
            // the largest value, so min picks whichever separator comes first, and npos only where
            // neither is left.
            std::size_t end = std::min(entries.find("\\n"), entries.find(';'));
            std::string_view entry = entries.substr(0, end);
            const std::size_t colon = entry.find(':');
            if (colon != std::string_view::npos)
                definitions.insert_or_assign(std::string(Trimmed(entry.substr(0, colon))),
                                             std::string(Trimmed(entry.substr(colon + 1))));
            if (end == std::string_view::npos) break;
            // One character is skipped for ';' and two for the written \n.
            entries.remove_prefix(end + (entries[end] == ';' ? 1 : 2));
        }
    });
}

std::optional<bool> ColoursAreDark(const ColourDefinitions& definitions) {
    // The names are tried in this order, and the first that leads to a readable colour decides.
    // One that is undefined or cannot be parsed passes the question to the next.
    for (std::string_view name : {"theme_bg_color", "bg_color", "theme_base_color", "base_color"}) {
        auto found = definitions.find(name);
        // A chain of references, followed a few steps: a theme's names refer to one another.
        for (int step = 0; found != definitions.end() && step < 8; ++step) {
            const std::string_view value = Trimmed(found->second);
            if (value.starts_with('@')) {
                found = definitions.find(value.substr(1));
                continue;
            }
            const std::optional<ThemeColour> colour = ParseThemeColour(value);
            if (!colour) break;
            // Relative luminance, on the encoded values: below the middle is a dark ground.
            const double luminance =
                0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue;
            return luminance < 128;
        }
    }
    return std::nullopt;
}

std::optional<bool> InstalledThemeIsDark(std::string_view name) {
    // A name is a directory's, never a path.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Roots are listed in the order they are searched, the user's directories before the system's,
    // so a user's own copy of a theme hides an installed one.
    std::vector<std::string> roots;
    if (std::string data = XdgDirectory("XDG_DATA_HOME", "/.local/share"); !data.empty())
        roots.push_back(data + "/themes");
    if (std::string home = Environment("HOME"); !home.empty()) roots.push_back(home + "/.themes");
    std::string dataDirs = Environment("XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    for (const std::string& dir : SplitPathList(dataDirs))
        roots.push_back(dir + "/themes");
    if (std::find(roots.begin(), roots.end(), "/usr/share/themes") == roots.end())
        roots.emplace_back("/usr/share/themes");

    for (const std::string& root : roots) {
        const std::string theme = root + "/" + std::string(name);
        ColourDefinitions definitions;
        // The gtkrc is tried where gtk.css cannot be read. A style sheet that is there but defines
        // no usable colour does not lead to it.
        if (const auto css = ReadFile(theme + "/gtk-3.0/gtk.css")) {
            CollectCssColours(*css, definitions, [&](std::string_view file) {
                return ReadFile(theme + "/gtk-3.0/" + std::string(file));
            });
        } else if (const auto gtkrc = ReadFile(theme + "/gtk-2.0/gtkrc")) {
            CollectGtkrcColours(*gtkrc, definitions);
        } else {
            // A directory where neither file can be read does not count as having the theme, and
            // the search goes on to the next root.
            continue;
        }
        // The first directory that has the theme is the one GTK takes, colours or not.
        return ColoursAreDark(definitions);
    }
    // No root has the theme; as with colours that say nothing, IsDarkTheme then goes by the name.
    return std::nullopt;
}

} // namespace forms::desktop
