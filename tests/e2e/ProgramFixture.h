// The fixture of the program's end-to-end tests: one server and one program per test, and
// waits that fail with what a person debugging it needs (a screenshot, the program's stderr).
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "Program.h"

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
