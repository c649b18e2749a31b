// The program with its shake already on, as if its menu's shake entry had been picked: for the
// realizations that have no menu yet (native Wayland), whose moves the shake must still reach.
#include "Main.h"
#include "MainTexts.h"

#include <string>

using namespace forms;

const char forms::ExecutableName[] = "nuberaponuka";
const char forms::DesktopEntryId[] = NUBERAPONUKA_DESKTOP_ENTRY_ID;

int main() {
    Application->Initialize();
    Application->Title = std::string(texts::Title);
    Application->CreateForm(Form1);
    Form1->ksk1->Checked = true;
    Form1->ksk1Click(nullptr);
    Application->Run();
    return 0;
}
