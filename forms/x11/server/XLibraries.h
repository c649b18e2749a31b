// The X libraries the X11 realization calls (libX11, libX11-xcb and libxcb), loaded by dlopen
// when the realization starts rather than needed at exec: a native Wayland start then maps none
// of them, nor what they bring (libXau, libXdmcp, libbsd, libmd). Every function of theirs the
// realization calls is a forwarder of ours (XLibraries.cpp), with the library's own name and the
// header's signature; one called without a forwarder there fails to link. The shape's two calls
// are spoken through XCB (Shape.cpp), so libXext is not loaded at all.
#pragma once

namespace forms::x11 {

// Loads the libraries and resolves their functions; where one cannot be had, says so in one line
// on stderr and exits non-zero. Called when the realization starts, before the connection is
// opened (forms/x11/Platform.cpp); again, it does nothing. The libraries stay loaded.
void LoadXLibraries();

} // namespace forms::x11
