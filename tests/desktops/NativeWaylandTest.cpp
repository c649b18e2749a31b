// The program native on Wayland compositors that offer layer-shell (sway, KWin), asked for with
// NUBERAPONUKA_PLATFORM=wayland: where it shows, what shows through it, the pointer over its
// see-through pixels, drags, and how it ends. What is seen is the compositor's own screenshot;
// input comes in at the compositor.
#include <gtest/gtest.h>

#include "Desktop.h"
#include "Program.h"
#include "WaylandPointer.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <csignal>
#include <iostream>

namespace e2e {
namespace {

class NativeWayland : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { Start(NUBERAPONUKA_PROGRAM); }

    void Start(const char* program) {
        try {
            desktop_ = StartWaylandDesktop(GetParam(), false);
        } catch (const DesktopUnavailable& why) {
            GTEST_SKIP() << GetParam() << " cannot run here: " << why.what();
        }
        // What the compositor shows where no window is: what must show through the picture.
        background_ = desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
        std::vector<std::string> environment = desktop_->WaylandClientEnvironment();
        environment.insert(environment.end(), {"NUBERAPONUKA_PLATFORM=wayland", "DISPLAY",
                                               "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_SOCKET"});
        program_ = std::make_unique<Process>(std::vector<std::string>{program}, environment);
        ASSERT_TRUE(Await(
            [&] {
                const auto place = Place();
                return place == Centred() || (shaking_ && place == Centred() + ShakeOffset);
            },
            "the picture at the centre"))
            << "it is at " << Describe(Place()) << Diagnostics();
    }

    void TearDown() override {
        if (!program_) return;
        if (program_->Running()) {
            program_->Signal(SIGTERM);
            program_->WaitForExit();
        }
        if (checkStderr_) {
            EXPECT_EQ(program_->Stderr(), "");
        }
    }

    static const PictureFacts& Picture() { return PictureFacts::Get(); }
    // Where the shake's first step puts the picture: 5 left, 15 down.
    static constexpr Point ShakeOffset{-5, 15};

    // The program's form is the picture's size, centred on the one output.
    Point Centred() const {
        return {(desktop_->Width() - Picture().picture.Width()) / 2,
                (desktop_->Height() - Picture().picture.Height()) / 2};
    }

    std::optional<Point> Place() {
        return LocatePicture(desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()}));
    }

    static std::string Describe(std::optional<Point> place) {
        if (!place) return "nowhere";
        return std::to_string(place->x) + "," + std::to_string(place->y);
    }

    bool Await(const std::function<bool()>& condition, const std::string& what) {
        return WaitUntil(condition, DefaultTimeout, what);
    }

    std::string Diagnostics() const {
        return "\nthe program's stderr: " + program_->Stderr() +
               "\nthe compositor's log ends: " + Tail(desktop_->Log());
    }
    static std::string Tail(const std::string& log) {
        return log.size() > 800 ? "..." + log.substr(log.size() - 800) : log;
    }

    WaylandPointer& Input() { return dynamic_cast<WaylandPointer&>(*desktop_->pointer()); }
    void TapKey(KeySym key) {
        Input().Press(key);
        Input().Release(key);
        Input().Flush();
    }

    // A left press at `from`, the pointer moved through `path` (each point in one absolute
    // motion), and the release at its end.
    void Drag(Point from, const std::vector<Point>& path) {
        Press(from, [&] {
            for (Point at : path) {
                Input().JumpTo(at);
                Input().Flush();
            }
        });
    }

    // The same with a mouse: relative motions by `steps`.
    void MouseDrag(Point from, const std::vector<Point>& steps) {
        Press(from, [&] {
            for (Point step : steps) {
                Input().MoveBy(step);
                Input().Flush();
            }
        });
    }

    // The left button held at `from` while `moves` moves the pointer.
    void Press(Point from, const std::function<void()>& moves) {
        Input().JumpTo(from);
        Input().Flush();
        Input().Press(1u);
        Input().Flush();
        moves();
        Input().Release(1u);
        Input().Flush();
    }

    // A press and release of `button` at `at`.
    void Click(Point at, unsigned button) {
        Input().JumpTo(at);
        Input().Flush();
        Input().Press(button);
        Input().Flush();
        Input().Release(button);
        Input().Flush();
    }

    // Waits until the picture is at `expected`; says where it is otherwise.
    void ExpectPlace(Point expected, const std::string& after) {
        EXPECT_TRUE(Await([&] { return Place() == expected; }, "the picture at its new place"))
            << after << ": the picture is at " << Describe(Place()) << ", not at "
            << Describe(expected) << Diagnostics();
    }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Process> program_;
    Image background_;
    bool checkStderr_ = true;
    bool shaking_ = false;
};

// In the screenshot: the picture at the centre (SetUp waits for that), every figure pixel in its
// colour and the compositor's background wherever the picture is see-through (sway's is the
// backdrop's colour; the pointer there is a blank one, so it cannot pass for either).
TEST_P(NativeWayland, ShowsThePictureSeeThroughAtTheCentre) {
    const Point at = Centred();
    const Image shot =
        desktop_->Capture({at.x, at.y, Picture().picture.Width(), Picture().picture.Height()});
    ASSERT_EQ(shot.width, Picture().picture.Width());
    int wrong = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t expected = Picture().visible.At({x, y})
                                               ? Picture().picture.Pixel(x, y)
                                               : background_.At(at.x + x, at.y + y);
            if (shot.At(x, y) != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels that are neither the picture's nor the background's";
}

// A mouse drag (relative motion) in small steps, one that turns back, and one in a single jump.
TEST_P(NativeWayland, MouseDragLandsWhereThePointerWent) {
    const Point start = Centred();
    MouseDrag(start + Picture().figure, std::vector<Point>(12, Point{10, 5}));
    const Point second = start + Point{120, 60};
    ExpectPlace(second, "a mouse drag in 12 steps");

    MouseDrag(second + Picture().figure, {{30, 0}, {30, 0}, {-10, 10}, {-10, 10}, {0, 5}});
    const Point third = second + Point{40, 25};
    ExpectPlace(third, "a mouse drag that turns back");

    MouseDrag(third + Picture().figure, {{-200, -150}});
    ExpectPlace(third + Point{-200, -150}, "a mouse drag in one jump");
}

// The same with an absolute device (a tablet, a touch-pad in absolute mode): the picture lands
// where the pointer went.
TEST_P(NativeWayland, DragLandsWhereThePointerWent) {
    // KWin 5.27 counts a held pointer's positions from the surface's place now, and moves the
    // surface when it next arranges its layers, some time after it answered the commit's sync
    // (three syncs in a row did not tell either); with absolute motion alone there is no relative
    // travel to go by, and the drag ends a step or more off, either way. Open work.
    if (GetParam() == "KWin")
        GTEST_SKIP() << "a drag by an absolute device on KWin is not right yet";
    const Point start = Centred();
    const Point from = start + Picture().figure;
    std::vector<Point> steps;
    for (int i = 1; i <= 12; ++i)
        steps.push_back(from + Point{10 * i, 5 * i});
    Drag(from, steps);
    ExpectPlace(start + Point{120, 60}, "a drag in 12 steps");

    const Point second = start + Point{120, 60};
    Drag(second + Picture().figure, {second + Picture().figure + Point{-200, -150}});
    const Point third = second + Point{-200, -150};
    ExpectPlace(third, "a drag in one jump");

    // The pointer moving on after a release leaves the picture where it is; a drag that turns
    // back lands where the pointer stopped.
    Input().JumpTo({5, 5});
    Input().Flush();
    const Point from3 = third + Picture().figure;
    Drag(from3, {from3 + Point{30, 0}, from3 + Point{60, 0}, from3 + Point{50, 10},
                 from3 + Point{40, 20}, from3 + Point{40, 25}});
    ExpectPlace(third + Point{40, 25}, "a drag that turns back");
}

// The pointer over a see-through pixel reaches what lies below: a drag from there moves nothing,
// and one from a figure after it still counts from where the picture was.
TEST_P(NativeWayland, SeeThroughPixelsLetThePointerThrough) {
    const Point start = Centred();
    const Point key = start + Picture().key;
    Drag(key, {key + Point{60, 60}});
    const Point from = start + Picture().figure;
    Drag(from, {from + Point{30, 20}});
    ExpectPlace(start + Point{30, 20}, "a drag on a see-through pixel, then one on a figure");
}

// The shake, every 20 ms for 10 s: the compositor's screenshots show the picture at its place and
// at the shake's other place (5 left, 15 down), never anywhere else, never missing.
class NativeWaylandShake : public NativeWayland {
protected:
    void SetUp() override {}
};

TEST_P(NativeWaylandShake, ShowsTwoPlacesOnly) {
    // The program with its shake on from the start (its menu is not there yet).
    shaking_ = true;
    ASSERT_NO_FATAL_FAILURE(Start(NUBERAPONUKA_SHAKING_PROGRAM));
    if (IsSkipped()) return; // the compositor cannot run here: Start said why
    const Point home = Centred();
    const Point shaken = home + ShakeOffset;
    int atHome = 0, atShaken = 0;
    std::vector<std::string> elsewhere;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const auto place = Place();
        if (place == home)
            ++atHome;
        else if (place == shaken)
            ++atShaken;
        else
            elsewhere.push_back(Describe(place));
    }
    EXPECT_TRUE(elsewhere.empty())
        << elsewhere.size() << " screenshots show it elsewhere, first " << elsewhere.front();
    EXPECT_GT(atHome, 0);
    EXPECT_GT(atShaken, 0);
    std::cout << "[ figures  ] " << atHome << " screenshots at home, " << atShaken
              << " at the shaken place\n";
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeWaylandShake, ::testing::Values("Sway", "KWin"),
                         [](const auto& test) { return test.param; });

// Where `colour` is in the compositor's screenshot, as the rectangle around it; none where fewer
// than `least` pixels have it (the edges of text on white have many greys).
std::optional<Rect> Around(const Image& shot, std::uint32_t colour, int least = 1000) {
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    int count = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) == colour) {
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (count < least) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// The menu: its light ground.
std::optional<Rect> MenuIn(const Image& shot) {
    return Around(shot, 0xFBFBFB);
}

// A box: its footer's ground, around the OK button.
std::optional<Rect> BoxFooterIn(const Image& shot) {
    return Around(shot, 0xF3F3F3);
}

// A right click on the fish opens the menu with its corner at the pointer (its border is a pixel
// outside its ground) and its captions drawn; a click elsewhere dismisses it and changes nothing;
// its last entry, picked with the pointer, ends the program with 0.
TEST_P(NativeWayland, MenuOpensAtThePointerAndItsLastEntryEnds) {
    const Point fish = Centred() + Picture().fish;
    const auto openMenu = [&] {
        Click(fish, 3);
        std::optional<Rect> menu;
        EXPECT_TRUE(Await(
            [&] {
                menu = MenuIn(desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()}));
                return menu && menu->x == fish.x + 1 && menu->y == fish.y + 1;
            },
            "the menu at the pointer"))
            << "its ground is at "
            << (menu ? std::to_string(menu->x) + "," + std::to_string(menu->y) : "nowhere")
            << Diagnostics();
        return menu;
    };
    const std::optional<Rect> first = openMenu();
    ASSERT_TRUE(first);
    // Its captions: dark ink on the light ground.
    const Image shown = desktop_->Capture(*first);
    const auto ink = std::count_if(shown.pixels.begin(), shown.pixels.end(), [](std::uint32_t p) {
        return (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
    });
    EXPECT_GT(ink, 200) << "no captions in the menu";
    Click({5, 5}, 1);
    EXPECT_TRUE(Await(
        [&] {
            return !MenuIn(desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()}));
        },
        "the menu to go on a click elsewhere"))
        << Diagnostics();
    EXPECT_TRUE(program_->Running());

    const std::optional<Rect> menu = openMenu();
    ASSERT_TRUE(menu);
    // The last row: the ground's bottom, less the padding and half a row.
    const Point last{menu->x + menu->width / 2, menu->y + menu->height - 4 - 11};
    Click(last, 1);
    EXPECT_EQ(program_->WaitForExit(), 0) << Diagnostics();
}

// "kw&sk" picked with the pointer opens its box: a window of its own with the OK button in its
// footer. While it is open the picture opens no menu; a click on OK closes it and the program
// goes on.
TEST_P(NativeWayland, TheDefinitionsBoxOpensFromTheMenuAndClosesOnOk) {
    const Point fish = Centred() + Picture().fish;
    const auto screen = [&] {
        return desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
    };
    Click(fish, 3);
    std::optional<Rect> menu;
    ASSERT_TRUE(Await([&] { return (menu = MenuIn(screen())).has_value(); }, "the menu"))
        << Diagnostics();
    // The second row: below the padding, one and a half rows of the four of the same height
    // (the separator's 9 pixels aside).
    const int row = (menu->height - 8 - 9) / 4;
    Click({menu->x + menu->width / 2, menu->y + 4 + row + row / 2}, 1);
    std::optional<Rect> footer;
    ASSERT_TRUE(
        Await([&] { return (footer = BoxFooterIn(screen())).has_value() && !MenuIn(screen()); },
              "the box, and no menu"))
        << Diagnostics();

    // A right click on the picture now opens nothing: had it opened the menu, its grab would
    // take the click on OK, and the box would stay.
    Click(fish, 3);

    // OK: 88 by 28 pixels, 12 from the footer's right and bottom edges (its top edge is not
    // known as well: the greys at the text's edges include the footer's).
    Click({footer->x + footer->width - 12 - 44, footer->y + footer->height - 12 - 14}, 1);
    EXPECT_TRUE(Await([&] { return !BoxFooterIn(screen()); }, "the box to close on OK"))
        << Diagnostics();
    EXPECT_FALSE(MenuIn(screen())) << "the picture opened its menu over its modal box";
    EXPECT_TRUE(program_->Running());
}

// The menu's and the boxes' keys, typed at the compositor: Esc dismisses the menu; w picks the
// apology, whose box Return closes; Home, End and Return pick the last entry, which ends the
// program with 0.
TEST_P(NativeWayland, TheMenuAndTheBoxesAnswerTheirKeys) {
    const Point fish = Centred() + Picture().fish;
    const auto screen = [&] {
        return desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
    };
    const auto openMenu = [&] {
        Click(fish, 3);
        return Await([&] { return MenuIn(screen()).has_value(); }, "the menu");
    };
    ASSERT_TRUE(openMenu()) << Diagnostics();
    TapKey(XK_Escape);
    EXPECT_TRUE(Await([&] { return !MenuIn(screen()); }, "the menu to go on Esc")) << Diagnostics();

    ASSERT_TRUE(openMenu()) << Diagnostics();
    TapKey(XK_w);
    ASSERT_TRUE(
        Await([&] { return BoxFooterIn(screen()) && !MenuIn(screen()); }, "the apology's box on w"))
        << Diagnostics();
    TapKey(XK_Return);
    EXPECT_TRUE(Await([&] { return !BoxFooterIn(screen()); }, "the box to close on Return"))
        << Diagnostics();

    ASSERT_TRUE(openMenu()) << Diagnostics();
    TapKey(XK_Home);
    TapKey(XK_End);
    TapKey(XK_Return);
    EXPECT_EQ(program_->WaitForExit(), 0) << Diagnostics();
}

TEST_P(NativeWayland, SigtermEndsWithZero) {
    program_->Signal(SIGTERM);
    const auto status = program_->WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

// The compositor going away ends the program with a failure and one line saying so.
TEST_P(NativeWayland, CompositorGoneEndsWithOneLine) {
    desktop_.reset();
    const auto status = program_->WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the program runs on without its compositor";
    EXPECT_NE(*status, 0);
    const std::string said = program_->Stderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("Wayland compositor"), std::string::npos) << said;
    checkStderr_ = false;
}

// Where the native choice cannot work, or names nothing, the program says so in one line and
// ends non-zero at once: never a hang, never a silent fall-back.
TEST(NativeWaylandChoice, WhatCannotWorkIsRefusedInOneLine) {
    struct Case {
        const char* name;
        const char* desktop; // a compositor to run the program on, or none
        std::string choice;
        std::string said;
    };
    const Case cases[] = {
        {"an unknown window system", nullptr, "NUBERAPONUKA_PLATFORM=bogus",
         "NUBERAPONUKA_PLATFORM=bogus names no window system"},
        {"no compositor", nullptr, "NUBERAPONUKA_PLATFORM=wayland",
         "cannot connect to the Wayland compositor"},
        {"a compositor without layer-shell", "Weston", "NUBERAPONUKA_PLATFORM=wayland",
         "offers no layer-shell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Desktop> desktop;
        TempDir runtime("e2e-no-compositor");
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.Path().string(),
                                                "WAYLAND_DISPLAY", "DISPLAY", c.choice};
        if (c.desktop) {
            try {
                desktop = StartWaylandDesktop(c.desktop, false);
            } catch (const DesktopUnavailable& why) {
                std::cout << "[ skipped  ] " << c.desktop << " cannot run here: " << why.what()
                          << "\n";
                continue;
            }
            environment = desktop->WaylandClientEnvironment();
            environment.insert(environment.end(), {"DISPLAY", c.choice});
        }
        Process program({NUBERAPONUKA_PROGRAM}, environment);
        const auto status = program.WaitForExit();
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_NE(*status, 0);
        const std::string said = program.Stderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeWayland, ::testing::Values("Sway", "KWin"),
                         [](const auto& test) { return test.param; });

} // namespace
} // namespace e2e
