#include "Application.h"

#include "Messages.h"
#include "Upcalls.h"

#include <cstdio>
#include <cstdlib>

namespace forms {
namespace {
TApplication TheApplication;
}

TApplication* const Application = &TheApplication;

// "name: message" on stderr, like every other line the library writes there, for what cannot
// be shown in a box. (fputs, since a printf would bring a whole formatter into the Windows
// executable for two lines.)
void TApplication::ReportToStderr(const std::string& message) const {
    std::fputs((std::string(ExecutableName) + ": " + message + "\n").c_str(), stderr);
}

void TApplication::Initialize() {
    startup_ = platform::Initialize();
}

void TApplication::SetTitle(std::string title) {
    title_ = std::move(title);
    platform::SetApplicationTitle(title_);
}

void TApplication::Run() {
    if (mainForm_ && !terminated_) {
        if (startup_.windowState == wsMaximized)
            mainForm_->WindowState = wsMaximized;
        else if (startup_.windowState == wsMinimized)
            mainForm_->WindowState = wsMinimized;
        try {
            mainForm_->Show();
        } catch (const std::exception& e) {
            // Without its window the program has nothing to run for.
            ReportToStderr(e.what());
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
        ReportToStderr(message);
    }
}

} // namespace forms

namespace forms::upcalls {

const char* ExecutableName() {
    return forms::ExecutableName;
}

std::string ExecutableClass() {
    std::string name = forms::ExecutableName;
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    return name;
}

const char* DesktopEntryId() {
    return forms::DesktopEntryId;
}

std::string ApplicationTitle() {
    return Application->Title;
}
std::string FallbackFontName() {
    return Application->FallbackFontName;
}
std::string FallbackFontPackage() {
    return Application->FallbackFontPackage;
}
TForm* MainForm() {
    return Application->MainForm();
}

const bool& EndRequested() {
    return Application->TerminatedFlag();
}
void RequestEnd() {
    Application->Terminate();
}

void HandleException(std::exception_ptr exception) {
    Application->HandleException(std::move(exception));
}

} // namespace forms::upcalls
