// The context menu and what its entries do: the two boxes, the shake, the end.
#include "ProgramFixture.h"
#include "ShakeChecks.h"

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

class Menu : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Start({.windowManager = GetParam()}); }

    // The menu open at `at`, or a failure.
    Window OpenMenuAt(Point at) {
        Window menu = Session().OpenMenu(at);
        if (menu == None) ADD_FAILURE() << "no menu opened at " << at << Diagnostics();
        return menu;
    }

    ::testing::AssertionResult AwaitClosed(Window menu) {
        return Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close");
    }
};

TEST_P(Menu, ARightClickOnTheFishOpensItAtThePointerAndEscClosesIt) {
    const Point start = *Position();
    const Point at = Session().OnScreen(Picture().fish);
    const Image before = WholeScreen();
    Window menu = OpenMenuAt(at);
    ASSERT_NE(menu, None);
    auto body = VisibleBody(before, menu);
    ASSERT_TRUE(body) << "the menu shows nothing" << Diagnostics();
    EXPECT_EQ(body->TopLeft(), at) << "the menu's body is " << *body << ", its window "
                                   << *RootGeometry(D(), menu) << Diagnostics();

    TapKey(D(), XK_Escape);
    ASSERT_TRUE(AwaitClosed(menu));
    EXPECT_TRUE(Session().Program().Running());
    EXPECT_EQ(Position(), start);
}

TEST_P(Menu, AClickElsewhereDismissesIt) {
    const Point start = *Position();
    Window menu = OpenMenuAt(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None);
    Click(D(), 5, 5); // the desktop, far from window and menu
    ASSERT_TRUE(AwaitClosed(menu));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), start);
    EXPECT_TRUE(Session().Program().Running());
}

// Near the screen's bottom-right corner the menu moves so that all of it can be seen, and it
// still lies at the pointer.
TEST_P(Menu, NearTheBottomRightCornerItStaysOnTheScreen) {
    const int width = Session().Server().Width();
    const int height = Session().Server().Height();
    const Point corner{width - 4, height - 4};
    const Point fish = Session().OnScreen(Picture().fish);
    const Point start = *Position();
    Session().Drag(fish, corner);
    ASSERT_TRUE(Await([&] { return Position() == start + (corner - fish); },
                      "the window to be dragged into the corner"));

    MovePointer(D(), corner);
    const Image before = WholeScreen();
    Window menu = OpenMenuAt(corner);
    ASSERT_NE(menu, None);
    auto body = VisibleBody(before, menu);
    ASSERT_TRUE(body) << "the menu shows nothing" << Diagnostics();
    EXPECT_GE(body->x, 0);
    EXPECT_GE(body->y, 0);
    EXPECT_LT(body->x + body->width, width) << *body << " is cut off on the right";
    EXPECT_LT(body->y + body->height, height) << *body << " is cut off at the bottom";
    EXPECT_TRUE(body->x <= corner.x && corner.x <= body->x + body->width && body->y <= corner.y &&
                corner.y <= body->y + body->height)
        << "the menu " << *body << " is away from the pointer at " << corner << Diagnostics();
    TapKey(D(), XK_Escape);
    EXPECT_TRUE(AwaitClosed(menu));
}

TEST_P(Menu, ARightClickOnAKeyPixelOpensNothing) {
    const auto before = Session().PopupWindows();
    Click(D(), Session().OnScreen(Picture().key), Button3);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(NewPopups(before).empty()) << Diagnostics();
}

// The menu belongs to the picture, not to the window: a keyboard request finds no menu.
TEST_P(Menu, TheKeyboardsMenuRequestsOpenNothing) {
    Window w = Session().MainWindow();
    MovePointer(D(), Session().OnScreen(Picture().fish));
    if (GetParam())
        RequestActivation(D(), w);
    else
        XSetInputFocus(D(), w, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(Await([&] { return FocusedWindow(D()) == w; }, "the window to have focus"));
    const auto before = Session().PopupWindows();
    TapKey(D(), XK_Menu);
    TapKey(D(), XK_F10, {XK_Shift_L});
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(NewPopups(before).empty()) << Diagnostics();
}

TEST_P(Menu, TheLastEntryEndsTheProgramWithZero) {
    ASSERT_TRUE(Session().PickFromMenu(XK_o)) << Diagnostics();
    auto status = Session().Program().WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

// SIGTERM while the menu holds the pointer and the keyboard ends the program as the last entry
// does, and lets both go: the next client can take the pointer.
TEST_P(Menu, SigtermWhileItIsOpenEndsWithZeroAndLetsThePointerGo) {
    Window menu = OpenMenuAt(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None);
    Session().Program().Signal(SIGTERM);
    auto status = Session().Program().WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
    EXPECT_EQ(XGrabPointer(D(), DefaultRootWindow(D()), False, ButtonPressMask, GrabModeAsync,
                           GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(D(), CurrentTime);
}

// Home and End highlight the first and the last entry, from wherever the highlight is (from
// the middle, so that a key that moved a row and wrapped around would not pass); Return picks
// the highlighted one.
TEST_P(Menu, HomeAndEndGoToTheFirstAndTheLastEntry) {
    const Point rest = *Position();
    Window menu = OpenMenuAt(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None);
    TapKey(D(), XK_Down);
    TapKey(D(), XK_Down);
    TapKey(D(), XK_Down); // the third entry
    TapKey(D(), XK_Home); // straight back to the first: the shake
    TapKey(D(), XK_Return);
    ASSERT_TRUE(AwaitClosed(menu));
    EXPECT_TRUE(ShakesAround([this] { return Position(); }, rest, DefaultTimeout,
                             [this] { return Diagnostics(); }));

    menu = OpenMenuAt(rest + Picture().shakeProof.value_or(Picture().figure));
    ASSERT_NE(menu, None);
    TapKey(D(), XK_Down);
    TapKey(D(), XK_Down); // the second entry
    TapKey(D(), XK_End);  // the last entry ends the program
    TapKey(D(), XK_Return);
    auto status = Session().Program().WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

// Alt pressed and released alone closes the menu; Alt with another key does not.
TEST_P(Menu, AltAloneClosesIt) {
    const Point start = *Position();
    Window menu = OpenMenuAt(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None);
    TapKey(D(), XK_x, {XK_Alt_L}); // no entry's access key
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(IsWindowViewable(D(), menu)) << "Alt+X closed the menu" << Diagnostics();

    TapKey(D(), XK_Alt_L);
    ASSERT_TRUE(AwaitClosed(menu));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), start);
    EXPECT_TRUE(Session().Program().Running());
    EXPECT_FALSE(PointerIsGrabbed(D())) << "the closed menu still holds the pointer";
}

INSTANTIATE_TEST_SUITE_P(Desktops, Menu, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

// ---------------------------------------------------------------------------------------------
// The boxes

enum class CloseBoxBy { Return, Space, Escape, DeleteWindow };

struct BoxCase {
    std::string name;
    bool windowManager;
    KeySym entry;
    std::string_view caption;
    CloseBoxBy close;
};

class Box : public ProgramTest, public ::testing::WithParamInterface<BoxCase> {
protected:
    void SetUp() override { Start({.windowManager = GetParam().windowManager}); }

    // Opens the case's box and waits until it has the keyboard, as a person would see it.
    Window OpenCaseBox() { return OpenBox(GetParam().entry, GetParam().caption); }
};

TEST_P(Box, IsATransientDialogOfTheWindowAndClosesAsAsked) {
    Window box = OpenCaseBox();
    ASSERT_NE(box, None);
    EXPECT_EQ(StringProperty(D(), box, "_NET_WM_NAME"), GetParam().caption);
    // The ICCCM name, for window managers older than EWMH: ASCII (Latin-1) text as STRING,
    // any other as compound text.
    EXPECT_EQ(TextPropertyInUtf8Locale(D(), box, "WM_NAME"), GetParam().caption);
    const bool ascii = std::all_of(GetParam().caption.begin(), GetParam().caption.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ(PropertyType(D(), box, "WM_NAME"), ascii ? "STRING" : "COMPOUND_TEXT");
    EXPECT_EQ(TransientFor(D(), box), Session().MainWindow());
    auto types = WindowTypes(D(), box);
    EXPECT_NE(std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG"), types.end());

    switch (GetParam().close) {
    case CloseBoxBy::Return:
        TapKey(D(), XK_Return);
        break;
    case CloseBoxBy::Space:
        TapKey(D(), XK_space);
        break;
    case CloseBoxBy::Escape:
        TapKey(D(), XK_Escape);
        break;
    case CloseBoxBy::DeleteWindow:
        SendDeleteWindow(D(), box);
        break;
    }
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
    EXPECT_TRUE(Session().Program().Running());
    // The window takes input again, once the desktop has taken in that the box went.
    ASSERT_TRUE(Settled());
    Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    EXPECT_NE(menu, None) << "no menu after the box closed" << Diagnostics();
}

// While a box is open the window stays still and opens no menu.
TEST_P(Box, WhileOpenThePictureTakesNoInput) {
    Window box = OpenCaseBox();
    ASSERT_NE(box, None);
    const Rect place = *Session().Geometry();
    // The box out of the way of the picture, if the program put it over it.
    const Window frame = TopLevelOf(D(), box);
    if (RootGeometry(D(), frame)->Intersects(place)) {
        MoveWindow(D(), box, {0, 0});
        ASSERT_TRUE(Await([&] { return !RootGeometry(D(), frame)->Intersects(place); },
                          "the box to move off the picture"));
    }

    const Point figure = Session().OnScreen(Picture().figure);
    Session().Drag(figure, figure + Point{40, 30});
    const auto before = Session().PopupWindows();
    Click(D(), Session().OnScreen(Picture().fish), Button3);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), place.TopLeft()) << "the window moved";
    EXPECT_TRUE(NewPopups(before).empty()) << "a menu opened" << Diagnostics();
    EXPECT_TRUE(IsWindowViewable(D(), box));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Box,
    ::testing::Values(
        BoxCase{"DefinitionsReturn", true, XK_s, DefinitionsCaption, CloseBoxBy::Return},
        BoxCase{"DefinitionsSpace", true, XK_s, DefinitionsCaption, CloseBoxBy::Space},
        BoxCase{"DefinitionsEscape", true, XK_s, DefinitionsCaption, CloseBoxBy::Escape},
        BoxCase{"DefinitionsDeleteWindow", true, XK_s, DefinitionsCaption,
                CloseBoxBy::DeleteWindow},
        BoxCase{"DefinitionsReturnWithoutWindowManager", false, XK_s, DefinitionsCaption,
                CloseBoxBy::Return},
        BoxCase{"ApologyReturn", true, XK_w, ApologyCaption, CloseBoxBy::Return},
        BoxCase{"ApologyDeleteWindowWithoutWindowManager", false, XK_w, ApologyCaption,
                CloseBoxBy::DeleteWindow}),
    [](const auto& test) { return test.param.name; });

// ---------------------------------------------------------------------------------------------
// The shake

class Shake : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Start({.windowManager = GetParam()}); }

    // A screen point over a figure in both places of the shake around `rest`.
    Point ShakeProofPoint(Point rest) {
        if (!Picture().shakeProof) ADD_FAILURE() << "no pixel of the picture survives a shake";
        return rest + Picture().shakeProof.value_or(Picture().figure);
    }

    ::testing::AssertionResult ShakesAround(Point rest, int enough = 10) {
        return e2e::ShakesAround([this] { return Position(); }, rest, DefaultTimeout,
                                 [this] { return Diagnostics(); }, enough);
    }
    ::testing::AssertionResult StaysStill() {
        return e2e::StaysStill([this] { return Position(); }, DefaultTimeout);
    }
};

TEST_P(Shake, TheFirstEntryShakesTheWindowAndPicksAgainStopIt) {
    const Point rest = *Position();
    ASSERT_TRUE(Session().PickFromMenu(XK_k)) << Diagnostics();
    ASSERT_TRUE(ShakesAround(rest));

    ASSERT_TRUE(Session().PickFromMenu(XK_k, ShakeProofPoint(rest))) << Diagnostics();
    ASSERT_TRUE(Settled());
    const auto stopped = Position();
    EXPECT_TRUE(stopped == rest || stopped == rest + ShakeOffset)
        << "stopped at " << testing::PrintToString(stopped);
    EXPECT_TRUE(StaysStill());
}

TEST_P(Shake, ADragWhileShakingMovesThePlaceItShakesAround) {
    const Point rest = *Position();
    ASSERT_TRUE(Session().PickFromMenu(XK_k)) << Diagnostics();
    ASSERT_TRUE(ShakesAround(rest));
    const Point delta{70, 50};
    const Point from = ShakeProofPoint(rest);
    Session().Drag(from, from + delta);
    const Point moved = rest + delta;
    if (!GetParam()) {
        // Our own tracking carries every tick's offset along with the pointer.
        ASSERT_TRUE(Await([&] { return Position() == moved || Position() == moved + ShakeOffset; },
                          "the window at the end of the drag"))
            << "expected at " << moved << ", at " << testing::PrintToString(Position());
        EXPECT_TRUE(ShakesAround(moved));
        return;
    }
    // A window manager's move starts from wherever the shake had the window at the press and
    // owns the place until the release, so the shake goes on from there, a step either way.
    ASSERT_TRUE(Await(
        [&] {
            auto p = Position();
            return p == moved - ShakeOffset || p == moved || p == moved + ShakeOffset ||
                   p == moved + ShakeOffset + ShakeOffset;
        },
        "the window at the end of the drag"))
        << "expected near " << moved << ", at " << testing::PrintToString(Position());
    ::testing::AssertionResult around = ::testing::AssertionFailure();
    for (Point place : {moved, moved - ShakeOffset, moved + ShakeOffset}) {
        around = ShakesAround(place);
        if (around) break;
    }
    EXPECT_TRUE(around);
}

TEST_P(Shake, TheLastEntryEndsAShakingProgramWithZero) {
    const Point rest = *Position();
    ASSERT_TRUE(Session().PickFromMenu(XK_k)) << Diagnostics();
    ASSERT_TRUE(ShakesAround(rest, 2));
    ASSERT_TRUE(Session().PickFromMenu(XK_o, ShakeProofPoint(rest))) << Diagnostics();
    auto status = Session().Program().WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Desktops, Shake, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

// ---------------------------------------------------------------------------------------------
// Without a Japanese font

struct FontCase {
    std::string name;
    std::string fontDirectory; // the only one fontconfig sees; empty: the system's own fonts
    bool hinted;
    std::vector<std::string> said; // in the line
};

class FontHint : public ProgramTest, public ::testing::WithParamInterface<FontCase> {
protected:
    void SetUp() override {
        std::vector<std::string> environment;
        if (!GetParam().fontDirectory.empty()) {
            const auto config = fonts_.Path() / "fonts.conf";
            std::filesystem::create_directory(fonts_.Path() / "cache");
            std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>"
                                  << GetParam().fontDirectory << "</dir><cachedir>"
                                  << (fonts_.Path() / "cache").string()
                                  << "</cachedir></fontconfig>\n";
            environment.push_back("FONTCONFIG_FILE=" + config.string());
        }
        Start({}, environment);
    }
    TempDir fonts_{"e2e-fonts"};
};

// One line on stderr, at the first text shown, names what is missing and what to install.
TEST_P(FontHint, SaysOnceWhichJapaneseIsMissingAndWhatToInstall) {
    ASSERT_TRUE(Session().PickFromMenu(XK_s)) << Diagnostics();
    Window box = None;
    ASSERT_TRUE(Await([&] { return (box = Session().FindBox(DefinitionsCaption)) != None; },
                      "the box to show"));
    TapKey(D(), XK_Escape);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
    ASSERT_TRUE(Settled());

    const std::string errors = Session().Program().Stderr();
    std::size_t lines = 0;
    for (std::size_t at = errors.find("fonts-ipafont-gothic"); at != std::string::npos;
         at = errors.find("fonts-ipafont-gothic", at + 1))
        ++lines;
    if (!GetParam().hinted) {
        EXPECT_EQ(lines, 0u) << errors;
        return;
    }
    EXPECT_EQ(lines, 1u) << errors;
    for (const std::string& part : GetParam().said)
        EXPECT_NE(errors.find(part), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontHint,
                         ::testing::Values(FontCase{"LatinOnly",
                                                    "/usr/share/fonts/truetype/dejavu",
                                                    true,
                                                    {"kana", "kanji", "boxes or gaps"}},
                                           FontCase{"NoFonts",
                                                    "/nonexistent-fonts",
                                                    true,
                                                    {"no font found", "only their Latin letters"}},
                                           FontCase{"JapaneseInstalled", "", false, {}}));

} // namespace
} // namespace e2e
