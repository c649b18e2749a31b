// An input storm: hundreds of rounds of menus, boxes, drags and clicks in a pseudo-random order
// from a fixed start, most of them while the window shakes. Afterwards the program must be
// alive, its window whole, its memory and its share of the X server no bigger than after a
// warm-up, and its last menu entry must still end it with 0.
#include "ProgramFixture.h"

#include "BoxPicture.h"
#include "Probes.h"

#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <random>

namespace e2e {
namespace {

using reliability::ResidentKiB;
using reliability::ServerResources;

// The order of the rounds; printed with every failure, so that a failing storm can be rerun.
constexpr std::mt19937::result_type FixedStart = 20061016;
constexpr int DefaultRounds = 300;
// Where one shake tick puts the window, from its rest place.
constexpr Point ShakeOffset{-5, 15};

// Growth of VmRSS allowed between the warm-up and the storm's end. The warm-up has drawn every
// menu row and both boxes once, so fonts and glyph caches are full by then and a sound program
// stays put (it does, to the page); the margin is for the allocator and Xlib's buffers. A leak of
// one menu's or box's drawing per round (tens of KiB each) is far above it, and so is any leak
// of more than about 7 KiB per round over 300 rounds.
constexpr long ResidentMarginKiB = 2 * 1024;

#ifdef NUBERAPONUKA_SANITIZED
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

enum class Action {
    MenuEscape,
    MenuClickElsewhere,
    ToggleShakeTwice,
    Box,
    DragMoving,
    DragInPlace,
    ClickFigure,
    DoubleClickFigure,
    ClickKeyPixel,
    RightClickKeyPixel,
};
constexpr std::array AllActions{Action::MenuEscape,       Action::MenuClickElsewhere,
                                Action::ToggleShakeTwice, Action::Box,
                                Action::DragMoving,       Action::DragInPlace,
                                Action::ClickFigure,      Action::DoubleClickFigure,
                                Action::ClickKeyPixel,    Action::RightClickKeyPixel};

const char* NameOf(Action action) {
    switch (action) {
    case Action::MenuEscape:
        return "menu closed by Esc";
    case Action::MenuClickElsewhere:
        return "menu closed by a click elsewhere";
    case Action::ToggleShakeTwice:
        return "shake off and on again";
    case Action::Box:
        return "a box opened and closed";
    case Action::DragMoving:
        return "a drag that moves";
    case Action::DragInPlace:
        return "a drag without moving";
    case Action::ClickFigure:
        return "a click on the picture";
    case Action::DoubleClickFigure:
        return "a double click on the picture";
    case Action::ClickKeyPixel:
        return "a click on a see-through pixel";
    case Action::RightClickKeyPixel:
        return "a right click on a see-through pixel";
    }
    return "?";
}

enum class CloseBy { Return, Space, Escape, OkButton, DeleteWindow };
constexpr std::array AllCloses{CloseBy::Return, CloseBy::Space, CloseBy::Escape, CloseBy::OkButton,
                               CloseBy::DeleteWindow};

// A pixel of `mask` set also one shake step away in either direction: under a screen point
// taken from either place of a shaking window, the picture shows it at both places.
std::optional<Point> ShakeProofPixel(const Mask& mask) {
    return DeepPixel(mask, {0, 0, mask.width, mask.height},
                     [&](Point p) { return mask.At(p - ShakeOffset) && mask.At(p + ShakeOffset); });
}

// The centre of the box's OK button once the box is drawn: before its first drawing the screen
// there still shows what lay beneath (the figures' colours among it).
std::optional<Point> ButtonCentre(Display* display, Window box) {
    const auto place = RootGeometry(display, box);
    if (!place) return std::nullopt;
    const BoxPicture seen = ReadBox(ScreenImage(display, *place));
    if (!seen.button || seen.labelPixels == 0) return std::nullopt;
    return Point{place->x + seen.button->x + seen.button->width / 2,
                 place->y + seen.button->y + seen.button->height / 2};
}

// The program's tests, with or without a window manager.
class OnEitherDesktop : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    // Every input so far has been handled. A window manager takes presses first (to focus and
    // raise) and hands them on afterwards, so one round trip can overtake a press.
    ::testing::AssertionResult Handled() {
        if (auto first = Settled(); !first || !GetParam())
            return first; // GetParam(): a window manager runs
        return Settled();
    }

    // Every input so far has been handled, and nobody holds the pointer: a press on the figure
    // asks the window manager to move the window, and a busy manager holds the pointer until it
    // has read the release, taking any click made before then.
    ::testing::AssertionResult LetGo() {
        if (auto handled = Handled(); !handled) return handled;
        return Await(
            [&] {
                const int grab =
                    XGrabPointer(D(), Session().Server().Root(), False, 0, GrabModeAsync,
                                 GrabModeAsync, None, None, CurrentTime);
                if (grab == GrabSuccess) XUngrabPointer(D(), CurrentTime);
                XSync(D(), False);
                return grab == GrabSuccess;
            },
            "the pointer to be let go after a press on the figure");
    }
};

class Storm : public OnEitherDesktop {
protected:
    void SetUp() override {
        Start({.windowManager = GetParam()});
        const auto figure = ShakeProofPixel(Picture().visible);
        const auto key = ShakeProofPixel(Picture().visible.Inverted());
        ASSERT_TRUE(figure && key) << "the picture has no pixel that stays under a shake";
        figure_ = *figure;
        key_ = *key;
    }

    Point Figure() { return Session().OnScreen(figure_); }

    ::testing::AssertionResult OpenMenu(Window& menu) {
        menu = Session().OpenMenu(Figure());
        if (menu == None) return ::testing::AssertionFailure() << "no menu" << Diagnostics();
        return Handled(); // it holds the pointer and the keyboard now
    }

    ::testing::AssertionResult AwaitGone(Window window, std::string_view what) {
        return Await([&] { return !IsWindowViewable(D(), window); }, what);
    }

    ::testing::AssertionResult PickEntry(KeySym accessKey) {
        Window menu = None;
        if (auto opened = OpenMenu(menu); !opened) return opened;
        TapKey(D(), accessKey);
        return AwaitGone(menu, "the menu to close after its access key");
    }

    // The shake is on when the window is seen at two places a shake step apart.
    ::testing::AssertionResult AwaitShaking() {
        std::optional<Point> first;
        return Await(
            [&] {
                const auto now = Position();
                if (!now) return false;
                if (!first) first = now;
                const Point step = *now - *first;
                return step == ShakeOffset || step == Point{} - ShakeOffset;
            },
            "the window to shake");
    }

    ::testing::AssertionResult OpenAndCloseBox(KeySym entry, std::string_view caption,
                                               CloseBy close) {
        if (auto picked = PickEntry(entry); !picked) return picked;
        Window box = None;
        if (auto shown = Await([&] { return (box = Session().FindBox(caption)) != None; },
                               "the box to show");
            !shown)
            return shown;
        if (auto focused =
                Await([&] { return TopLevelOf(D(), FocusedWindow(D())) == TopLevelOf(D(), box); },
                      "the box to have the keyboard focus");
            !focused)
            return focused;
        // The window manager's frame outlives the box a moment: a click meant for the figures
        // under it would go to the frame.
        const Window frame = TopLevelOf(D(), box);
        switch (close) {
        case CloseBy::Return:
            TapKey(D(), XK_Return);
            break;
        case CloseBy::Space:
            TapKey(D(), XK_space);
            break;
        case CloseBy::Escape:
            TapKey(D(), XK_Escape);
            break;
        case CloseBy::OkButton: {
            std::optional<Point> button;
            if (auto drawn = Await([&] { return (button = ButtonCentre(D(), box)).has_value(); },
                                   "the box's OK button to be drawn");
                !drawn)
                return drawn;
            Click(D(), *button);
            break;
        }
        case CloseBy::DeleteWindow:
            SendDeleteWindow(D(), box);
            break;
        }
        if (auto gone = AwaitGone(box, "the box to close"); !gone) return gone;
        return AwaitGone(frame, "the window manager's frame of the box to go");
    }

    // Somewhere on the screen for the window's top-left corner that keeps all of it visible,
    // and away from the corner where clicks meant for the desktop go.
    Point SomewhereOnScreen(std::mt19937& random) {
        std::uniform_int_distribution<int> x(60, Session().Server().Width() - WindowWidth - 60);
        std::uniform_int_distribution<int> y(60, Session().Server().Height() - WindowHeight - 60);
        return {x(random), y(random)};
    }

    ::testing::AssertionResult Round(Action action, std::mt19937& random) {
        constexpr Point Desktop{5, 5};
        switch (action) {
        case Action::MenuEscape: {
            Window menu = None;
            if (auto opened = OpenMenu(menu); !opened) return opened;
            TapKey(D(), XK_Escape);
            return AwaitGone(menu, "the menu to close on Esc");
        }
        case Action::MenuClickElsewhere: {
            Window menu = None;
            if (auto opened = OpenMenu(menu); !opened) return opened;
            Click(D(), Desktop);
            return AwaitGone(menu, "the menu to close on a click elsewhere");
        }
        case Action::ToggleShakeTwice:
            if (auto off = PickEntry(XK_k); !off) return off;
            if (auto on = PickEntry(XK_k); !on) return on;
            return AwaitShaking();
        case Action::Box: {
            const bool definitions = std::bernoulli_distribution(0.5)(random);
            const CloseBy close = AllCloses[std::uniform_int_distribution<std::size_t>(
                0, AllCloses.size() - 1)(random)];
            return definitions ? OpenAndCloseBox(XK_s, DefinitionsCaption, close)
                               : OpenAndCloseBox(XK_w, ApologyCaption, close);
        }
        case Action::DragMoving:
        case Action::DragInPlace: {
            const Point from = Figure();
            const Point to = action == Action::DragInPlace
                                 ? from
                                 : from + (SomewhereOnScreen(random) - *Position());
            MovePointer(D(), from);
            PressButton(D(), Button1);
            if (auto seen = Handled(); !seen) return seen;
            for (int step = 1; step <= 3; ++step)
                MovePointer(D(),
                            from + Point{(to.x - from.x) * step / 3, (to.y - from.y) * step / 3});
            ReleaseButton(D(), Button1);
            return LetGo();
        }
        case Action::ClickFigure:
            Click(D(), Figure());
            return LetGo();
        case Action::DoubleClickFigure: {
            const Point at = Figure();
            Click(D(), at);
            Click(D(), at);
            return LetGo();
        }
        case Action::ClickKeyPixel:
            Click(D(), Session().OnScreen(key_));
            return Handled();
        case Action::RightClickKeyPixel: {
            const auto before = Session().PopupWindows();
            Click(D(), Session().OnScreen(key_), Button3);
            if (auto seen = Handled(); !seen) return seen;
            if (!NewPopups(before).empty())
                return ::testing::AssertionFailure() << "a see-through pixel opened a menu";
            return ::testing::AssertionSuccess();
        }
        }
        return ::testing::AssertionFailure() << "unknown action";
    }

    Point figure_;
    Point key_;
};

TEST_P(Storm, LeavesTheProgramWholeAndNoBigger) {
    const pid_t pid = Session().Program().Pid();
    const Window window = Session().MainWindow();

    // Warm-up: the shake on, every box and the menu drawn once.
    ASSERT_TRUE(PickEntry(XK_k));
    ASSERT_TRUE(AwaitShaking());
    ASSERT_TRUE(OpenAndCloseBox(XK_s, DefinitionsCaption, CloseBy::Return));
    ASSERT_TRUE(OpenAndCloseBox(XK_w, ApologyCaption, CloseBy::OkButton));
    Window menu = None;
    ASSERT_TRUE(OpenMenu(menu));
    TapKey(D(), XK_Escape);
    ASSERT_TRUE(AwaitGone(menu, "the menu to close on Esc"));
    const std::optional<long> residentBefore = ResidentKiB(pid);
    const auto resourcesBefore = ServerResources(D(), window);
    ASSERT_TRUE(residentBefore);

    int rounds = DefaultRounds;
    if (const char* asked = std::getenv("NUBERAPONUKA_STORM_ROUNDS")) rounds = std::atoi(asked);
    std::mt19937 random(FixedStart);
    std::uniform_int_distribution<std::size_t> pick(0, AllActions.size() - 1);
    for (int round = 1; round <= rounds; ++round) {
        const Action action = AllActions[pick(random)];
        ASSERT_TRUE(Round(action, random))
            << "in round " << round << " of " << rounds << " (" << NameOf(action)
            << "); the rounds come from std::mt19937 with the fixed start " << FixedStart;
        ASSERT_TRUE(Session().Program().Running()) << "in round " << round << Diagnostics();
    }

    ASSERT_TRUE(Session().Program().Running()) << Diagnostics();
    const auto place = Session().Geometry();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->width, WindowWidth);
    EXPECT_EQ(place->height, WindowHeight);
    for (int kind : {ShapeBounding, ShapeInput})
        EXPECT_EQ(DescribeDifference(Picture().visible, ShapeMask(D(), window, kind)), "")
            << (kind == ShapeBounding ? "bounding" : "input") << " shape";

    // AddressSanitizer keeps freed memory in quarantine, so the resident size says nothing there;
    // LeakSanitizer checks the end instead.
    if (!Sanitized) {
        const std::optional<long> residentAfter = ResidentKiB(pid);
        ASSERT_TRUE(residentAfter);
        EXPECT_LE(*residentAfter, *residentBefore + ResidentMarginKiB)
            << "VmRSS grew from " << *residentBefore << " KiB after the warm-up to "
            << *residentAfter << " KiB after the storm";
    }
    // No menu or box is open now: the program holds what it held after the warm-up.
    if (!resourcesBefore) {
        std::cout << "[   NOTE   ] the X server's resources were not compared: no X-Resource "
                     "extension to ask\n";
    } else {
        const auto resourcesAfter = ServerResources(D(), window);
        ASSERT_TRUE(resourcesAfter);
        for (const auto& [type, count] : *resourcesAfter) {
            const auto before = resourcesBefore->find(type);
            const int had = before == resourcesBefore->end() ? 0 : before->second;
            EXPECT_LE(count, had) << "the program holds " << count << " " << type
                                  << " resources in the X server, " << had << " after the warm-up";
        }
    }

    ASSERT_TRUE(PickEntry(XK_o));
    const auto status = Session().Program().WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

// The storm's quickest input on its own: a click whose release comes before the window manager
// has acted on the move that the press asked for. No move may be left running after it: the
// pointer is free, the window stays where it is and the next right click opens the menu.
class QuickClick : public OnEitherDesktop {};

TEST_P(QuickClick, LeavesNoMoveBehind) {
    Start({.windowManager = GetParam()});
    const Point start = *Position();
    const Point at = Session().OnScreen(Picture().figure);
    Click(D(), at);
    ASSERT_TRUE(Handled());

    const int grab = XGrabPointer(D(), Session().Server().Root(), False, ButtonPressMask,
                                  GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (grab == GrabSuccess) XUngrabPointer(D(), CurrentTime);
    XSync(D(), False);
    EXPECT_EQ(grab, GrabSuccess) << "the pointer is still held after the click";
    MovePointer(D(), at + Point{60, 40});
    ASSERT_TRUE(Handled());
    EXPECT_EQ(Position(), start) << "the window follows the pointer with no button held";

    Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << "the next right click opened no menu" << Diagnostics();
    ASSERT_TRUE(Handled());
    TapKey(D(), XK_Escape);
    EXPECT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, QuickClick, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

INSTANTIATE_TEST_SUITE_P(Desktops, Storm, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

} // namespace
} // namespace e2e
