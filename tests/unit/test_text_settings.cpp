// How the desktop asks text to be rendered on X11: its XSETTINGS (as GTK programs read them) and
// the Xft resources (as Xft programs read them), the settings first where both say something.
#include "XSettingsBytes.h"
#include "forms/x11/TextSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace forms::x11;
using forms::drawn::TextRendering;
using testsupport::SettingsBytes;
using HintStyle = TextRendering::HintStyle;
using Subpixel = TextRendering::Subpixel;
using LcdFilter = TextRendering::LcdFilter;

// Runs a table of cases through the two steps from raw settings bytes to a rendering. Each row
// holds a settings property built in memory and a map standing in for the Xft resources. The bytes
// go through ParseXSettings, and its result and a lookup into the map go to TextRenderingOf, so no
// X server is asked for either. The outcome is compared whole with the row's expected value.
TEST(TextSettings, SettingsAndResourcesGiveTheRendering) {
    // A field that a row leaves out of `expected` keeps its default, so the row also checks that
    // neither source set it. The transparent std::less<> lets the map be searched by string_view.
    struct Case {
        const char* name;
        SettingsBytes settings;
        std::map<std::string, std::string, std::less<>> resources;
        TextRendering expected;
    };
    // Precedence goes field by field: with Xft/Antialias 0 and Xft/RGBA "vrgb" set, the resources
    // "1" and "rgb" lose, yet "hintmedium" still counts because the settings name no hint style.
    // The sources also differ in spelling: "3" means Full as the hintstyle resource but nothing as
    // the Xft/HintStyle string.
    const Case cases[] = {
        {"nothing said", SettingsBytes(), {}, {}},
        {"a settings manager's",
         SettingsBytes()
             .Integer("Xft/Antialias", 1)
             .Integer("Xft/Hinting", 1)
             .String("Xft/HintStyle", "hintfull")
             .String("Xft/RGBA", "rgb"),
         {},
         {.antialias = true,
          .hinting = true,
          .hintStyle = HintStyle::Full,
          .subpixel = Subpixel::Rgb}},
        {"every order by name",
         SettingsBytes().String("Xft/RGBA", "vbgr"),
         {},
         {.subpixel = Subpixel::Vbgr}},
        {"none is grey",
         SettingsBytes().String("Xft/RGBA", "none"),
         {},
         {.subpixel = Subpixel::Grey}},
        {"the resources of xrdb",
         SettingsBytes(),
         {{"antialias", "true"},
          {"hinting", "0"},
          {"hintstyle", "hintslight"},
          {"autohint", "on"},
          {"rgba", "bgr"},
          {"lcdfilter", "lcdlight"}},
         {.antialias = true,
          .hinting = false,
          .hintStyle = HintStyle::Slight,
          .autohint = true,
          .subpixel = Subpixel::Bgr,
          .lcdFilter = LcdFilter::Light}},
        {"resources by fontconfig's numbers",
         SettingsBytes(),
         {{"antialias", "False"}, {"hintstyle", "3"}, {"rgba", "3"}, {"lcdfilter", "0"}},
         {.antialias = false,
          .hintStyle = HintStyle::Full,
          .subpixel = Subpixel::Vrgb,
          .lcdFilter = LcdFilter::Unfiltered}},
        {"the settings before the resources",
         SettingsBytes().Integer("Xft/Antialias", 0).String("Xft/RGBA", "vrgb"),
         {{"antialias", "1"}, {"rgba", "rgb"}, {"hintstyle", "hintmedium"}},
         {.antialias = false, .hintStyle = HintStyle::Medium, .subpixel = Subpixel::Vrgb}},
        // -1 is the settings' "as the program likes"; "unknown" is no order.
        {"defaults and nonsense say nothing",
         SettingsBytes()
             .Integer("Xft/Antialias", -1)
             .Integer("Xft/Hinting", 2)
             .String("Xft/HintStyle", "3")
             .String("Xft/RGBA", "unknown")
             .String("Xft/Antialias", "1"),
         {{"hinting", "maybe"}, {"rgba", "0"}, {"lcdfilter", "lcdsharp"}, {"autohint", ""}},
         {}},
        {"the wrong type in the settings leaves it to the resources",
         SettingsBytes().String("Xft/Hinting", "1").Integer("Xft/RGBA", 1),
         {{"hinting", "no"}, {"rgba", "rgb"}},
         {.hinting = false, .subpixel = Subpixel::Rgb}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all rows share one expectation.
        SCOPED_TRACE(c.name);
        const XSettings settings = ParseXSettings(c.settings.Bytes());
        const TextRendering rendering = TextRenderingOf(
            settings, [&](std::string_view name) -> std::optional<std::string_view> {
                // Resources are looked up by bare name, such as "rgba", without an Xft prefix.
                const auto found = c.resources.find(name);
                // Absent differs from empty: the row with autohint "" returns a present, empty
                // value, which must also leave the field unset.
                if (found == c.resources.end()) return std::nullopt;
                // The view points into the row's own string, which outlives the call.
                return found->second;
            });
        EXPECT_EQ(rendering, c.expected);
    }
}

} // namespace
