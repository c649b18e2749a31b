// The program: set up the application, name it, create its window and run until the end.
#include "Main.h"
#include "MainTexts.h"

#include <string>

using namespace forms;

// The build names the executable; its windows and its lines on stderr go by that name, and the
// desktop entry it installs, by which a Wayland desktop shows the windows' icon.
const char forms::ExecutableName[] = NUBERAPONUKA_EXECUTABLE_NAME;
const char forms::DesktopEntryId[] = NUBERAPONUKA_DESKTOP_ENTRY_ID;

int main() {
    Application->Initialize();
    Application->Title = std::string(texts::Title);
    // The texts are Japanese, the form's face a Windows one: where it and the desktop's face lack
    // Japanese, menus and boxes take this face, and name its package where no face covers it.
    Application->FallbackFontName = "IPAPGothic";
    Application->FallbackFontPackage = "fonts-ipafont-gothic";
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
