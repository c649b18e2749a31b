// The application object against a recording window system: what it does with the start-up the
// window system reports, and where an exception that escapes a handler goes.
#include "RecordingPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace forms;

namespace {

class TPlainForm : public TForm {
public:
    using TForm::TForm;
};

TWindowState definedState = wsNormal;

void Define(TPlainForm& form) {
    form.ClientWidth = 10;
    form.ClientHeight = 10;
    form.WindowState = definedState;
}

struct StartupCase {
    const char* name;
    TWindowState defined;   // in the window definition
    TWindowState requested; // by whoever started the process
    TWindowState shown;
};

void PrintTo(const StartupCase& startup, std::ostream* out) {
    *out << startup.name;
}

class StartupWindowState : public ::testing::TestWithParam<StartupCase> {};

// A fresh application each time: the program's own ends once and for all.
TEST_P(StartupWindowState, RunShowsTheMainFormAsTheProcessWasAskedTo) {
    recording::Reset();
    recording::Current().startup = {GetParam().requested};
    definedState = GetParam().defined;
    auto application = std::make_unique<TApplication>();
    application->Initialize();
    TPlainForm* form = nullptr;
    application->CreateForm(form);
    application->Run();
    EXPECT_EQ(form->WindowState, GetParam().shown);
    EXPECT_EQ(recording::Current().windowsShownAs, std::vector{GetParam().shown});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupWindowState,
    ::testing::Values(StartupCase{"Normal", wsNormal, wsNormal, wsNormal},
                      StartupCase{"Maximized", wsNormal, wsMaximized, wsMaximized},
                      StartupCase{"Minimized", wsNormal, wsMinimized, wsMinimized},
                      // A plain start leaves the state the definition gives.
                      StartupCase{"NormalKeepsTheDefinedState", wsMaximized, wsNormal,
                                  wsMaximized}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct EscapingCase {
    const char* name;
    void (*raise)();
    std::vector<std::string> boxes; // the error boxes it leads to
};

void PrintTo(const EscapingCase& escaping, std::ostream* out) {
    *out << escaping.name;
}

class EscapingException : public ::testing::TestWithParam<EscapingCase> {};

// The window system hands what escapes a tick to the components' default handler and goes on.
TEST_P(EscapingException, ReachesTheDefaultHandlerAndTheOtherTimersStillTick) {
    recording::Reset();
    Application->Title = "タイトル";
    TTimer failing(nullptr);
    TTimer healthy(nullptr);
    int healthyTicks = 0;
    failing.OnTimer = [](TObject*) { GetParam().raise(); };
    healthy.OnTimer = [&](TObject*) { ++healthyTicks; };
    failing.Interval = 10; // starts it, ahead of the other
    healthy.Interval = 10;

    recording::Current().TickAll();
    EXPECT_EQ(healthyTicks, 1);
    std::vector<std::string> texts;
    for (const auto& box : recording::Current().messageBoxes) {
        texts.push_back(box.text);
        EXPECT_EQ(box.caption, "タイトル");
        EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
    }
    EXPECT_EQ(texts, GetParam().boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapingException,
    ::testing::Values(
        EscapingCase{"Exception", [] { throw Exception("壊れた"); }, {"壊れた"}},
        EscapingCase{"StandardException", [] { throw std::runtime_error("ran out"); }, {"ran out"}},
        EscapingCase{"Abort", [] { throw EAbort(); }, {}},
        EscapingCase{"Other", [] { throw 42; }, {"Unknown exception"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
