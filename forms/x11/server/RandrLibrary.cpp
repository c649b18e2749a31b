// The functions of libXrandr the program calls, as forwarders to the library's own, which is
// loaded by dlopen at the first call: the start speaks the little of RandR it needs itself
// (Randr.h), so an X11 start maps neither libXrandr nor the libXrender it brings. What is left
// (the outputs' names, read once to tell an XWayland server; the panel's subpixel order, read at
// the first menu) goes through the library. A function called without a forwarder here fails to
// link.
#include "forms/Upcalls.h"

#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstdio>

#define FORMS_X11_RANDR_FUNCTIONS(F)                                                               \
    F(XRRQueryExtension)                                                                           \
    F(XRRQueryVersion)                                                                             \
    F(XRRGetOutputPrimary)                                                                         \
    F(XRRGetScreenResourcesCurrent)                                                                \
    F(XRRFreeScreenResources)                                                                      \
    F(XRRGetOutputInfo)                                                                            \
    F(XRRFreeOutputInfo)

namespace {

constexpr const char* RandrSoname = "libXrandr.so.2"; // the .deb depends on its package

struct RandrFunctions {
#define FORMS_X11_RANDR_SLOT(name) decltype(&::name) name = nullptr;
    FORMS_X11_RANDR_FUNCTIONS(FORMS_X11_RANDR_SLOT)
#undef FORMS_X11_RANDR_SLOT
};

// The library's functions; all null where it cannot be loaded, which XRRQueryExtension then
// answers as a server without RandR.
const RandrFunctions& Randr() {
    static const RandrFunctions functions = [] {
        RandrFunctions loaded;
        void* library = dlopen(RandrSoname, RTLD_NOW | RTLD_LOCAL); // never closed
        const char* missing = library ? nullptr : dlerror();
#define FORMS_X11_RANDR_RESOLVE(name)                                                              \
    if (library && !missing) {                                                                     \
        loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(library, #name));              \
        if (!loaded.name) missing = "it has no " #name;                                            \
    }
        FORMS_X11_RANDR_FUNCTIONS(FORMS_X11_RANDR_RESOLVE)
#undef FORMS_X11_RANDR_RESOLVE
        if (!missing) return loaded;
        std::fprintf(stderr, "%s: %s cannot be loaded (%s): the server's outputs go unread\n",
                     forms::upcalls::ExecutableName(), RandrSoname, missing);
        return RandrFunctions{};
    }();
    return functions;
}

} // namespace

// The forwarders, with the library's own names and the signatures its header declares.
extern "C" {

Bool XRRQueryExtension(Display* display, int* eventBase, int* errorBase) {
    return Randr().XRRQueryExtension && Randr().XRRQueryExtension(display, eventBase, errorBase);
}
Status XRRQueryVersion(Display* display, int* major, int* minor) {
    return Randr().XRRQueryVersion(display, major, minor);
}
RROutput XRRGetOutputPrimary(Display* display, Window window) {
    return Randr().XRRGetOutputPrimary(display, window);
}
XRRScreenResources* XRRGetScreenResourcesCurrent(Display* display, Window window) {
    return Randr().XRRGetScreenResourcesCurrent(display, window);
}
void XRRFreeScreenResources(XRRScreenResources* resources) {
    Randr().XRRFreeScreenResources(resources);
}
XRROutputInfo* XRRGetOutputInfo(Display* display, XRRScreenResources* resources, RROutput output) {
    return Randr().XRRGetOutputInfo(display, resources, output);
}
void XRRFreeOutputInfo(XRROutputInfo* output) {
    Randr().XRRFreeOutputInfo(output);
}

} // extern "C"
