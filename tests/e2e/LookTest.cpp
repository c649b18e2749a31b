// The look of the menu and the boxes follows the desktop's settings (XSETTINGS): dark where the
// desktop prefers dark, in its interface font, and today's light look where it says nothing. The
// test plays the desktop's settings manager: it owns _XSETTINGS_S0 and writes the property.
#include "ProgramFixture.h" // first: GoogleTest before Xlib

#include "BoxPicture.h"
#include "FakeAppearancePortal.h"
#include "TextInk.h"
#include "XSettingsBytes.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace e2e {
namespace {

using testsupport::SettingsBytes;

// A settings manager on the test's connection: a window of its own that owns the selection and
// carries the settings.
class SettingsManager {
public:
    explicit SettingsManager(Display* display) : display_(display) {
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, InternAtom(display_, "_XSETTINGS_S0"), window_, CurrentTime);
        XSync(display_, False);
    }
    ~SettingsManager() { Quit(); }
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    void Publish(const SettingsBytes& settings) { Publish(settings.Bytes()); }
    void Publish(const std::vector<std::uint8_t>& bytes) {
        const Atom property = InternAtom(display_, "_XSETTINGS_SETTINGS");
        XChangeProperty(display_, window_, property, property, 8, PropModeReplace, bytes.data(),
                        int(bytes.size()));
        XSync(display_, False);
    }
    // As a manager that ends: its window goes, and the selection with it.
    void Quit() {
        if (window_ == None) return;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = None;
    }

private:
    Display* display_;
    Window window_ = None;
};

constexpr std::uint32_t LightMenuBackground = 0xFBFBFB;
constexpr std::uint32_t DarkMenuBackground = 0x2B2B2B;
constexpr std::uint32_t LightBoxContent = 0xFFFFFF;
constexpr std::uint32_t DarkBoxContent = 0x202020;

std::uint32_t MostCommonColour(const Image& image) {
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t pixel : image.pixels)
        ++counts[pixel];
    std::uint32_t common = 0;
    std::size_t most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) most = count, common = colour;
    return common;
}

// Pixels brighter than mid-grey in every channel (CountDark, TextInk.h: darker).
std::size_t CountLight(const Image& image) {
    std::size_t count = 0;
    for (std::uint32_t p : image.pixels)
        count += (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
    return count;
}

class Look : public ProgramTest {
protected:
    void SetUp() override { StartWith({}); }

    void StartWith(std::vector<std::string> environment) {
        Start({.windowManager = true}, std::move(environment));
        manager_ = std::make_unique<SettingsManager>(D());
    }

    struct SeenMenu {
        Rect area;   // the menu's window, shadow and all
        Image image; // what the screen shows there
        std::uint32_t background = 0;
    };

    // Opens the menu on the fish, takes what it shows and closes it again.
    std::optional<SeenMenu> SeeMenu() {
        Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
        if (menu == None) {
            ADD_FAILURE() << "no menu opened" << Diagnostics();
            return std::nullopt;
        }
        SeenMenu seen;
        seen.area = *RootGeometry(D(), menu);
        seen.image = ScreenImage(D(), seen.area);
        seen.background = MostCommonColour(seen.image);
        TapKey(D(), XK_Escape);
        if (!Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"))
            return std::nullopt;
        return seen;
    }

    // Opens the definitions box and takes what it shows; the box stays open.
    std::optional<Image> SeeBox() {
        const Window box = OpenBox(XK_s, DefinitionsCaption);
        if (box == None || !Settled()) return std::nullopt;
        return ScreenImage(D(), *RootGeometry(D(), box));
    }

    std::unique_ptr<SettingsManager> manager_;
};

TEST_F(Look, WithoutSettingsTheMenuIsTodaysLight) {
    manager_->Quit();
    auto menu = SeeMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->background, LightMenuBackground) << Diagnostics();
    EXPECT_GT(CountDark(menu->image), 100u) << "no dark text on the light menu" << Diagnostics();
    // Each of the four captions shows, one band of ink each (the fifth entry is a separator).
    EXPECT_EQ(ReadBox(Cropped(menu->image, LightMenuBackground, 6)).textBands.size(), 4u)
        << Diagnostics();
}

// A settings manager that says nothing of the look, as most do for some of it, changes nothing.
TEST_F(Look, ALightThemeAndNoFontKeepTodaysMenu) {
    auto before = SeeMenu();
    ASSERT_TRUE(before);
    manager_->Publish(SettingsBytes().String("Net/ThemeName", "Adwaita").Integer("Xft/DPI", 98304));
    auto after = SeeMenu();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->background, LightMenuBackground);
    EXPECT_EQ(after->area, before->area);
    EXPECT_EQ(after->image.pixels, before->image.pixels) << Diagnostics();
}

TEST_F(Look, ADarkThemeDarkensTheMenuAndTheBox) {
    manager_->Publish(SettingsBytes().String("Net/ThemeName", "Adwaita-dark"));
    auto menu = SeeMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->background, DarkMenuBackground) << Diagnostics();
    EXPECT_GT(CountLight(menu->image), 100u) << "no light text on the dark menu" << Diagnostics();

    auto box = SeeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(MostCommonColour(*box), DarkBoxContent) << Diagnostics();
    EXPECT_GT(CountLight(*box), 100u) << "no light text in the dark box" << Diagnostics();
}

// Followed while the program runs: the next menu after a change has the new look, and the look
// of today comes back when the settings manager goes.
TEST_F(Look, ChangesAreFollowedAtTheNextMenu) {
    auto light = SeeMenu();
    ASSERT_TRUE(light);
    ASSERT_EQ(light->background, LightMenuBackground) << Diagnostics();

    manager_->Publish(SettingsBytes()
                          .String("Net/ThemeName", "Adwaita")
                          .Integer("Gtk/ApplicationPreferDarkTheme", 1)
                          .String("Gtk/FontName", "DejaVu Sans 11"));
    auto dark = SeeMenu();
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->background, DarkMenuBackground) << Diagnostics();
    // 11 pt against 9: every row of text is taller, and the captions wider.
    EXPECT_GE(dark->area.height, light->area.height + 4 * 2)
        << dark->area << " against " << light->area << Diagnostics();
    EXPECT_GT(dark->area.width, light->area.width) << dark->area << " against " << light->area;

    manager_->Quit();
    auto again = SeeMenu();
    EXPECT_EQ(Session().Program().Stderr(), "") << "the manager's end is no error";
    ASSERT_TRUE(again);
    EXPECT_EQ(again->background, LightMenuBackground) << Diagnostics();
    EXPECT_EQ(again->area, light->area);
    EXPECT_EQ(again->image.pixels, light->image.pixels)
        << "not today's menu again" << Diagnostics();
}

// The desktop's text rendering (Xft/RGBA, Xft/Antialias, Xft/HintStyle, Xft/Hinting) reaches
// the menu's text: subpixel fringes in the panel's order, no anti-aliasing at all, or other
// hinting; grey anti-aliased text with slight hinting where it says nothing.
TEST_F(Look, TheDesktopsTextRenderingReachesTheMenusText) {
    struct Case {
        const char* name;
        SettingsBytes settings;
        int axis;  // the fringes' axis; -1: none
        int order; // +1: red after blue along it
        bool antialiased = true;
        bool sameAsUnsaid = false; // the pixels of "nothing said", else other ones
    };
    const Case cases[] = {
        {"nothing said", SettingsBytes(), -1, 0, true, true},
        {"hint style slight, as unsaid", SettingsBytes().String("Xft/HintStyle", "hintslight"), -1,
         0, true, true},
        {"rgb", SettingsBytes().String("Xft/RGBA", "rgb"), 0, +1},
        {"bgr", SettingsBytes().String("Xft/RGBA", "bgr"), 0, -1},
        {"vrgb", SettingsBytes().String("Xft/RGBA", "vrgb"), 1, +1},
        {"no anti-aliasing", SettingsBytes().Integer("Xft/Antialias", 0).String("Xft/RGBA", "rgb"),
         -1, 0, false},
        {"full hinting", SettingsBytes().String("Xft/HintStyle", "hintfull"), -1, 0},
        {"no hinting", SettingsBytes().Integer("Xft/Hinting", 0), -1, 0},
    };
    std::optional<Image> unsaid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->Publish(c.settings);
        auto menu = SeeMenu();
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->background, LightMenuBackground) << Diagnostics();
        const Image body = Cropped(menu->image, LightMenuBackground, 6);
        if (!unsaid) unsaid = body;
        EXPECT_EQ(body.pixels == unsaid->pixels, c.sameAsUnsaid) << Diagnostics();
        std::set<std::uint32_t> colours(body.pixels.begin(), body.pixels.end());
        ASSERT_GT(CountDark(body), 50u) << "no text" << Diagnostics();
        if (!c.antialiased) {
            // The ground, the ink, and the separator's line.
            EXPECT_LE(colours.size(), 3u) << Diagnostics();
            continue;
        }
        EXPECT_GT(colours.size(), 8u) << "not anti-aliased" << Diagnostics();
        if (c.axis < 0) {
            EXPECT_EQ(CountColoured(body), 0u) << Diagnostics();
            continue;
        }
        EXPECT_GT(CountColoured(body), 50u) << "no colour fringes" << Diagnostics();
        EXPECT_GT(RedAfterBlue(body, LightMenuBackground, c.axis) * c.order, 0.3) << Diagnostics();
        EXPECT_LT(std::abs(RedAfterBlue(body, LightMenuBackground, 1 - c.axis)), 0.15)
            << Diagnostics();
    }
    EXPECT_EQ(Session().Program().Stderr(), "");
}

TEST_F(Look, WithoutSettingsTheBoxIsTodaysLight) {
    manager_->Publish(SettingsBytes());
    auto box = SeeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(MostCommonColour(*box), LightBoxContent) << Diagnostics();
}

// Each of the definitions' eight lines of text shows (the ninth is empty), one band of ink
// each, and none reaches into the footer, where the OK button carries its label.
TEST_F(Look, EveryLineOfTheBoxShowsAboveItsButton) {
    manager_->Quit();
    auto box = SeeBox();
    ASSERT_TRUE(box);
    const BoxPicture seen = ReadBox(*box);
    EXPECT_EQ(seen.textBands.size(), 8u) << Diagnostics();
    EXPECT_EQ(seen.inkInFooter, 0) << Diagnostics();
    ASSERT_TRUE(seen.button) << Diagnostics();
    EXPECT_GT(seen.labelPixels, 10) << "no label on the button" << Diagnostics();
}

// Another client's bytes, broken off in the middle of the only setting: nothing of it is taken,
// and the program stays up without a word on stderr.
TEST_F(Look, DamagedSettingsChangeNothing) {
    auto bytes = SettingsBytes().String("Net/ThemeName", "Adwaita-dark").Bytes();
    bytes.resize(bytes.size() - 3);
    manager_->Publish(bytes);
    auto menu = SeeMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->background, LightMenuBackground) << Diagnostics();
    EXPECT_TRUE(Session().Program().Running());
    EXPECT_EQ(Session().Program().Stderr(), "");
}

// An installed theme is judged by its own colours, as GTK programs show it: MATE's BlackMATE is
// dark though its name does not say so, and a light theme stays today's light.
TEST_F(Look, AnInstalledThemeIsDarkOrLightByItsColours) {
    manager_->Publish(SettingsBytes().String("Net/ThemeName", "BlackMATE"));
    auto dark = SeeMenu();
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->background, DarkMenuBackground)
        << "BlackMATE (the package mate-themes) gave a light menu" << Diagnostics();

    manager_->Publish(SettingsBytes().String("Net/ThemeName", "TraditionalOk"));
    auto light = SeeMenu();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->background, LightMenuBackground) << Diagnostics();
    EXPECT_EQ(Session().Program().Stderr(), "");
}

// Where no settings manager runs (LXQt), GTK programs read GTK's own settings files: the
// program does too, and follows a change of them at the next menu.
class LookFromGtkFiles : public Look {
protected:
    void SetUp() override {
        Write("[Settings]\ngtk-font-name=DejaVu Sans 11\n"
              "gtk-application-prefer-dark-theme=true\n");
        Start({.windowManager = true},
              {"HOME=" + home_.Path().string(), "XDG_CONFIG_HOME=" + home_.Path().string(),
               "XDG_CONFIG_DIRS=" + home_.Path().string()});
        manager_ = std::make_unique<SettingsManager>(D());
        manager_->Quit();
    }
    void Write(const std::string& settings) {
        std::filesystem::create_directories(home_.Path() / "gtk-3.0");
        std::ofstream(home_.Path() / "gtk-3.0" / "settings.ini") << settings;
    }
    TempDir home_{"e2e-gtk-home"};
};

TEST_F(LookFromGtkFiles, TheirFontAndDarkReachTheMenuWithoutASettingsManager) {
    auto dark = SeeMenu();
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->background, DarkMenuBackground) << Diagnostics();

    Write("[Settings]\ngtk-theme-name=Adwaita\n");
    auto light = SeeMenu();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->background, LightMenuBackground) << Diagnostics();
    // DejaVu Sans at 11 pt against the IPA face at 9: every row of text is taller.
    EXPECT_GE(dark->area.height, light->area.height + 4 * 2)
        << dark->area << " against " << light->area << Diagnostics();

    // A settings manager that starts wins over the files.
    manager_ = std::make_unique<SettingsManager>(D());
    Write("[Settings]\ngtk-application-prefer-dark-theme=true\n");
    manager_->Publish(SettingsBytes().String("Net/ThemeName", "Adwaita"));
    auto managed = SeeMenu();
    ASSERT_TRUE(managed);
    EXPECT_EQ(managed->background, LightMenuBackground) << Diagnostics();
    EXPECT_EQ(Session().Program().Stderr(), "");
}

// ---------------------------------------------------------------------------------------------
// The appearance portal's colour scheme, on a session bus of the test's own

class LookWithPortal : public Look {
protected:
    void SetUp() override {
        portal_ = std::make_unique<FakeAppearancePortal>(Serves());
        StartWith({portal_->BusVariable()});
    }
    virtual bool Serves() const { return true; }
    std::optional<SeenMenu> AwaitMenu(std::uint32_t background, std::string_view what);
    std::unique_ptr<FakeAppearancePortal> portal_;
};

class LookOnABusWithoutAPortal : public LookWithPortal {
protected:
    bool Serves() const override { return false; }
};

// The program takes the portal's answers in its own time, between menus: menus are opened
// until one shows `background`.
std::optional<Look::SeenMenu> LookWithPortal::AwaitMenu(std::uint32_t background,
                                                        std::string_view what) {
    std::optional<SeenMenu> seen;
    if (!Await([&] { return (seen = SeeMenu()) && seen->background == background; }, what))
        return std::nullopt;
    return seen;
}

// Asked once, then followed through SettingChanged, as GNOME's and KDE's portals announce a
// change.
TEST_F(LookWithPortal, ItsPreferenceIsFollowedAtTheNextMenu) {
    portal_->SetColourScheme(1);
    ASSERT_TRUE(AwaitMenu(DarkMenuBackground, "a dark menu"));

    portal_->SetColourScheme(0);
    ASSERT_TRUE(AwaitMenu(LightMenuBackground, "a light menu again"));
    portal_->SetColourScheme(1);
    ASSERT_TRUE(AwaitMenu(DarkMenuBackground, "a dark menu again"));
    EXPECT_EQ(portal_->Questions(), 1) << "the changes come by signal; nothing asks again";
    EXPECT_EQ(Session().Program().Stderr(), "");
}

// The portal is what desktops keep today; a theme's name may lag behind it. Without a
// preference of its own, the theme decides.
TEST_F(LookWithPortal, ItsPreferenceWinsOverTheThemeAndWithoutOneTheThemeDecides) {
    manager_->Publish(SettingsBytes().String("Net/ThemeName", "Adwaita-dark"));
    portal_->SetColourScheme(2);
    ASSERT_TRUE(AwaitMenu(LightMenuBackground, "the portal's light menu"));

    portal_->SetColourScheme(0);
    ASSERT_TRUE(AwaitMenu(DarkMenuBackground, "the theme's dark menu"));
}

// A portal the bus starts at the first question answers after a while (GNOME's, KDE's): the
// menu does not wait for it, and its answer, whenever it comes, is followed.
class LookWithALatePortal : public LookWithPortal {
protected:
    void SetUp() override {
        portal_ = std::make_unique<FakeAppearancePortal>();
        portal_->HoldAnswers();
        portal_->SetColourScheme(1); // before the program is there to hear of it
        StartWith({portal_->BusVariable()});
    }
};

TEST_F(LookWithALatePortal, TheMenuOpensBeforeTheAnswerAndFollowsItWhenItComes) {
    ASSERT_TRUE(Await([&] { return portal_->Questions() == 1; }, "the program to ask the portal"));
    auto waiting = SeeMenu();
    ASSERT_TRUE(waiting) << "the menu waits for the portal";
    EXPECT_EQ(waiting->background, LightMenuBackground) << Diagnostics();

    portal_->ReleaseAnswers();
    ASSERT_TRUE(AwaitMenu(DarkMenuBackground, "the late answer's dark menu"));
    EXPECT_EQ(portal_->Questions(), 1);
}

// Each way to a bus that runs: by abstract name, and TCP, where the bus takes anyone
// (ANONYMOUS) since it cannot see who connects.
class LookWithPortalReachedBy : public LookWithPortal,
                                public ::testing::WithParamInterface<BusTransport> {
protected:
    void SetUp() override {
        portal_ = std::make_unique<FakeAppearancePortal>(true, GetParam());
        portal_->SetColourScheme(1); // before the program is there: its question finds it
        StartWith({portal_->BusVariable()});
    }
};

TEST_P(LookWithPortalReachedBy, ItsPreferenceIsFollowed) {
    ASSERT_TRUE(AwaitMenu(DarkMenuBackground, "a dark menu"));
    EXPECT_EQ(portal_->Questions(), 1);
    EXPECT_EQ(Session().Program().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(, LookWithPortalReachedBy,
                         ::testing::Values(BusTransport::UnixAbstract, BusTransport::Tcp),
                         [](const auto& transport) {
                             return transport.param == BusTransport::Tcp ? "Tcp" : "UnixAbstract";
                         });

// A session bus with no portal on it: today's look, at once, and no word on stderr.
TEST_F(LookOnABusWithoutAPortal, ChangesNothing) {
    auto menu = SeeMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->background, LightMenuBackground) << Diagnostics();
    auto again = SeeMenu();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->image.pixels, menu->image.pixels);
    EXPECT_EQ(Session().Program().Stderr(), "");
}

// A bus that never takes the connection (a connect would block), or takes it and never speaks:
// the menu opens at once, light, and opens again; the program answers the window manager.
class LookOnAHangingBus : public ::testing::TestWithParam<HangingBus::Kind> {};

TEST_P(LookOnAHangingBus, TheMenuOpensAndTheProgramStaysResponsive) {
    HangingBus bus(GetParam());
    ProgramSession session({.windowManager = true}, 0x2F4F6F, {bus.BusVariable()});
    Display* d = session.display();
    for (int menuNumber = 1; menuNumber <= 2; ++menuNumber) {
        const Window menu = session.OpenMenu(session.OnScreen(PictureFacts::Get().fish));
        ASSERT_NE(menu, None) << "no menu " << menuNumber << ": its stderr:\n"
                              << session.Program().Stderr();
        const Image shown = ScreenImage(d, *RootGeometry(d, menu));
        EXPECT_EQ(MostCommonColour(shown), LightMenuBackground);
        TapKey(d, XK_Escape);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindowViewable(d, menu); }, DefaultTimeout,
                              "the menu to close"));
    }
    EXPECT_TRUE(PingWindow(d, session.MainWindow())) << "the program stopped answering";
    EXPECT_EQ(session.Program().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(, LookOnAHangingBus,
                         ::testing::Values(HangingBus::Kind::UnixNeverAccepts,
                                           HangingBus::Kind::UnixAcceptsAndIsSilent,
                                           HangingBus::Kind::TcpNeverAccepts),
                         [](const auto& kind) {
                             switch (kind.param) {
                             case HangingBus::Kind::UnixNeverAccepts:
                                 return "UnixNeverAccepts";
                             case HangingBus::Kind::UnixAcceptsAndIsSilent:
                                 return "UnixAcceptsAndIsSilent";
                             default:
                                 return "TcpNeverAccepts";
                             }
                         });

// The processes that descend from this one, by their parents in /proc.
std::set<pid_t> Descendants() {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue; // ended meanwhile
        // pid (comm) state ppid: the command may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid_t(std::stoi(name))] = parent;
    }
    std::set<pid_t> descendants;
    for (const auto& [pid, parent] : parents)
        for (pid_t up = parent; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == getpid()) {
                descendants.insert(pid);
                break;
            }
    return descendants;
}

// libdbus's autolaunch: starts dbus-launch, a bus and the desktop's services on it, which all
// outlive the program. No address that would start a bus is used. What a daemon that forks
// away leaves behind comes back to this process as its subreaper, so it is counted too.
TEST(LookWithAutolaunch, StartsNoProcess) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ProgramSession session({.windowManager = true}, 0x2F4F6F,
                           {"DBUS_SESSION_BUS_ADDRESS=autolaunch:"});
    Display* d = session.display();
    const std::set<pid_t> before = Descendants(); // the server, the window manager, the program
    const Window menu = session.OpenMenu(session.OnScreen(PictureFacts::Get().fish));
    ASSERT_NE(menu, None) << "no menu: its stderr:\n" << session.Program().Stderr();
    TapKey(d, XK_Escape);
    ASSERT_TRUE(PingWindow(d, session.MainWindow())) << "the program stopped answering";
    EXPECT_EQ(Descendants(), before);
}

} // namespace
} // namespace e2e
