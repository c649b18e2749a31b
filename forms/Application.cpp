#include "Application.h"

#include "SystemCalls.h"

#include <cstdio>
#include <cstdlib>

namespace forms {
namespace {
TApplication TheApplication;
}

TApplication* const Application = &TheApplication;

void TApplication::Initialize() {
    platform::Initialize();
}

void TApplication::SetTitle(std::string title) {
    title_ = std::move(title);
    platform::SetApplicationTitle(title_);
}

void TApplication::Run() {
    if (mainForm_ && !terminated_) {
        if (StartupWindowState == wsMaximized)
            mainForm_->WindowState = wsMaximized;
        else if (StartupWindowState == wsMinimized)
            mainForm_->WindowState = wsMinimized;
        try {
            mainForm_->Show();
        } catch (const std::exception& e) {
            // Without its window the program has nothing to run for.
            std::fprintf(stderr, "%s: %s\n", title_.c_str(), e.what());
            std::exit(EXIT_FAILURE);
        }
    }
    platform::RunMessageLoop(terminated_);
}

void TApplication::Terminate() {
    terminated_ = true;
    platform::WakeMessageLoop();
}

void TApplication::HandleException(std::exception_ptr exception) {
    std::string message;
    try {
        std::rethrow_exception(exception);
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    try {
        MessageBox(nullptr, message, title_, MB_OK | MB_ICONERROR);
    } catch (...) {
        // The box itself failed: the message must still reach someone.
        std::fprintf(stderr, "%s: %s\n", title_.c_str(), message.c_str());
    }
}

} // namespace forms
