// SIGTERM as a request to end: a session's logout or `kill` then ends the program as its close
// command does, with 0, on either Unix realization.
#pragma once

#include "LoopHooks.h"

namespace forms::desktop {

// From now on SIGTERM asks the application to end: its handler writes to a pipe that `loop`
// watches beside the display server's connection. Where no pipe can be made, SIGTERM keeps
// ending the process itself.
void EndOnTerminate(const LoopHooks& loop);

} // namespace forms::desktop
