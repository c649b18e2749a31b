// The program native on Wayland compositors that offer layer-shell (sway, KWin), as it runs there
// without being asked (no NUBERAPONUKA_PLATFORM): a layer surface on sway, on KWin an ordinary
// window placed by the plasma shell. Where it shows, what shows through it, the pointer over its
// see-through pixels, drags, menus and boxes, the desktop's look, and how it ends; on KWin its
// taskbar entry and its stacking among other windows. What is seen is the compositor's own
// screenshot; input comes in at the compositor.
#include <gtest/gtest.h>

#include "Desktop.h"
#include "FakeAppearancePortal.h"
#include "KdeWindows.h"
#include "Program.h"
#include "TextInk.h"
#include "WaylandPointer.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace e2e {
namespace {

// `program` native on `desktop`'s compositor.
std::unique_ptr<Process> StartNative(const Desktop& desktop,
                                     const char* program = NUBERAPONUKA_PROGRAM) {
    std::vector<std::string> environment = desktop.WaylandClientEnvironment();
    environment.insert(environment.end(), {"NUBERAPONUKA_PLATFORM=wayland", "DISPLAY",
                                           "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_SOCKET"});
    return std::make_unique<Process>(std::vector<std::string>{program}, environment);
}

class NativeWayland : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { Start(NUBERAPONUKA_PROGRAM); }

    void Start(const char* program) {
        try {
            desktop_ = StartWaylandDesktop(GetParam(), {}, false);
        } catch (const DesktopUnavailable& why) {
            GTEST_SKIP() << GetParam() << " cannot run here: " << why.what();
        }
        // What the compositor shows where no window is: what must show through the picture.
        background_ = desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
        BeforeTheProgram();
        std::vector<std::string> environment = desktop_->WaylandClientEnvironment();
        // The desktop's look comes from GTK's settings files of the program's own home, and
        // from an appearance portal where the test starts one.
        environment.insert(environment.end(),
                           {"NUBERAPONUKA_PLATFORM", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "WAYLAND_SOCKET", "HOME=" + home_.Path().string(),
                            "XDG_CONFIG_HOME=" + home_.Path().string(),
                            "XDG_CONFIG_DIRS=" + home_.Path().string()});
        environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        program_ = std::make_unique<Process>(std::vector<std::string>{program}, environment);
        ASSERT_TRUE(Await(
            [&] {
                const auto place = Place();
                return place == Centred() || (shaking_ && place == Centred() + ShakeOffset);
            },
            "the picture at the centre"))
            << "it is at " << Describe(Place()) << Diagnostics();
    }

    // What the desktop is given before the program starts on it.
    virtual void BeforeTheProgram() {}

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

    TempDir home_{"e2e-native-home"};
    std::vector<std::string> extraEnvironment_;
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
// where the pointer went. KWin counts a held pointer's positions from a moving surface's place
// now, and moves a layer surface only when it next arranges its layers; with no relative motion
// to go by, a picture that moved the surface under the pointer ended 10 to 40 pixels off there.
TEST_P(NativeWayland, DragLandsWhereThePointerWent) {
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

    // The box stands above the picture where they overlap, as a box stands above its form on
    // Windows: none of the figures' pixels where the box's ground colours are found shows
    // (the compositor places the box, on its output's centre, over much of the figures).
    const Image shot = screen();
    const Point at = Centred();
    int under = 0;
    int shown = 0;
    for (int y = footer->y; y < footer->y + footer->height; ++y)
        for (int x = footer->x; x < footer->x + footer->width; ++x) {
            const Point p{x - at.x, y - at.y};
            if (p.x < 0 || p.y < 0 || p.x >= Picture().picture.Width() ||
                p.y >= Picture().picture.Height() || !Picture().visible.At(p))
                continue;
            const std::uint32_t figure = Picture().picture.Pixel(p.x, p.y);
            // Colours of the box's own grounds could pass for either.
            if (figure == 0xFFFFFF || figure == 0xF3F3F3 || figure == 0xE5E5E5) continue;
            ++under;
            if (shot.At(x, y) == figure) ++shown;
        }
    ASSERT_GT(under, 0) << "the box, at " << footer->x << "," << footer->y
                        << ", lies over none of the figures: nothing to see" << Diagnostics();
    EXPECT_EQ(shown, 0) << shown << " of the " << under << " figure pixels under the box, at "
                        << footer->x << "," << footer->y << ", show above it";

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
    ExpectPlace(Centred(), "the box closed");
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

// On KWin the form is an ordinary window: on the taskbar with the program's title, stacked among
// the other windows, closed from the taskbar. The taskbar's view is KWin's window management.
class NativeKWinWindow : public NativeWayland {
protected:
    static constexpr const char* Title = "ヌベラーポヌカ";

    // The program's desktop entry and icon, as the package installs them, in KWin's home (the
    // harness gives KWin its runtime directory as HOME).
    void BeforeTheProgram() override {
        std::filesystem::path home;
        for (const std::string& setting : desktop_->WaylandClientEnvironment())
            if (setting.starts_with("XDG_RUNTIME_DIR=")) home = setting.substr(16);
        const auto share = home / ".local" / "share";
        std::filesystem::create_directories(share / "applications");
        std::filesystem::copy_file(NUBERAPONUKA_DESKTOP_ENTRY,
                                   share / "applications" /
                                       (std::string(NUBERAPONUKA_DESKTOP_ENTRY_ID) + ".desktop"));
        const auto icons = share / "icons" / "hicolor" / "48x48" / "apps";
        std::filesystem::create_directories(icons);
        std::filesystem::copy_file(NUBERAPONUKA_ICON_48,
                                   icons / (std::string(NUBERAPONUKA_ICON_NAME) + ".png"));
    }

    std::optional<KdeTaskbar::Entry> EntryTitled(KdeTaskbar& taskbar, const std::string& title) {
        for (const KdeTaskbar::Entry& entry : taskbar.Entries())
            if (entry.title == title) return entry;
        return std::nullopt;
    }
};

// One entry titled as the program, of its process, known by its desktop entry (whose icon KWin
// then gives the taskbar), on the taskbar, the picture's size at its place, and none titled
// "Form1"; a drag moves the entry's window too.
TEST_P(NativeKWinWindow, IsOnTheTaskbarWithTheProgramsTitle) {
    KdeTaskbar taskbar(WaylandSocketOf(*desktop_));
    const Rect placed{Centred().x, Centred().y, Picture().picture.Width(),
                      Picture().picture.Height()};
    std::optional<KdeTaskbar::Entry> entry;
    ASSERT_TRUE(Await(
        [&] {
            entry = EntryTitled(taskbar, Title);
            return entry && entry->stateKnown && entry->geometry == placed;
        },
        "the program's taskbar entry"))
        << (entry ? "its entry is at " + std::to_string(entry->geometry ? entry->geometry->x : -1)
                  : std::string("no entry titled so"))
        << Diagnostics();
    EXPECT_EQ(entry->pid, unsigned(program_->Pid()));
    EXPECT_EQ(entry->appId, NUBERAPONUKA_DESKTOP_ENTRY_ID);
    EXPECT_FALSE(entry->SkipsTaskbar()) << "state " << entry->state;
    EXPECT_EQ(entry->iconName, NUBERAPONUKA_ICON_NAME) << "the desktop entry's icon";
    for (const KdeTaskbar::Entry& other : taskbar.Entries())
        EXPECT_EQ(other.title.find("Form1"), std::string::npos)
            << "an entry titled " << other.title;

    const Point from = Centred() + Picture().figure;
    Drag(from, {from + Point{40, 30}});
    ExpectPlace(Centred() + Point{40, 30}, "a drag");
    EXPECT_TRUE(Await(
        [&] {
            entry = EntryTitled(taskbar, Title);
            return entry && entry->geometry &&
                   entry->geometry->TopLeft() == Centred() + Point{40, 30};
        },
        "the entry's window at the drag's end"))
        << Diagnostics();
}

// The taskbar's Close ends the program as its menu's last entry does, with 0.
TEST_P(NativeKWinWindow, TheTaskbarsCloseEndsTheProgramWithZero) {
    KdeTaskbar taskbar(WaylandSocketOf(*desktop_));
    ASSERT_TRUE(Await([&] { return EntryTitled(taskbar, Title).has_value(); }, "the entry"))
        << Diagnostics();
    taskbar.Close(Title);
    const auto status = program_->WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

// A window mapped later stands above the picture where they overlap; a click on the picture's
// figures outside it raises the picture above it again, as an ordinary window is raised.
TEST_P(NativeKWinWindow, StandsBelowANewerWindowUntilAClickRaisesIt) {
    constexpr std::uint32_t Colour = 0x3060C0;
    const Point at = Centred();
    // Over the picture's left part, up to 20 pixels short of the fish, and beyond its edges.
    const Rect over{at.x - 20, at.y - 20, Picture().fish.x, Picture().picture.Height() + 40};
    ColourWindow window(WaylandSocketOf(*desktop_), over, Colour);
    // The figure pixels under the window that show the picture's own colour.
    const auto figuresShown = [&](int& under) {
        window.Serve();
        const Image shot =
            desktop_->Capture({at.x, at.y, over.x + over.width - at.x, Picture().picture.Height()});
        int shown = 0;
        under = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                if (!Picture().visible.At({x, y})) continue;
                const std::uint32_t figure = Picture().picture.Pixel(x, y);
                if (figure == Colour) continue;
                ++under;
                if (shot.At(x, y) == figure) ++shown;
            }
        return shown;
    };
    int under = 0;
    EXPECT_TRUE(Await(
        [&] {
            return desktop_->Capture({over.x, over.y, 1, 1}).At(0, 0) == Colour &&
                   figuresShown(under) == 0;
        },
        "the newer window over the picture"))
        << figuresShown(under) << " of " << under << " figure pixels show above it"
        << Diagnostics();
    ASSERT_GT(under, 0);

    Click(at + Picture().fish, 1);
    EXPECT_TRUE(Await(
        [&] {
            window.Serve();
            return Place() == at;
        },
        "the picture raised above it, whole"))
        << "the picture is at " << Describe(Place()) << Diagnostics();
    EXPECT_TRUE(program_->Running());
}

// A box stays above its form, its parent, when a click on the form's figures beside it
// activates the form: the box still hides every figure pixel under it. (The layer surface
// forms of sway are on the bottom layer while a box is open: no click raises them.)
TEST_P(NativeKWinWindow, ABoxStaysAboveItsFormWhenTheFormIsClicked) {
    const Point at = Centred();
    const auto screen = [&] {
        return desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
    };
    Click(at + Picture().fish, 3);
    ASSERT_TRUE(Await([&] { return MenuIn(screen()).has_value(); }, "the menu")) << Diagnostics();
    TapKey(XK_w);
    std::optional<Rect> footer;
    ASSERT_TRUE(
        Await([&] { return (footer = BoxFooterIn(screen())) && !MenuIn(screen()); }, "the box"))
        << Diagnostics();
    // Figure pixels, in the picture's own pixels: those under the footer, and one that shows
    // beside the box with its neighbours, to click.
    const auto figureAt = [&](Point p) -> std::optional<std::uint32_t> {
        const Point q{p.x - at.x, p.y - at.y};
        if (q.x < 0 || q.y < 0 || q.x >= Picture().picture.Width() ||
            q.y >= Picture().picture.Height() || !Picture().visible.At(q))
            return std::nullopt;
        return Picture().picture.Pixel(q.x, q.y);
    };
    const auto shownUnderFooter = [&](const Image& shot, int& under) {
        int shown = 0;
        under = 0;
        for (int y = footer->y; y < footer->y + footer->height; ++y)
            for (int x = footer->x; x < footer->x + footer->width; ++x) {
                const auto figure = figureAt({x, y});
                if (!figure || *figure == 0xFFFFFF || *figure == 0xF3F3F3 || *figure == 0xE5E5E5)
                    continue;
                ++under;
                if (shot.At(x, y) == *figure) ++shown;
            }
        return shown;
    };
    const Image before = screen();
    std::optional<Point> beside;
    for (int y = at.y + 2; y < at.y + Picture().picture.Height() - 2 && !beside; ++y)
        for (int x = at.x + 2; x < at.x + Picture().picture.Width() - 2 && !beside; ++x) {
            bool whole = true;
            for (int dy = -2; dy <= 2 && whole; ++dy)
                for (int dx = -2; dx <= 2 && whole; ++dx) {
                    const auto figure = figureAt({x + dx, y + dy});
                    whole = figure && before.At(x + dx, y + dy) == *figure;
                }
            if (whole) beside = Point{x, y};
        }
    ASSERT_TRUE(beside) << "no figure shows beside the box" << Diagnostics();
    int under = 0;
    ASSERT_EQ(shownUnderFooter(before, under), 0);
    ASSERT_GT(under, 0) << "the box lies over none of the figures: nothing to see";

    // KWin raises a window at the press that activates it, before it answers the input's
    // round trip: the screenshot after it shows the stacking the click made.
    Click(*beside, 1);
    EXPECT_EQ(shownUnderFooter(screen(), under), 0)
        << "of " << under << " figure pixels under the box, these show above it";
    EXPECT_TRUE(BoxFooterIn(screen()));
    TapKey(XK_Return);
    EXPECT_TRUE(Await([&] { return !BoxFooterIn(screen()); }, "the box to close on Return"))
        << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeKWinWindow, ::testing::Values("KWin"),
                         [](const auto& test) { return test.param; });

// The desktop's look: GTK's settings files (what KDE Plasma writes for GTK programs, and what
// sway's users keep) and the appearance portal, on a session bus of the test's own.
constexpr std::uint32_t LightMenuGround = 0xFBFBFB;
constexpr std::uint32_t DarkMenuGround = 0x2B2B2B;
constexpr std::uint32_t DarkBoxContent = 0x202020;

class NativeWaylandLook : public NativeWayland {
protected:
    void SetUp() override {
        portal_ = std::make_unique<FakeAppearancePortal>();
        if (HoldsAnswers()) portal_->HoldAnswers();
        portal_->SetColourScheme(InitialScheme()); // before the program is there to hear of it
        extraEnvironment_ = {portal_->BusVariable()};
        Start(NUBERAPONUKA_PROGRAM);
    }
    virtual bool HoldsAnswers() const { return false; }
    virtual std::uint32_t InitialScheme() const { return 0; }

    void WriteSettings(const std::string& settings) {
        std::filesystem::create_directories(home_.Path() / "gtk-3.0");
        std::ofstream(home_.Path() / "gtk-3.0" / "settings.ini") << settings;
    }

    Image Screen() { return desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()}); }

    struct SeenMenu {
        Rect ground;
        std::uint32_t colour = 0;
    };
    // Opens the menu on the fish, sees its ground (light or dark) and closes it with Esc.
    std::optional<SeenMenu> SeeMenu() {
        Click(Centred() + Picture().fish, 3);
        std::optional<SeenMenu> seen;
        const bool opened = Await(
            [&] {
                const Image shot = Screen();
                for (std::uint32_t colour : {LightMenuGround, DarkMenuGround})
                    if (const auto ground = Around(shot, colour)) seen = SeenMenu{*ground, colour};
                return seen.has_value();
            },
            "the menu");
        TapKey(XK_Escape);
        const bool closed = Await(
            [&] {
                const Image shot = Screen();
                return !Around(shot, LightMenuGround) && !Around(shot, DarkMenuGround);
            },
            "the menu to go on Esc");
        if (!opened || !closed) {
            ADD_FAILURE() << "no menu opened and closed" << Diagnostics();
            return std::nullopt;
        }
        return seen;
    }

    // The program takes the portal's answers in its own time, between menus: menus are opened
    // until one shows `colour`.
    bool AwaitMenu(std::uint32_t colour, const std::string& what) {
        std::optional<SeenMenu> seen;
        return Await([&] { return (seen = SeeMenu()) && seen->colour == colour; }, what);
    }

    // The text of the light menu on the fish, as the compositor shows it: the inside of its
    // ground (the rounded corners show what lies beneath). Closed with Esc.
    std::optional<Image> SeeMenuText() {
        Click(Centred() + Picture().fish, 3);
        std::optional<Image> text;
        const bool opened = Await(
            [&] {
                const Image shot = Screen();
                const auto ground = Around(shot, LightMenuGround);
                if (!ground) return false;
                Image body(ground->width, ground->height);
                for (int y = 0; y < ground->height; ++y)
                    for (int x = 0; x < ground->width; ++x)
                        body.Set(x, y, shot.At(ground->x + x, ground->y + y));
                text = Cropped(body, LightMenuGround, 6);
                return true;
            },
            "the light menu");
        TapKey(XK_Escape);
        const bool closed =
            Await([&] { return !Around(Screen(), LightMenuGround); }, "the menu to go on Esc");
        if (!opened || !closed) {
            ADD_FAILURE() << "no menu opened and closed" << Diagnostics();
            return std::nullopt;
        }
        return text;
    }

    std::unique_ptr<FakeAppearancePortal> portal_;
};

// The files are read at each menu and box: a dark preference and a font written while the
// program runs reach the next menu and box.
TEST_P(NativeWaylandLook, TheSettingsFilesFontAndDarkReachTheMenuAndTheBox) {
    const auto light = SeeMenu();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->colour, LightMenuGround);

    WriteSettings("[Settings]\ngtk-font-name=DejaVu Sans 11\n"
                  "gtk-application-prefer-dark-theme=true\n");
    const auto dark = SeeMenu();
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->colour, DarkMenuGround) << Diagnostics();
    // DejaVu Sans at 11 pt against the IPA face at 9: every row of text is taller.
    EXPECT_GE(dark->ground.height, light->ground.height + 4 * 2)
        << dark->ground.height << " against " << light->ground.height;

    // The apology's box, dark too.
    Click(Centred() + Picture().fish, 3);
    ASSERT_TRUE(Await([&] { return Around(Screen(), DarkMenuGround).has_value(); }, "the menu"))
        << Diagnostics();
    TapKey(XK_w);
    EXPECT_TRUE(Await([&] { return Around(Screen(), DarkBoxContent).has_value(); },
                      "the apology's box, dark"))
        << Diagnostics();
    TapKey(XK_Return);
    EXPECT_TRUE(Await([&] { return !Around(Screen(), DarkBoxContent); }, "the box to close"))
        << Diagnostics();
}

// The files' text rendering reaches the menu's text, read afresh at each menu: the colour
// fringes of gtk-xft-rgba=rgb, red after blue across, and grey text where they say nothing.
TEST_P(NativeWaylandLook, TheSettingsFilesTextRenderingReachesTheMenusText) {
    const auto grey = SeeMenuText();
    ASSERT_TRUE(grey);
    ASSERT_GT(CountDark(*grey), 50u) << "no text" << Diagnostics();
    EXPECT_EQ(CountColoured(*grey), 0u) << "fringes where nothing is said" << Diagnostics();

    WriteSettings("[Settings]\ngtk-xft-antialias=1\ngtk-xft-rgba=rgb\n");
    const auto rgb = SeeMenuText();
    ASSERT_TRUE(rgb);
    ASSERT_GT(CountDark(*rgb), 50u) << "no text" << Diagnostics();
    EXPECT_GT(CountColoured(*rgb), 50u) << "no colour fringes" << Diagnostics();
    EXPECT_GT(RedAfterBlue(*rgb, LightMenuGround, 0), 0.3) << Diagnostics();
    EXPECT_LT(std::abs(RedAfterBlue(*rgb, LightMenuGround, 1)), 0.15) << Diagnostics();

    WriteSettings("[Settings]\ngtk-xft-antialias=0\ngtk-xft-rgba=rgb\n");
    const auto aliased = SeeMenuText();
    ASSERT_TRUE(aliased);
    EXPECT_EQ(CountColoured(*aliased), 0u) << Diagnostics();
    const std::set<std::uint32_t> colours(aliased->pixels.begin(), aliased->pixels.end());
    // The ground, the ink, and the separator's line.
    EXPECT_LE(colours.size(), 3u) << "anti-aliased all the same" << Diagnostics();
}

// GNOME's text rendering as its portal relays it wins over the files' and is followed through
// SettingChanged: subpixels in the portal's order (bgr: red before blue) where the files say rgb,
// and grey text again for its "grayscale".
TEST_P(NativeWaylandLook, ThePortalsGnomeTextRenderingWinsAndIsFollowed) {
    WriteSettings("[Settings]\ngtk-xft-rgba=rgb\n");
    portal_->SetGnomeSetting("font-rgba-order", "bgr");
    portal_->SetGnomeSetting("font-antialiasing", "rgba");
    std::optional<Image> text;
    ASSERT_TRUE(Await(
        [&] {
            text = SeeMenuText();
            return text && CountColoured(*text) > 50 &&
                   RedAfterBlue(*text, LightMenuGround, 0) < -0.3;
        },
        "the portal's bgr fringes"))
        << (text ? RedAfterBlue(*text, LightMenuGround, 0) : 0) << Diagnostics();
    portal_->SetGnomeSetting("font-antialiasing", "grayscale");
    ASSERT_TRUE(Await(
        [&] {
            text = SeeMenuText();
            return text && CountDark(*text) > 50 && CountColoured(*text) == 0;
        },
        "the portal's grey text"))
        << Diagnostics();
}

// The portal's preference wins over the files' and is followed through SettingChanged; the
// question is asked once.
TEST_P(NativeWaylandLook, ThePortalsPreferenceWinsAndIsFollowed) {
    WriteSettings("[Settings]\ngtk-application-prefer-dark-theme=true\n");
    ASSERT_TRUE(AwaitMenu(DarkMenuGround, "the files' dark menu"));
    portal_->SetColourScheme(2);
    ASSERT_TRUE(AwaitMenu(LightMenuGround, "the portal's light menu"));
    portal_->SetColourScheme(0);
    ASSERT_TRUE(AwaitMenu(DarkMenuGround, "the files' dark menu again"));
    EXPECT_EQ(portal_->Questions(), 1) << "the changes come by signal; nothing asks again";
}

// A portal the bus starts at the first question answers after a while: the first menu does not
// wait for it, and its answer, whenever it comes, is followed.
class NativeWaylandLateLook : public NativeWaylandLook {
protected:
    bool HoldsAnswers() const override { return true; }
    std::uint32_t InitialScheme() const override { return 1; }
};

TEST_P(NativeWaylandLateLook, TheMenuOpensBeforeThePortalsAnswerAndFollowsIt) {
    ASSERT_TRUE(Await([&] { return portal_->Questions() == 1; }, "the program to ask the portal"));
    const auto waiting = SeeMenu();
    ASSERT_TRUE(waiting) << "the menu waits for the portal";
    EXPECT_EQ(waiting->colour, LightMenuGround);
    portal_->ReleaseAnswers();
    ASSERT_TRUE(AwaitMenu(DarkMenuGround, "the late answer's dark menu"));
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeWaylandLook, ::testing::Values("Sway", "KWin"),
                         [](const auto& test) { return test.param; });
INSTANTIATE_TEST_SUITE_P(Compositors, NativeWaylandLateLook, ::testing::Values("Sway", "KWin"),
                         [](const auto& test) { return test.param; });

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
// ends non-zero at once: never a hang, never a silent fall-back. Without a choice, and asked for
// X11, it runs on X11 (here without an X display, which it says) where the compositor offers no
// layer-shell, or is not there, and on one that offers it too when asked for X11; without a
// choice on sway and KWin it runs natively (the tests above).
TEST(NativeWaylandChoice, EachChoiceSaysInOneLineWhatCannotWork) {
    struct Case {
        const char* name;
        const char* desktop; // a compositor to run the program on, or none
        std::string choice;
        std::string said;
        std::string wayland = "WAYLAND_DISPLAY"; // without a compositor
    };
    const Case cases[] = {
        {"an unknown window system", nullptr, "NUBERAPONUKA_PLATFORM=bogus",
         "NUBERAPONUKA_PLATFORM=bogus names no window system"},
        {"no compositor", nullptr, "NUBERAPONUKA_PLATFORM=wayland",
         "cannot connect to the Wayland compositor"},
        {"a compositor without layer-shell", "Weston", "NUBERAPONUKA_PLATFORM=wayland",
         "offers no layer-shell"},
        {"no choice, a compositor without layer-shell", "Weston", "NUBERAPONUKA_PLATFORM",
         "cannot open the X display \"\" (DISPLAY is not set)"},
        {"no choice, WAYLAND_DISPLAY naming no compositor", nullptr, "NUBERAPONUKA_PLATFORM",
         "cannot open the X display \"\" (DISPLAY is not set)", "WAYLAND_DISPLAY=wayland-none"},
        {"X11 asked for on a compositor with layer-shell", "Sway", "NUBERAPONUKA_PLATFORM=x11",
         "cannot open the X display \"\" (DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Desktop> desktop;
        TempDir runtime("e2e-no-compositor");
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.Path().string(),
                                                c.wayland, "DISPLAY", c.choice};
        if (c.desktop) {
            try {
                desktop = StartWaylandDesktop(c.desktop, {}, false);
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

// On a compositor without layer-shell the program looks at it and runs on X11, as it would
// without WAYLAND_DISPLAY: the window shows on the compositor's XWayland, and nothing of the
// Wayland client library (nor the libffi it brings) stays in the program's memory.
TEST(NativeWaylandChoice, OnACompositorWithoutLayerShellTheX11StartKeepsNoWaylandLibrary) {
    std::unique_ptr<Desktop> desktop;
    try {
        desktop = StartWaylandDesktop("Weston");
    } catch (const DesktopUnavailable& why) {
        GTEST_SKIP() << "Weston cannot run here: " << why.what();
    }
    ASSERT_FALSE(desktop->WaylandClientEnvironment().empty());
    const auto program = desktop->Start({NUBERAPONUKA_PROGRAM}, {"NUBERAPONUKA_PLATFORM"});
    ASSERT_TRUE(
        WaitUntil([&] { return !FindWindowsByPid(desktop->display(), program->Pid()).empty(); },
                  DefaultTimeout, "the program's window on XWayland"))
        << program->Stderr() << desktop->Log();
    std::ifstream maps("/proc/" + std::to_string(program->Pid()) + "/maps");
    std::string line, kept;
    while (std::getline(maps, line))
        if (line.find("libwayland-client") != std::string::npos ||
            line.find("libffi") != std::string::npos)
            kept += line + "\n";
    EXPECT_EQ(kept, "");
    EXPECT_EQ(program->Terminate(), 0); // SIGTERM ends the X11 realization with 0 too
    EXPECT_EQ(program->Stderr(), "");
}

// The outputs: Wayland names no primary one, so the picture goes on the first of the order the
// compositor tells (KDE's), else where it puts a surface that names none, and is centred on that
// output by its logical size; at a scale that is not whole it keeps its logical size there.
class NativeWaylandOutputs : public ::testing::Test {
protected:
    void Start(const std::string& compositor, const WaylandOutputs& outputs) {
        try {
            desktop_ = StartWaylandDesktop(compositor, outputs, false);
        } catch (const DesktopUnavailable& why) {
            GTEST_SKIP() << compositor << " cannot run here: " << why.what();
        }
        background_ = desktop_->Capture({0, 0, 1, 1}).At(0, 0);
        program_ = StartNative(*desktop_);
    }
    // Ends the program, which has said nothing, and its desktop.
    void Stop() {
        if (program_) {
            program_->Signal(SIGTERM);
            program_->WaitForExit();
            EXPECT_EQ(program_->Stderr(), "");
        }
        program_.reset();
        desktop_.reset();
    }
    void TearDown() override { Stop(); }
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Process> program_;
    std::uint32_t background_ = 0;
};

// Two outputs side by side: on sway the picture goes on the focused output (the second,
// 800 × 600, not the first it names); on KWin, with the pointer on the second, on the first of
// KDE's order of the outputs (the one its X clients see as the primary), not the second, where
// KWin puts a surface that names none then. Centred on that output and wholly on it.
TEST_F(NativeWaylandOutputs, ThePictureIsCentredOnThePrimaryOrTheCompositorsChoice) {
    struct Case {
        const char* compositor;
        Rect output; // the one it goes on
        int layoutWidth;
        bool pointerOnSecond; // sway's absolute pointer reaches the first output only
    };
    const Case cases[] = {
        {"Sway", {1024, 0, 800, 600}, 1024 + 800, false},
        {"KWin", {0, 0, 1024, 768}, 2 * 1024, true},
    };
    const PictureFacts& picture = PictureFacts::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compositor);
        Stop();
        try {
            desktop_ = StartWaylandDesktop(c.compositor, {.second = true}, false);
        } catch (const DesktopUnavailable& why) {
            std::cout << "[ skipped  ] " << c.compositor << " cannot run here: " << why.what()
                      << "\n";
            continue;
        }
        if (c.pointerOnSecond) {
            auto& input = dynamic_cast<WaylandPointer&>(*desktop_->pointer());
            input.JumpTo({1024 + 400, 300});
            input.Flush();
        }
        program_ = StartNative(*desktop_);
        const Point centred{c.output.x + (c.output.width - picture.picture.Width()) / 2,
                            c.output.y + (c.output.height - picture.picture.Height()) / 2};
        std::optional<Point> place;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return (place = LocatePicture(desktop_->Capture({0, 0, c.layoutWidth, 768}))) ==
                       centred;
            },
            DefaultTimeout, "the picture at its output's centre"))
            << "it is at "
            << (place ? std::to_string(place->x) + "," + std::to_string(place->y)
                      : std::string("nowhere"))
            << "\nthe program's stderr: " << program_->Stderr();
    }
}

// KWin at 1.5: the picture, drawn at the nearest whole scale (2), shows at its logical size
// (198 × 203 logical pixels, 1.5 × that in the output's pixels) at the centre of the logical
// 1024 × 768. In the output's pixels: nothing of it outside that place, and at the middle of
// every form pixel inside a stretch of one colour (where no filter can blend), that colour.
TEST_F(NativeWaylandOutputs, AtAFractionalScaleThePictureKeepsItsLogicalSize) {
    constexpr double scale = 1.5;
    ASSERT_NO_FATAL_FAILURE(Start("KWin", {.scale = scale}));
    if (IsSkipped()) return;
    const PictureFacts& facts = PictureFacts::Get();
    const int width = facts.picture.Width(), height = facts.picture.Height();
    const double left = (1024 - width) / 2 * scale, top = (768 - height) / 2 * scale;
    // A form pixel with its eight neighbours all of its colour, the key's included (beyond the
    // picture's edge: the key).
    const auto uniform = [&](int x, int y) {
        const bool visible = facts.visible.At({x, y});
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                    if (visible) return false;
                    continue;
                }
                if (facts.visible.At({nx, ny}) != visible) return false;
                if (visible && facts.picture.Pixel(nx, ny) != facts.picture.Pixel(x, y))
                    return false;
            }
        return true;
    };
    int checked = 0;
    std::string wrong;
    const auto shown = [&] {
        const Image shot = desktop_->Capture({0, 0, 1024, 768});
        if (shot.width != int(1024 * scale)) {
            wrong = "a screenshot " + std::to_string(shot.width) + " wide";
            return false;
        }
        checked = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!uniform(x, y)) continue;
                const std::uint32_t expected =
                    facts.visible.At({x, y}) ? facts.picture.Pixel(x, y) : background_;
                const std::uint32_t seen =
                    shot.At(int(left + (x + 0.5) * scale), int(top + (y + 0.5) * scale));
                ++checked;
                if (seen != expected) {
                    char said[80];
                    std::snprintf(said, sizeof said, " shows %06X, not %06X", seen, expected);
                    wrong = "form pixel " + std::to_string(x) + "," + std::to_string(y) + said;
                    return false;
                }
            }
        // Beyond the place, a margin of a device pixel for the blend at its edges.
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const bool inside = x >= left - 1 && x <= left + width * scale && y >= top - 1 &&
                                    y <= top + height * scale;
                if (!inside && shot.At(x, y) != background_) {
                    wrong = "a pixel at " + std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
            }
        return true;
    };
    EXPECT_TRUE(WaitUntil(shown, DefaultTimeout, "the picture at its logical size"))
        << wrong << " is wrong\nthe program's stderr: " << program_->Stderr();
    std::cout << "[ figures  ] " << checked << " form pixels checked\n";
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeWayland, ::testing::Values("Sway", "KWin"),
                         [](const auto& test) { return test.param; });

} // namespace
} // namespace e2e
