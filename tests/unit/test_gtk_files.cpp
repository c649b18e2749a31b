// GTK's own files as desktops and themes write them: the settings files (what LXQt hands its
// programs), and a theme's colours (whether GTK shows it dark). The files are the user's or a
// package's and may hold anything: damaged ones give what can be read and never more.
#include "forms/unix/desktop/DesktopLook.h"
#include "forms/unix/desktop/GtkFiles.h"
#include "forms/unix/desktop/TextRenderingNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace forms::desktop;

struct FileCase {
    const char* what;
    // A std::string and not a C string, so that a case can hold NUL bytes by giving its length.
    std::string text;
    // In the order theme name, font name, dark preference. What is left out or nullopt is a
    // setting the file does not give, which differs from one it gives as false.
    LookSettings settings;
};

TEST(GtkSettingsIni, ReadsTheSettingsGroupAndNothingDamaged) {
    // Only keys between [Settings] and the next group header count. Spaces around keys and values
    // and the CR of a line end are dropped, so " gtk-font-name = Sans 9 \r\n" gives "Sans 9". A
    // bad line or value leaves its setting unset rather than false or empty.
    const FileCase cases[] = {
        {"as LXQt writes it",
         "[Settings]\ngtk-theme-name=Adwaita\ngtk-font-name=Noto Sans 11\n"
         "gtk-application-prefer-dark-theme=true\ngtk-icon-theme-name=breeze\n",
         {"Adwaita", "Noto Sans 11", true}},
        {"spaces, CR LF, comments, no last line end",
         "# mine\r\n[Settings]\r\n ; old\r\n gtk-font-name = Sans 9 \r\n"
         "gtk-application-prefer-dark-theme = 0",
         {std::nullopt, "Sans 9", false}},
        {"another group's keys are not the settings'",
         "[Other]\ngtk-theme-name=Dark\n[Settings]\ngtk-font-name=A 1\n[Later]\n"
         "gtk-font-name=B 2\n",
         {std::nullopt, "A 1", std::nullopt}},
        {"keys before any group", "gtk-theme-name=Dark\n", {}},
        {"a broken group header", "[Settings\ngtk-theme-name=Dark\n", {}},
        {"a line without =", "[Settings]\ngtk-theme-name Dark\n", {}},
        {"a preference that is no boolean",
         "[Settings]\ngtk-application-prefer-dark-theme=yes please\n",
         {}},
        {"a later key wins",
         "[Settings]\ngtk-theme-name=A\ngtk-theme-name=B\n",
         {"B", std::nullopt, std::nullopt}},
        {"NUL bytes and nothing else", std::string("\0\0[\0", 4), {}},
        {"empty", "", {}},
    };
    // Whole structures are compared, so a setting read where none is expected fails as well.
    for (const FileCase& c : cases)
        EXPECT_EQ(ParseGtkSettingsIni(c.text), c.settings) << c.what;
}

TEST(Gtkrc, ReadsTopLevelSettingsAndNothingDamaged) {
    // Settings count only outside braces. An opening brace without its partner therefore hides the
    // rest of the file, while surplus closing braces do not take the depth below the top level. An
    // unfinished string costs its own line only: the theme name on the next line is still read.
    const FileCase cases[] = {
        {"as LXQt writes it",
         "gtk-theme-name=\"Clearlooks\"\ngtk-font-name=\"IPAPGothic 12\"\n"
         "gtk-icon-theme-name=\"breeze\"\n",
         {"Clearlooks", "IPAPGothic 12", std::nullopt}},
        {"spaces, comments, a number",
         "# generated\n  gtk-font-name = \"Sans 10\"  # the UI\n"
         "gtk-application-prefer-dark-theme = 1 # dark\n",
         {std::nullopt, "Sans 10", true}},
        {"settings of a style block are not the program's",
         "style \"x\"\n{\n  gtk-font-name = \"Big 40\"\n}\ngtk-theme-name=\"T\"\n",
         {"T", std::nullopt, std::nullopt}},
        {"a string that never ends",
         "gtk-font-name=\"Sans 10\ngtk-theme-name=\"T\"\n",
         {"T", std::nullopt, std::nullopt}},
        {"a closing brace too many",
         "}\n}\ngtk-theme-name=\"T\"\n",
         {"T", std::nullopt, std::nullopt}},
        {"an opening brace that never closes", "{\ngtk-theme-name=\"T\"\n", {}},
        {"empty", "", {}},
    };
    for (const FileCase& c : cases)
        EXPECT_EQ(ParseGtkrcSettings(c.text), c.settings) << c.what;
}

// gtk-xft-antialias and gtk-xft-hinting are GTK's integers (-1 leaves it to the program),
// gtk-xft-hintstyle and gtk-xft-rgba fontconfig's names, in either file's form.
TEST(GtkSettingsFiles, ReadHowTextIsRendered) {
    using forms::drawn::TextRendering;
    using HintStyle = TextRendering::HintStyle;
    using Subpixel = TextRendering::Subpixel;
    struct Case {
        const char* what;
        std::string lines; // key = value lines, strings unquoted
        TextRendering expected;
    };
    // Each field stays unset unless its value is one the key knows. The integers take 0 and 1, so
    // "true" and 2 say nothing; a hint style needs its "hint" prefix, so "slight" alone says
    // nothing either.
    const Case cases[] = {
        {"as GNOME's tools write them",
         "gtk-xft-antialias=1\ngtk-xft-hinting=1\ngtk-xft-hintstyle=hintslight\n"
         "gtk-xft-rgba=rgb\n",
         {.antialias = true,
          .hinting = true,
          .hintStyle = HintStyle::Slight,
          .subpixel = Subpixel::Rgb}},
        {"off, unhinted, grey",
         "gtk-xft-antialias = 0\ngtk-xft-hinting = 0\ngtk-xft-hintstyle = hintnone\n"
         "gtk-xft-rgba = none\n",
         {.antialias = false,
          .hinting = false,
          .hintStyle = HintStyle::Unhinted,
          .subpixel = Subpixel::Grey}},
        {"each order and style, in any case",
         "gtk-xft-rgba=VBGR\ngtk-xft-hintstyle=HintFull\n",
         {.hintStyle = HintStyle::Full, .subpixel = Subpixel::Vbgr}},
        {"-1 leaves it to the program", "gtk-xft-antialias=-1\ngtk-xft-hinting=-1\n", {}},
        {"junk says nothing",
         "gtk-xft-antialias=true\ngtk-xft-hinting=2\ngtk-xft-hintstyle=slight\n"
         "gtk-xft-rgba=unknown\n",
         {}},
        {"numbers are no names here", "gtk-xft-hintstyle=3\ngtk-xft-rgba=1\n", {}},
        {"absent", "gtk-theme-name=Adwaita\n", {}},
        {"a later key wins", "gtk-xft-rgba=rgb\ngtk-xft-rgba=bgr\n", {.subpixel = Subpixel::Bgr}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseGtkSettingsIni("[Settings]\n" + c.lines).text, c.expected) << c.what;
        // GTK 2's form quotes its strings; its integers stand bare.
        std::string gtkrc;
        // Rewrites the case line by line. Every line must end in a newline: without one, find
        // gives npos, end + 1 wraps to 0 and the loop starts over for ever.
        for (std::size_t at = 0; at < c.lines.size();) {
            const std::size_t end = c.lines.find('\n', at);
            std::string line = c.lines.substr(at, end - at);
            const std::size_t equals = line.find('=');
            std::string value = line.substr(equals + 1);
            // A value of spaces, minus signs and digits only counts as a number and stays bare.
            // The quotes go round the value as it stands, so "gtk-xft-hintstyle = hintnone"
            // becomes a string with a leading space, which the parser has to accept.
            const bool number = value.find_first_not_of(" -0123456789") == std::string::npos;
            gtkrc += line.substr(0, equals + 1) + (number ? value : "\"" + value + "\"") + "\n";
            at = end + 1;
        }
        EXPECT_EQ(ParseGtkrcSettings(gtkrc).text, c.expected) << c.what << " in\n" << gtkrc;
    }
    // A style block's settings are not the program's.
    EXPECT_EQ(ParseGtkrcSettings("style \"x\"\n{\n  gtk-xft-rgba = \"rgb\"\n}\n").text,
              TextRendering{});

    // Each choice from the first file that makes it.
    const LookSettings files[] = {
        ParseGtkSettingsIni("[Settings]\ngtk-xft-rgba=bgr\n"),
        ParseGtkrcSettings("gtk-xft-rgba=\"rgb\"\ngtk-xft-antialias=0\n")};
    // Merging goes field by field within the rendering as well. The first file gives bgr, which
    // beats the second's rgb, but it says nothing of antialiasing, so the second file's 0 is
    // taken.
    const TextRendering merged = Merged(files).text;
    EXPECT_EQ(merged, (TextRendering{.antialias = false, .subpixel = Subpixel::Bgr}));
    // The look passes the merged rendering on unchanged.
    EXPECT_EQ(LookOf(Merged(files)).text, merged);
}

// GNOME's settings as its portal relays them, named as GSettings' enumerations.
TEST(GnomeTextSettings, GiveTheRendering) {
    using forms::drawn::TextRendering;
    using HintStyle = TextRendering::HintStyle;
    using Subpixel = TextRendering::Subpixel;
    using Word = std::optional<std::string_view>;
    struct Case {
        // An absent word is nullopt, which the cases keep apart from an empty one; neither sets
        // anything.
        Word antialiasing, hinting, order;
        TextRendering expected;
    };
    // The order matters only with "rgba" antialiasing: "grayscale" gives Grey even beside "rgb",
    // and "none" leaves the subpixel choice unset. A hinting word sets two fields, the switch and
    // the style, so "none" gives false and Unhinted. Fontconfig's "hintfull" and an upper-case
    // "RGB" are not accepted here.
    const Case cases[] = {
        {"grayscale",
         "slight",
         "rgb",
         {.antialias = true,
          .hinting = true,
          .hintStyle = HintStyle::Slight,
          .subpixel = Subpixel::Grey}},
        {"rgba",
         "full",
         "bgr",
         {.antialias = true,
          .hinting = true,
          .hintStyle = HintStyle::Full,
          .subpixel = Subpixel::Bgr}},
        {"rgba",
         "medium",
         "vrgb",
         {.antialias = true,
          .hinting = true,
          .hintStyle = HintStyle::Medium,
          .subpixel = Subpixel::Vrgb}},
        {"none",
         "none",
         "vbgr",
         {.antialias = false, .hinting = false, .hintStyle = HintStyle::Unhinted}},
        // The order of "rgba" is no order; nor is a grey one.
        {"rgba", std::nullopt, "rgba", {.antialias = true}},
        {"rgba", std::nullopt, "none", {.antialias = true}},
        {"rgba", std::nullopt, std::nullopt, {.antialias = true}},
        {"subpixel", "hintfull", "RGB", {}},
        {"", "", "", {}},
        {std::nullopt, std::nullopt, "rgb", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GnomeTextRendering(c.antialiasing, c.hinting, c.order), c.expected)
            << c.antialiasing.value_or("(absent)") << " " << c.hinting.value_or("(absent)") << " "
            << c.order.value_or("(absent)");
}

TEST(GtkSettingsFiles, TheFirstFileThatHasASettingGivesIt) {
    // Earlier files take precedence, setting by setting. The first lacks a theme name, so that
    // comes from the second, while its own font and dark preference hold against the second's.
    const LookSettings files[] = {{std::nullopt, "Noto Sans 11", true},
                                  {"Clearlooks", "IPAPGothic 12", false}};
    const LookSettings settings = Merged(files);
    EXPECT_EQ(settings.themeName, "Clearlooks");
    EXPECT_EQ(settings.fontName, "Noto Sans 11");
    EXPECT_EQ(settings.preferDark, true);
    const DesktopLook look = LookOf(settings);
    EXPECT_TRUE(look.dark);
    // An assertion, because the lines below dereference the font.
    ASSERT_TRUE(look.font);
    // The font setting is one string, "Noto Sans 11"; the look splits it into the family and the
    // trailing size.
    EXPECT_EQ(look.font->families.front(), "Noto Sans");
    EXPECT_EQ(look.font->size, 11);
}

TEST(ThemeColour, ReadsTheFormsThemesWrite) {
    struct ColourCase {
        const char* text;
        std::optional<ThemeColour> colour;
    };
    // Three digits are doubled, so #FFF is 255 in each channel. Alpha is dropped, both the last
    // pair of eight digits and the fourth rgba value. Channels above 255 are clamped, so 300 gives
    // 255, and percentages are rounded: 50% of 255 is 127.5, which gives 128.
    const ColourCase cases[] = {
        {"#3b3b3e", ThemeColour{0x3B, 0x3B, 0x3E}},
        {" #FFF ", ThemeColour{0xFF, 0xFF, 0xFF}},
        {"#12345678", ThemeColour{0x12, 0x34, 0x56}},
        {"rgb(255, 0, 10)", ThemeColour{255, 0, 10}},
        {"RGBA(0,128,300,0.5)", ThemeColour{0, 128, 255}},
        {"rgb(100%, 0%, 50%)", ThemeColour{255, 0, 128}},
        {"#12", std::nullopt},
        {"#ggg", std::nullopt},
        {"rgb(1, 2)", std::nullopt},
        {"rgb(1, 2, x)", std::nullopt},
        {"shade(@bg_color, 0.9)", std::nullopt},
        {"@bg_color", std::nullopt},
        {"", std::nullopt},
    };
    for (const ColourCase& c : cases)
        EXPECT_EQ(ParseThemeColour(c.text), c.colour) << '"' << c.text << '"';
}

TEST(ThemeColours, DarkByTheBackgroundAsStyleSheetsAndGtkrcsDefineIt) {
    struct DarkCase {
        const char* what;
        std::string css;  // gtk.css; "main.css" imports the other file
        std::string main; // the imported file
        // Empty where no background colour can be worked out, which is not the same as light.
        std::optional<bool> dark;
    };
    // An import takes effect at its place in the sheet: the case with #000 before the import ends
    // light, because the imported #fff comes later. Definitions inside a block do not count, even
    // when the block never closes. References that only lead to each other give no answer instead
    // of an endless search.
    const DarkCase cases[] = {
        {"BlackMATE's way: an import, then references", "@import url(\"main.css\");",
         "@define-color bg_color #3b3b3e; /* x; */\n@define-color theme_bg_color @bg_color;\n"
         "button { color: #fff; }",
         true},
        {"a light theme", "@define-color theme_bg_color #edeceb;", "", false},
        {"a later definition wins", "@define-color bg_color #000;\n@import 'main.css';",
         "@define-color bg_color #fff;", false},
        {"only a base colour", "@define-color theme_base_color rgb(20,20,20);", "", true},
        {"a reference that loops",
         "@define-color bg_color @theme_bg_color;"
         "@define-color theme_bg_color @bg_color;",
         "", std::nullopt},
        {"a colour of no known form", "@define-color theme_bg_color shade(#fff, 0.2);", "",
         std::nullopt},
        {"an import that leaves the theme", "@import url(\"../other/main.css\");",
         "@define-color bg_color #000;", std::nullopt},
        {"an import of itself, over and over", "@import \"main.css\";",
         "@import \"main.css\"; @define-color bg_color #000;", true},
        {"a comment that never ends", "@define-color bg_color #000; /* ...", "", true},
        {"a block that never ends", "a { @define-color bg_color #000;", "", std::nullopt},
        {"nothing", "", "", std::nullopt},
    };
    for (const DarkCase& c : cases) {
        int imports = 0;
        ColourDefinitions definitions;
        // The callback stands in for the theme's directory. It answers to exactly "main.css"; any
        // other name gets nullopt, like a file that cannot be read.
        CollectCssColours(c.css, definitions, [&](std::string_view name) {
            ++imports;
            return name == "main.css" ? std::optional(c.main) : std::nullopt;
        });
        EXPECT_EQ(ColoursAreDark(definitions), c.dark) << c.what;
        // The sheet that imports itself is offered again each time it is asked for, so only the
        // collector's own limit ends the recursion. The colour after that import must still be
        // found.
        EXPECT_LE(imports, 32) << c.what;
    }

    ColourDefinitions gtkrc;
    // The first line is a comment. In the second, \\n puts a backslash and an n into the file,
    // which part two entries just as the semicolon does in the third. The key is accepted with
    // hyphens or underscores, and both lines add to the same definitions.
    CollectGtkrcColours("#gtk-color-scheme = \"bg_color:#000\"\n"
                        "gtk-color-scheme = \"base_color:#FFF\\nbg_color:#3b3b3e\"\n"
                        "gtk_color_scheme = \"fg_color:#000;text_color:#111\"\n",
                        gtkrc);
    EXPECT_EQ(gtkrc.at("bg_color"), "#3b3b3e");
    EXPECT_EQ(gtkrc.at("text_color"), "#111");
    // The background decides before the base colour: base_color is white here, yet the scheme
    // counts as dark.
    EXPECT_EQ(ColoursAreDark(gtkrc), true);
}

// A theme directory of the test's own, found where GTK looks first ($XDG_DATA_HOME/themes).
class InstalledTheme : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's directories.
        root_ =
            std::filesystem::temp_directory_path() / ("gtk-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        const char* previous = std::getenv("XDG_DATA_HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset
        // variable is kept as nullopt, apart from one set to an empty string.
        previous_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    // The environment belongs to the whole process, so the old value has to come back before other
    // tests run. GoogleTest calls this after a failed assertion in the test body too.
    void TearDown() override {
        if (previous_)
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root_);
    }
    // The path is relative to the themes directory and starts with the theme's name. Missing
    // directories are made on the way.
    void Write(const std::string& path, const std::string& text) {
        const auto file = root_ / "themes" / path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a test looks for it.
        std::ofstream(file) << text;
    }
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

TEST_F(InstalledTheme, IsJudgedByItsColoursAndByItsNameWhereNoFileSays) {
    // Names and colours disagree on purpose: Midnight is dark without saying so, and Paper-dark is
    // light. Ink has only a GTK 2 file, and Blank-dark has a style sheet whose one import yields
    // no colours.
    Write("Midnight/gtk-3.0/gtk.css", "@import url(\"main.css\");");
    Write("Midnight/gtk-3.0/main.css", "@define-color theme_bg_color #202020;");
    Write("Paper-dark/gtk-3.0/gtk.css", "@define-color theme_bg_color #f0f0f0;");
    Write("Ink/gtk-2.0/gtkrc", "gtk-color-scheme = \"bg_color:#111111\"\n");
    Write("Blank-dark/gtk-3.0/gtk.css", "@import url(\"resource:///x.css\");");

    EXPECT_EQ(InstalledThemeIsDark("Midnight"), true);
    EXPECT_EQ(InstalledThemeIsDark("Paper-dark"), false);
    EXPECT_EQ(InstalledThemeIsDark("Ink"), true);
    EXPECT_EQ(InstalledThemeIsDark("Blank-dark"), std::nullopt);
    // From the themes directory this path leads back to Midnight, which is dark, so an empty
    // answer shows that the name was refused and not that nothing was found.
    EXPECT_EQ(InstalledThemeIsDark("../themes/Midnight"), std::nullopt) << "a path, not a name";
    EXPECT_EQ(InstalledThemeIsDark("Nowhere-Installed"), std::nullopt);

    // A style sheet that is a FIFO is not read (it would wait for a writer), nor one too large.
    Write("Pipe-dark/gtk-3.0/placeholder", "");
    // The placeholder above exists to create the directory, which mkfifo does not do. Without the
    // FIFO the next check would pass merely because the file is missing, hence the assertion.
    ASSERT_EQ(::mkfifo((root_ / "themes/Pipe-dark/gtk-3.0/gtk.css").c_str(), 0600), 0);
    EXPECT_EQ(InstalledThemeIsDark("Pipe-dark"), std::nullopt);
    // With no colours read, the name decides, as it does for Blank-dark below.
    EXPECT_TRUE(IsDarkTheme("Pipe-dark"));
    // A valid dark colour followed by 2 MiB of spaces (2 << 20 bytes). Had the file been read, the
    // answer would be true, so an empty one shows that its size ruled it out.
    Write("Huge/gtk-3.0/gtk.css", "@define-color theme_bg_color #000;" + std::string(2 << 20, ' '));
    EXPECT_EQ(InstalledThemeIsDark("Huge"), std::nullopt);

    // Unlike the function above, this one must always settle on yes or no: by the colours where
    // there are any, else by the name.
    EXPECT_TRUE(IsDarkTheme("Midnight")) << "dark by its colours, whatever its name";
    EXPECT_FALSE(IsDarkTheme("Paper-dark")) << "light by its colours, whatever its name";
    EXPECT_TRUE(IsDarkTheme("Blank-dark")) << "no colours: the name decides";
    // The ending counts in either case, "-Dark" here and "-dark" above, and the theme need not be
    // installed.
    EXPECT_TRUE(IsDarkTheme("Nowhere-Installed-Dark"));
    // Neither colours nor a telling name: the theme is taken as light.
    EXPECT_FALSE(IsDarkTheme("Nowhere-Installed"));
}

} // namespace
