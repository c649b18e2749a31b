// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "WineSession.h"

#include "Executable.h"
#include "Program.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wine {
namespace {

// Runs a Wine tool to its end; returns its exit status, or throws when it does not end.
int RunToEnd(std::vector<std::string> argv, std::vector<std::string> environment,
             std::chrono::milliseconds timeout) {
    e2e::Process tool(argv, std::move(environment));
    auto status = tool.WaitForExit(timeout);
    if (!status)
        throw e2e::HarnessError(argv[0] + " did not end within " +
                                std::to_string(timeout.count() / 1000) + " s: " + tool.Stderr());
    return *status;
}

// What a Windows install in any locale has and a fresh Wine prefix lacks: system UI faces with
// the Japanese characters. Wine's menus ask for Tahoma and its boxes for "MS Shell Dlg" (which it
// takes to Tahoma), and without Tahoma installed they fall to a face without Japanese; both go
// to IPAPGothic (fonts-ipafont-gothic), which has the Latin characters too.
constexpr std::string_view JapaneseFace = "IPAPGothic";
constexpr std::string_view UiFaces[] = {"Tahoma", "MS Shell Dlg", "MS Shell Dlg 2"};

void SubstituteJapaneseFace(const std::filesystem::path& directory,
                            const std::vector<std::string>& environment) {
    const std::filesystem::path file = directory / "fonts.reg";
    {
        std::ofstream reg(file);
        reg << "REGEDIT4\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows "
               "NT\\CurrentVersion\\FontSubstitutes]\r\n";
        for (std::string_view face : UiFaces)
            reg << '"' << face << "\"=\"" << JapaneseFace << "\"\r\n";
        if (!reg.flush()) throw e2e::HarnessError("cannot write " + file.string());
    }
    // regedit reads the path as a Windows one: Z: is the Unix root.
    const int imported =
        RunToEnd({"wine", "regedit", "/S", "Z:" + file.string()}, environment, 60s);
    if (imported != 0)
        throw e2e::HarnessError("regedit /S ended with " + e2e::DescribeExit(imported));
}

} // namespace

std::string MissingWine() {
    for (std::string_view tool : {"wine", "wineboot", "wineserver"})
        if (!e2e::InPath(tool))
            return std::string(tool) + " is not installed (Debian: wine, wine32:i386 with the i386 "
                                       "architecture enabled)";
    return "";
}

WinePrefix& WinePrefix::Get() {
    // A prefix that failed once fails every test at once, instead of each trying again.
    static std::string failure;
    if (!failure.empty()) throw e2e::HarnessError(failure);
    try {
        static WinePrefix prefix;
        return prefix;
    } catch (const std::exception& e) {
        failure = std::string("the Wine prefix could not be made: ") + e.what();
        throw e2e::HarnessError(failure);
    }
}

WinePrefix::WinePrefix() {
    e2e::XServer server; // wineboot shows its progress window on some display
    std::vector<std::string> environment = Environment();
    environment.push_back(server.DisplayVariable());
    const int booted = RunToEnd({"wineboot", "-i"}, environment, 300s);
    if (booted != 0) throw e2e::HarnessError("wineboot -i ended with " + e2e::DescribeExit(booted));
    SubstituteJapaneseFace(directory_.Path(), environment);
    // wineboot leaves the prefix's services running; they end with the wineserver.
    EndAll();
}

WinePrefix::~WinePrefix() {
    try {
        EndAll();
    } catch (...) {
        // At exit: the temporary directory goes anyway.
    }
}

std::vector<std::string> WinePrefix::Environment() const {
    return {
        "WINEPREFIX=" + (directory_.Path() / "prefix").string(),
        "WINEARCH=win32",
        "WINEDEBUG=-all",
        // A locale that is not Japanese: every text must show by the prefix's fonts, as on a
        // Windows install in any language.
        "LANG=C",
        "LC_ALL=C",
        // No Mono and Gecko installers, and no menu entries in the user's desktop.
        "WINEDLLOVERRIDES=mscoree,mshtml=,winemenubuilder.exe=d",
    };
}

void WinePrefix::EndAll() const {
    RunToEnd({"wineserver", "-k"}, Environment(), WineTimeout);
    RunToEnd({"wineserver", "-w"}, Environment(), WineTimeout);
}

// Wine reads the density from the user's desktop settings; older versions from the current
// configuration's fonts key, so both are set.
void WinePrefix::SetDpi(int dpi) const {
    for (const char* key : {"HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"}) {
        const int status = RunToEnd({"wine", "reg", "add", key, "/v", "LogPixels", "/t",
                                     "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                                    Environment(), WineTimeout);
        if (status != 0)
            throw e2e::HarnessError(std::string("reg add ") + key + " LogPixels ended with " +
                                    e2e::DescribeExit(status));
    }
    EndAll(); // the next program starts a wineserver that has read the new value
}

PrefixDpi::~PrefixDpi() {
    try {
        WinePrefix::Get().SetDpi(96);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what(); // the next test would run at this density
    }
}

WineProgram::WineProgram(e2e::XServer& server, std::vector<std::string> launcher, bool expectForm)
    : server_(server) {
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), launcher.begin(), launcher.end());
    // A launcher (start.exe) reads the path as a Windows one: Z: is the Unix root.
    std::string path = std::filesystem::absolute(ExecutablePath()).string();
    if (!launcher.empty()) path = "Z:" + path;
    argv.push_back(path);
    process_ = server_.Start(argv, WinePrefix::Get().Environment());
    if (!expectForm) return;
    bool ended = false;
    e2e::WaitUntil(
        [&] {
            ended = !process_->Running();
            return ended || Form() != None;
        },
        StartTimeout, "the form's window under Wine");
    if (form_ == None)
        throw e2e::HarnessError("the program showed no window under Wine (" +
                                e2e::DescribeExit(process_->WaitForExit(0ms)) +
                                "); its stderr: " + process_->Stderr());
}

WineProgram::~WineProgram() {
    process_.reset();
    try {
        WinePrefix::Get().EndAll();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what(); // Wine processes left over would spoil the next test
    }
}

// By caption alone: the server is the test's own, and a launcher's process id is not the
// program's.
// Both windows carry the title: the application window is the one pixel of the two.
Window WineProgram::FindOwn(std::string_view caption, bool viewable,
                            std::optional<bool> onePixel) const {
    for (Window w : e2e::FindWindowsByName(display(), caption)) {
        if (viewable && !e2e::IsWindowViewable(display(), w)) continue;
        if (onePixel) {
            const auto geometry = e2e::RootGeometry(display(), w);
            if (!geometry || (geometry->width == 1 && geometry->height == 1) != *onePixel) continue;
        }
        return w;
    }
    return None;
}

Window WineProgram::Form() {
    if (form_ == None || !e2e::IsWindowViewable(display(), form_))
        form_ = FindOwn(e2e::ProgramTitle, true, false);
    return form_;
}

Window WineProgram::ApplicationWindow(bool viewable) {
    if (application_ == None || !e2e::WindowExists(display(), application_) ||
        (viewable && !e2e::IsWindowViewable(display(), application_)))
        application_ = FindOwn(e2e::ProgramTitle, viewable, true);
    return application_;
}

std::optional<e2e::Rect> WineProgram::Geometry() {
    return e2e::RootGeometry(display(), form_);
}

e2e::Point WineProgram::OnScreen(e2e::Point picturePixel) {
    auto geometry = Geometry();
    if (!geometry) throw e2e::HarnessError("the form's window is gone");
    return geometry->TopLeft() + picturePixel;
}

bool WineProgram::Barrier() {
    if (!e2e::PingWindow(display(), form_, WineTimeout)) return false;
    return !server_.WindowManagerRunning() || e2e::SyncWithWindowManager(display(), WineTimeout);
}

std::set<Window> WineProgram::Popups() const {
    std::set<Window> popups;
    for (Window w : e2e::TopLevelWindows(display()))
        if (e2e::IsOverrideRedirect(display(), w) && e2e::IsWindowViewable(display(), w))
            popups.insert(w);
    return popups;
}

Window WineProgram::OpenMenu(e2e::Point screen) {
    const std::set<Window> before = Popups();
    e2e::Click(display(), screen, Button3);
    Window menu = None;
    e2e::WaitUntil(
        [&] {
            for (Window w : Popups())
                if (!before.contains(w)) menu = w;
            return menu != None;
        },
        WineTimeout, "a menu to open");
    return menu;
}

bool WineProgram::PickFromMenu(KeySym accessKey, std::optional<e2e::Point> at) {
    Window menu = OpenMenu(at.value_or(OnScreen(e2e::PictureFacts::Get().fish)));
    if (menu == None) return false;
    e2e::TapKey(display(), accessKey);
    return e2e::WaitUntil([&] { return !e2e::IsWindowViewable(display(), menu); }, WineTimeout,
                          "the menu to close after its access key");
}

Window WineProgram::FindViewable(std::string_view caption) const {
    for (Window w : e2e::FindWindowsByName(display(), caption))
        if (e2e::IsWindowViewable(display(), w)) return w;
    return None;
}

std::string WineProgram::Diagnostics(std::string_view name) {
    std::ostringstream out;
    out << "\n  screenshot: " << e2e::FailureScreenshot(display(), name).string();
    out << "\n  program: " << e2e::DescribeExit(process_->WaitForExit(0ms));
    if (std::string errors = process_->Stderr(); !errors.empty())
        out << "\n  its stderr:\n" << errors;
    return out.str();
}

} // namespace wine
