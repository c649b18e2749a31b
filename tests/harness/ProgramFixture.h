// The fixture of the program's end-to-end tests: one server and one program per test, and
// waits that fail with what a person debugging it needs (a screenshot, the program's stderr).
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "Program.h"

#include <algorithm>
#include <sstream>

namespace e2e {

class ProgramTest : public ::testing::Test {
protected:
    void Start(XServerOptions options = {}, std::vector<std::string> environment = {}) {
        session_ = std::make_unique<ProgramSession>(options, 0x2F4F6F, std::move(environment));
    }

    ProgramSession& Session() { return *session_; }
    Display* D() const { return session_->display(); }
    static const PictureFacts& Picture() { return PictureFacts::Get(); }

    std::optional<Point> Position() const {
        auto geometry = session_->Geometry();
        return geometry ? std::optional<Point>(geometry->TopLeft()) : std::nullopt;
    }

    // A screenshot and the program's state, for a failure message.
    std::string Diagnostics() {
        std::ostringstream out;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        out << "\n  screenshot: " << FailureScreenshot(D(), name).string();
        out << "\n  program: " << DescribeExit(session_->Program().WaitForExit(0ms));
        std::string errors = session_->Program().Stderr();
        if (!errors.empty()) out << "\n  its stderr:\n" << errors;
        return out.str();
    }

    ::testing::AssertionResult Await(const std::function<bool()>& condition, std::string_view what,
                                     std::chrono::milliseconds timeout = DefaultTimeout) {
        if (WaitUntil(condition, timeout, what)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "gave up waiting for " << what << Diagnostics();
    }

    // Everything made so far has been handled by the program (and the window manager).
    ::testing::AssertionResult Settled() {
        if (session_->Barrier()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the program (or the window manager) stopped answering" << Diagnostics();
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

    // Asked of the server: its size changes with its monitors.
    Image WholeScreen() const {
        return ScreenImage(D(), *RootGeometry(D(), DefaultRootWindow(D())));
    }

    // Picks `entry` from the menu on the fish and waits until its box, captioned `caption`,
    // shows and has the keyboard, as a person would see it; None, with a failure, otherwise.
    Window OpenBox(KeySym entry, std::string_view caption) {
        if (!session_->PickFromMenu(entry)) {
            ADD_FAILURE() << "no menu to pick the entry from" << Diagnostics();
            return None;
        }
        Window box = None;
        ::testing::AssertionResult shown =
            Await([&] { return (box = session_->FindBox(caption)) != None; }, "the box to show");
        if (shown)
            shown =
                Await([&] { return TopLevelOf(D(), FocusedWindow(D())) == TopLevelOf(D(), box); },
                      "the box to have the keyboard focus");
        if (!shown) {
            ADD_FAILURE() << shown.message();
            return None;
        }
        return box;
    }

    // Popups that appeared since `before`.
    std::set<Window> NewPopups(const std::set<Window>& before) const {
        std::set<Window> added;
        for (Window w : session_->PopupWindows())
            if (!before.contains(w)) added.insert(w);
        return added;
    }

    std::unique_ptr<ProgramSession> session_;
};

// A table's row is printed by its name: gtest_discover_tests puts it into the test's name,
// which must stay the same from build to build.
template <typename Case>
requires requires(const Case& c) {
    std::string(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

inline std::string WmName(bool windowManager) {
    return windowManager ? "Openbox" : "NoWindowManager";
}

} // namespace e2e
