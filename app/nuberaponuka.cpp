// The program: set up the application, name it, create its window and run until the end.
#include "Main.h"
#include "MainTexts.h"

#include <string>

using namespace forms;

// The build names the executable; its windows and its lines on stderr go by that name.
const char forms::ExecutableName[] = NUBERAPONUKA_EXECUTABLE_NAME;

int main() {
    Application->Initialize();
    Application->Title = std::string(texts::Title);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
