// The application object: title, forms, the event loop and the orderly end.
#pragma once

#include "Component.h"
#include "Form.h"
#include "Platform.h"
#include "Property.h"

#include <exception>
#include <string>

namespace forms {

class TApplication : public TComponent {
    std::string GetTitle() const { return title_; }
    void SetTitle(std::string title);

public:
    TApplication() : TComponent(nullptr) {}
    ~TApplication() override { DestroyComponents(); }

    // Connects to the window system.
    void Initialize();
    // Names the program on the taskbar and in the task switcher, and captions its error boxes.
    Property<TApplication, std::string, &TApplication::GetTitle, &TApplication::SetTitle> Title{
        this};

    // Creates a form owned by the application from its window definition, `Define(Form&)`,
    // and stores it in `reference`. The first form created is the main form.
    template <class T> void CreateForm(T*& reference) {
        reference = Create<T>(this);
        Define(*reference);
        if (!mainForm_) mainForm_ = reference;
    }
    TForm* MainForm() const { return mainForm_; }

    // The face menus and boxes fall back to where the form's face and the desktop's lack the
    // script of the program's texts, and the package that has it, which the program names on
    // stderr where no installed face covers that script. Empty: none preferred, none named.
    std::string FallbackFontName;
    std::string FallbackFontPackage;

    // Shows the main form and dispatches events until Terminate is called.
    void Run();
    // Asks the event loop to end after the current event.
    void Terminate();
    bool Terminated() const { return terminated_; }
    const bool& TerminatedFlag() const { return terminated_; }

    // The default exception handler: an error box with the message, captioned with the title.
    // EAbort shows nothing.
    void HandleException(std::exception_ptr exception);

private:
    void ReportToStderr(const std::string& message) const;

    platform::Startup startup_{wsNormal};
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* const Application;

// The name of the executable, defined by each program on the components as its build names it
// (say, `const char forms::ExecutableName[] = "name";`). It begins the program's lines on stderr
// and names its windows to the window system.
extern const char ExecutableName[];
// The id of the program's desktop entry (the name of its .desktop file, without the ending),
// defined by each program likewise: a desktop that knows its windows by it (Wayland's app_id)
// shows the entry's icon and name for them.
extern const char DesktopEntryId[];

} // namespace forms
