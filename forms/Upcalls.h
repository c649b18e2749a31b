// The seam's other direction: what a realization (forms/x11, forms/wayland, forms/win32) may ask of
// the components. forms/Platform.h is what the components ask of it. The components define all of
// this (Application.cpp); a realization reaches the application object through nothing else.
#pragma once

#include <exception>
#include <string>

namespace forms {
class TForm;
}

namespace forms::upcalls {

// The executable's name, as the program's build gave it: it begins the program's lines on
// stderr ("name: ...") and names its windows to the window system.
const char* ExecutableName();
// The same with its first letter in capitals: the class the window system files the program's
// windows under.
std::string ExecutableClass();
// The id of the program's desktop entry, by which a desktop finds its icon and name.
const char* DesktopEntryId();

// The application's title: the program's name on the taskbar, in the task switcher and on its
// windows.
std::string ApplicationTitle();
// The face the program's texts fall back to where the faces asked for lack their script, and the
// package that has it (TApplication::FallbackFontName, FallbackFontPackage); empty where the
// program names none.
std::string FallbackFontName();
std::string FallbackFontPackage();
// The main form, or null before the first form is created.
TForm* MainForm();

// True once the program has been asked to end, and from then on. An event loop, nested ones
// too, ends when it is.
const bool& EndRequested();
// Asks the program to end, as the main form's close does.
void RequestEnd();

// Shows an exception that escaped a handler, as the application's default handler does.
void HandleException(std::exception_ptr exception);

} // namespace forms::upcalls
