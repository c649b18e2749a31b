// The context menu and what its entries do: the two boxes, the shake, the end.
#include "ProgramFixture.h"
#include "ShakeChecks.h"

#include <X11/keysym.h>

#include <algorithm>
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

    // The menu's body as the screen shows it, from what the screen showed `before` it opened:
    // the pixels of its window that are more than a shade of what lay there (a shadow around
    // the body only darkens what lies beneath).
    std::optional<Rect> VisibleBody(const Image& before, Window menu) {
        auto area = RootGeometry(D(), menu);
        if (!area) return std::nullopt;
        const Image after = ScreenImage(D(), {0, 0, before.width, before.height});
        int left = before.width, top = before.height, right = -1, bottom = -1;
        for (int y = std::max(area->y, 0); y < std::min(area->y + area->height, before.height); ++y)
            for (int x = std::max(area->x, 0); x < std::min(area->x + area->width, before.width);
                 ++x)
                if (!IsShadeOf(after.At(x, y), before.At(x, y))) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        if (right < 0) return std::nullopt;
        return Rect{left, top, right - left + 1, bottom - top + 1};
    }

    static bool IsShadeOf(std::uint32_t shown, std::uint32_t beneath) {
        for (int shift : {16, 8, 0}) {
            const int s = int(shown >> shift & 0xFF);
            const int b = int(beneath >> shift & 0xFF);
            if (s > b + 2 || s + 2 < b / 2) return false;
        }
        return true;
    }

    Image WholeScreen() const {
        return ScreenImage(D(), {0, 0, DisplayWidth(D(), 0), DisplayHeight(D(), 0)});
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
    Window OpenBox() {
        if (!Session().PickFromMenu(GetParam().entry)) {
            ADD_FAILURE() << "no menu to pick the entry from" << Diagnostics();
            return None;
        }
        Window box = None;
        if (!Await([&] { return (box = Session().FindBox(GetParam().caption)) != None; },
                   "the box to show"))
            return None;
        if (!Await([&] { return TopLevelOf(D(), FocusedWindow(D())) == TopLevelOf(D(), box); },
                   "the box to have the keyboard focus"))
            return None;
        return box;
    }
};

TEST_P(Box, IsATransientDialogOfTheWindowAndClosesAsAsked) {
    Window box = OpenBox();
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
    Window box = OpenBox();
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

} // namespace
} // namespace e2e
