// The functions of the X libraries the X11 realization calls, as forwarders to the libraries'
// own, which LoadXLibraries resolves (XLibraries.h). A function listed here but missing from the
// libraries' headers fails to compile; one called without a forwarder fails to link.
#include "XLibraries.h"

#include "forms/Upcalls.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdio>
#include <cstdlib>

// The list: every function that is called, by the library that defines it.
#define FORMS_X11_FUNCTIONS(F)                                                                     \
    F(X11, XChangeProperty)                                                                        \
    F(X11, XCheckIfEvent)                                                                          \
    F(X11, XCheckTypedWindowEvent)                                                                 \
    F(X11, XCreateColormap)                                                                        \
    F(X11, XCreateGC)                                                                              \
    F(X11, XCreatePixmap)                                                                          \
    F(X11, XCreateWindow)                                                                          \
    F(X11, XDestroyWindow)                                                                         \
    F(X11, XDrawString16)                                                                          \
    F(X11, XESetWireToEvent)                                                                       \
    F(X11, XFillRectangle)                                                                         \
    F(X11, XFlush)                                                                                 \
    F(X11, XFree)                                                                                  \
    F(X11, XFreeFont)                                                                              \
    F(X11, XFreeGC)                                                                                \
    F(X11, XFreePixmap)                                                                            \
    F(X11, XGetDefault)                                                                            \
    F(X11, XGetErrorText)                                                                          \
    F(X11, XGetImage)                                                                              \
    F(X11, XGetSelectionOwner)                                                                     \
    F(X11, XGetWindowAttributes)                                                                   \
    F(X11, XGetWindowProperty)                                                                     \
    F(X11, XGrabKeyboard)                                                                          \
    F(X11, XGrabPointer)                                                                           \
    F(X11, XInitImage)                                                                             \
    F(X11, XInternAtom)                                                                            \
    F(X11, XLoadQueryFont)                                                                         \
    F(X11, XLookupKeysym)                                                                          \
    F(X11, XLookupString)                                                                          \
    F(X11, XMapRaised)                                                                             \
    F(X11, XMapWindow)                                                                             \
    F(X11, XMatchVisualInfo)                                                                       \
    F(X11, XMoveWindow)                                                                            \
    F(X11, XNextEvent)                                                                             \
    F(X11, XOpenDisplay)                                                                           \
    F(X11, XPending)                                                                               \
    F(X11, XPutImage)                                                                              \
    F(X11, XQueryExtension)                                                                        \
    F(X11, XQueryPointer)                                                                          \
    F(X11, XQueryTree)                                                                             \
    F(X11, XResizeWindow)                                                                          \
    F(X11, XSelectInput)                                                                           \
    F(X11, XSendEvent)                                                                             \
    F(X11, XSetClassHint)                                                                          \
    F(X11, XSetErrorHandler)                                                                       \
    F(X11, XSetFont)                                                                               \
    F(X11, XSetForeground)                                                                         \
    F(X11, XSetIOErrorHandler)                                                                     \
    F(X11, XSetInputFocus)                                                                         \
    F(X11, XSetTransientForHint)                                                                   \
    F(X11, XSetWMHints)                                                                            \
    F(X11, XSetWMIconName)                                                                         \
    F(X11, XSetWMName)                                                                             \
    F(X11, XSetWMNormalHints)                                                                      \
    F(X11, XSetWindowBackgroundPixmap)                                                             \
    F(X11, XSync)                                                                                  \
    F(X11, XTranslateCoordinates)                                                                  \
    F(X11, XUngrabKeyboard)                                                                        \
    F(X11, XUngrabPointer)                                                                         \
    F(X11, XUnmapWindow)                                                                           \
    F(X11, XWarpPointer)                                                                           \
    F(X11, Xutf8TextListToTextProperty)                                                            \
    F(X11, _XSetLastRequestRead)                                                                   \
    F(X11Xcb, XGetXCBConnection)                                                                   \
    F(Xcb, xcb_change_property)                                                                    \
    F(Xcb, xcb_flush)                                                                              \
    F(Xcb, xcb_get_extension_data)                                                                 \
    F(Xcb, xcb_get_geometry)                                                                       \
    F(Xcb, xcb_get_geometry_reply)                                                                 \
    F(Xcb, xcb_get_selection_owner)                                                                \
    F(Xcb, xcb_get_selection_owner_reply)                                                          \
    F(Xcb, xcb_intern_atom)                                                                        \
    F(Xcb, xcb_intern_atom_reply)                                                                  \
    F(Xcb, xcb_prefetch_extension_data)                                                            \
    F(Xcb, xcb_send_request)                                                                       \
    F(Xcb, xcb_wait_for_reply)

namespace forms::x11 {
namespace {

// In the order they depend on each other: libX11 needs libxcb (libX11-xcb needs nothing: its one
// function reads the display's structure).
enum Library { Xcb, X11, X11Xcb, LibraryCount };

// Their sonames, which the .deb depends on the packages of.
constexpr const char* Sonames[LibraryCount] = {"libxcb.so.1", "libX11.so.6", "libX11-xcb.so.1"};

// Each library's own symbols are looked up first in the program's scope and then in the
// library's (RTLD_LOCAL: nothing loaded later binds to them by chance). RTLD_LAZY: libX11 has some
// 650 functions bound through its PLT, of which a start calls a fraction, as when it was linked;
// RTLD_NOW would look up the rest for nothing (3263 relocations against 2404 by the end of a
// start). The program's own calls go through the pointers below, resolved at once.
constexpr int OpenFlags = RTLD_LAZY | RTLD_LOCAL;

// One pointer for each entry of the list, under the function's own name and with the type its
// header declares; the library argument is not used here. F(X11, XFlush) becomes
// decltype(&::XFlush) XFlush = nullptr. The leading :: makes the type come from the global
// declaration and not from the member being declared. The null start value is what lets ResolveAll
// tell a missing function by testing its slot after the look-up.
struct Functions {
#define FORMS_X11_SLOT(library, name) decltype(&::name) name = nullptr;
    FORMS_X11_FUNCTIONS(FORMS_X11_SLOT)
#undef FORMS_X11_SLOT
};

// Filled by LoadXLibraries before the first call; the X11 realization calls nothing of the
// libraries before it starts (every call needs its connection).
Functions libraries;
// Set only once all the slots are filled, so true means that the forwarders can be called. It is a
// plain flag without a lock: the first LoadXLibraries has to return before another thread calls it
// or any forwarder.
bool loaded = false;

// Ends the process with a failure status, through exit, so handlers registered with atexit still
// run. Being noreturn, it lets LoadXLibraries go on after a failed check without a branch for null
// handles. The reason is either dlerror's text or a literal built by the check below.
[[noreturn]] void Fail(const char* soname, const char* why) {
    // With a libX11 that lacks XFlush, for example, the part after the program's name reads
    // "libX11.so.6 cannot be loaded (it has no XFlush): the X11 realization needs it".
    std::fprintf(stderr, "%s: %s cannot be loaded (%s): the X11 realization needs it\n",
                 upcalls::ExecutableName(), soname, why);
    std::exit(EXIT_FAILURE);
}

// Every function resolved through the handle that serves its library (a handle's look-up also
// searches what the library brings); false where one is missing.
bool ResolveAll(void* const (&handles)[LibraryCount]) {
// The library argument is an enumerator here and picks the handle: F(Xcb, xcb_flush) looks
// "xcb_flush" up in handles[0], F(X11, XFlush) looks "XFlush" up in handles[1]. dlsym returns
// void*, hence the cast to the slot's own type. The return leaves ResolveAll itself at the first
// gap, with the slots before it already filled; a caller must not use the table after false.
#define FORMS_X11_RESOLVE(library, name)                                                           \
    libraries.name = reinterpret_cast<decltype(libraries.name)>(dlsym(handles[library], #name));   \
    if (!libraries.name) return false;
    // Expands to a look-up and a test for each entry, in the list's order, so reaching the return
    // below means that no slot is null.
    FORMS_X11_FUNCTIONS(FORMS_X11_RESOLVE)
#undef FORMS_X11_RESOLVE
    return true;
}

// Where the quick way failed: each library opened on its own and its functions resolved before
// the next is opened, so that the broken one is named, not the next one, which fails to bind to
// it. Ends the program.
[[noreturn]] void FailNamingTheBrokenLibrary() {
    // Walks the enumeration from Xcb to X11Xcb, which is why its order matters: libxcb is opened
    // and checked before the libX11 that binds to it. The handles are not closed, so a library
    // that passed stays mapped while the next one is tried.
    for (int i = 0; i < LibraryCount; ++i) {
        void* handle = dlopen(Sonames[i], OpenFlags);
        // dlerror describes the latest failure and forgets it once read, so it is read right here,
        // before any other dl call.
        if (!handle) Fail(Sonames[i], dlerror());
// Each entry is compared with the library of this round, so only that library's functions are
// looked up in its handle. In round 0, F(Xcb, xcb_flush) is tried and F(X11, XFlush) is passed
// over. The reason is joined at compile time from two literals: "it has no " and "xcb_flush" make
// one string. Nothing is stored in the table here, since the program ends whatever the result.
#define FORMS_X11_CHECK(library, name)                                                             \
    if (library == i && !dlsym(handle, #name)) Fail(Sonames[i], "it has no " #name);
        FORMS_X11_FUNCTIONS(FORMS_X11_CHECK)
#undef FORMS_X11_CHECK
    }
    // Reached when each library opens and has its functions on its own, yet the quick way failed.
    // One such case is a libX11 whose handle does not lead to libxcb's functions: the loop finds
    // them through libxcb's own handle, ResolveAll does not. It also keeps the promise of noreturn
    // after a loop that found nothing.
    Fail(Sonames[X11Xcb], "its functions and libX11's cannot be resolved together");
}

} // namespace

// Opens the libraries, fills the table and marks it loaded; if a step fails, the program ends with
// a message instead. A caller therefore needs no result to test: after the return no slot is null,
// and the forwarders below call through them without a check. It must come before the first of
// those calls, XOpenDisplay included. Further calls return at once.
void LoadXLibraries() {
    if (loaded) return;
    // Two calls: libX11 brings libxcb; libX11-xcb stands alone. Every dlopen that has to look for
    // a library costs some 10 to 15 µs (BENCHMARKS.md), so the one that is brought along is not
    // asked for. Never closed: the connection needs them.
    void* const withXcb = dlopen(Sonames[X11], OpenFlags);
    // Not tried when libX11 failed to open, so a null here stands for either failure and the one
    // test below covers both. Which library it was is found out again, one by one, by
    // FailNamingTheBrokenLibrary.
    void* const xcbSide = withXcb ? dlopen(Sonames[X11Xcb], OpenFlags) : nullptr;
    if (!xcbSide) FailNamingTheBrokenLibrary();
    // Indexed by Library, so the order has to follow the enumeration: Xcb, X11, X11Xcb. The first
    // two are the same handle, because libxcb's functions are found through the libX11 that
    // depends on it.
    void* const handles[LibraryCount] = {withXcb, withXcb, xcbSide};
    // A table left half filled by a failure is never called through, as this branch does not
    // return.
    if (!ResolveAll(handles)) FailNamingTheBrokenLibrary();
    // Last, after both checks, so that the flag cannot stand for a table with gaps.
    loaded = true;
}

} // namespace forms::x11

using forms::x11::libraries;

namespace {
using Predicate = Bool (*)(Display*, XEvent*, XPointer);
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
} // namespace

// The forwarders, with the libraries' own names and the signatures their headers declare. Hidden:
// the program's dynamic symbol table names none of them, so no library binds its own calls to
// them.
#pragma GCC visibility push(hidden)
extern "C" {

// libX11
int XChangeProperty(Display* display, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int nelements) {
    // The pattern of all the forwarders: the call goes through the slot in the table, and the
    // qualification is essential, since the bare name would be this very function and recurse
    // without end. Before LoadXLibraries the slot is null and the call would crash. With format
    // 32, Xlib reads the data as an array of long: two elements are 16 bytes where long has 8,
    // unlike in xcb_change_property below.
    return libraries.XChangeProperty(display, w, property, type, format, mode, data, nelements);
}
// The predicate is a function of the program that libX11 calls back while it searches its queue,
// so it must not call Xlib functions itself. The alias spells the pointer type of the header's
// declaration.
Bool XCheckIfEvent(Display* display, XEvent* event_return, Predicate predicate, XPointer arg) {
    return libraries.XCheckIfEvent(display, event_return, predicate, arg);
}
// Does not wait: it returns False when no such event is there, and event_return is then not to be
// read.
Bool XCheckTypedWindowEvent(Display* display, Window w, int event_type, XEvent* event_return) {
    return libraries.XCheckTypedWindowEvent(display, w, event_type, event_return);
}
Colormap XCreateColormap(Display* display, Window w, Visual* visual, int alloc) {
    return libraries.XCreateColormap(display, w, visual, alloc);
}
GC XCreateGC(Display* display, Drawable d, unsigned long valuemask, XGCValues* values) {
    return libraries.XCreateGC(display, d, valuemask, values);
}
Pixmap XCreatePixmap(Display* display, Drawable d, unsigned int width, unsigned int height,
                     unsigned int depth) {
    return libraries.XCreatePixmap(display, d, width, height, depth);
}
// The parameter is c_class because class is a keyword in C++. Only the attributes named in
// valuemask are read, so the others may stay unset.
Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned int width,
                     unsigned int height, unsigned int border_width, int depth,
                     unsigned int c_class, Visual* visual, unsigned long valuemask,
                     XSetWindowAttributes* attributes) {
    return libraries.XCreateWindow(display, parent, x, y, width, height, border_width, depth,
                                   c_class, visual, valuemask, attributes);
}
int XDestroyWindow(Display* display, Window w) {
    return libraries.XDestroyWindow(display, w);
}
// The length counts XChar2b characters, not bytes: five characters take ten bytes of string.
int XDrawString16(Display* display, Drawable d, GC gc, int x, int y, const XChar2b* string,
                  int length) {
    return libraries.XDrawString16(display, d, gc, x, y, string, length);
}
// Installs the program's converter for one event type and returns the one it replaces. The alias
// is needed to write a function that returns a function pointer legibly, and it must be the same
// type as in Xlibint.h, or this definition clashes with the header's declaration.
WireToEvent XESetWireToEvent(Display* display, int event_number, WireToEvent proc) {
    return libraries.XESetWireToEvent(display, event_number, proc);
}
int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
    return libraries.XFillRectangle(display, d, gc, x, y, width, height);
}
int XFlush(Display* display) {
    return libraries.XFlush(display);
}
// Takes no display, as it frees client memory that Xlib handed out, such as the data from
// XGetWindowProperty or the children from XQueryTree.
int XFree(void* data) {
    return libraries.XFree(data);
}
int XFreeFont(Display* display, XFontStruct* font_struct) {
    return libraries.XFreeFont(display, font_struct);
}
int XFreeGC(Display* display, GC gc) {
    return libraries.XFreeGC(display, gc);
}
int XFreePixmap(Display* display, Pixmap pixmap) {
    return libraries.XFreePixmap(display, pixmap);
}
// The string belongs to Xlib's resource database and must not be freed; it is null where the
// option is not set.
char* XGetDefault(Display* display, const char* program, const char* option) {
    return libraries.XGetDefault(display, program, option);
}
int XGetErrorText(Display* display, int code, char* buffer_return, int length) {
    return libraries.XGetErrorText(display, code, buffer_return, length);
}
// The image comes with its own function pointers, through which the header's macros XGetPixel and
// XDestroyImage work. Those macros call nothing by name, so they need no entry in the list.
XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width,
                  unsigned int height, unsigned long plane_mask, int format) {
    return libraries.XGetImage(display, d, x, y, width, height, plane_mask, format);
}
Window XGetSelectionOwner(Display* display, Atom selection) {
    return libraries.XGetSelectionOwner(display, selection);
}
Status XGetWindowAttributes(Display* display, Window w,
                            XWindowAttributes* window_attributes_return) {
    return libraries.XGetWindowAttributes(display, w, window_attributes_return);
}
// The parameter is delete_property because delete is a keyword in C++. Offset and length count
// 32-bit units whatever the format, so a long_length of 4 asks for at most 16 bytes of the
// property. Format 32 data comes back as an array of long, which takes 32 bytes for those 4 units
// where long has 8. The caller releases prop_return with XFree.
int XGetWindowProperty(Display* display, Window w, Atom property, long long_offset,
                       long long_length, Bool delete_property, Atom req_type,
                       Atom* actual_type_return, int* actual_format_return,
                       unsigned long* nitems_return, unsigned long* bytes_after_return,
                       unsigned char** prop_return) {
    return libraries.XGetWindowProperty(
        display, w, property, long_offset, long_length, delete_property, req_type,
        actual_type_return, actual_format_return, nitems_return, bytes_after_return, prop_return);
}
int XGrabKeyboard(Display* display, Window grab_window, Bool owner_events, int pointer_mode,
                  int keyboard_mode, Time time) {
    return libraries.XGrabKeyboard(display, grab_window, owner_events, pointer_mode, keyboard_mode,
                                   time);
}
int XGrabPointer(Display* display, Window grab_window, Bool owner_events, unsigned int event_mask,
                 int pointer_mode, int keyboard_mode, Window confine_to, Cursor cursor, Time time) {
    return libraries.XGrabPointer(display, grab_window, owner_events, event_mask, pointer_mode,
                                  keyboard_mode, confine_to, cursor, time);
}
// Fills in the function pointers of an image the caller has laid out itself, which the header's
// pixel macros then use. It returns zero where the image's fields do not fit together.
Status XInitImage(XImage* image) {
    return libraries.XInitImage(image);
}
Atom XInternAtom(Display* display, const char* atom_name, Bool only_if_exists) {
    return libraries.XInternAtom(display, atom_name, only_if_exists);
}
// Null where the server has no font of that name; otherwise the structure goes back through
// XFreeFont, not XFree.
XFontStruct* XLoadQueryFont(Display* display, const char* name) {
    return libraries.XLoadQueryFont(display, name);
}
KeySym XLookupKeysym(XKeyEvent* key_event, int index) {
    return libraries.XLookupKeysym(key_event, index);
}
// The result is the number of bytes written to the buffer, which gets no terminating zero; a
// caller has to use the count.
int XLookupString(XKeyEvent* event_struct, char* buffer_return, int bytes_buffer,
                  KeySym* keysym_return, XComposeStatus* status_in_out) {
    return libraries.XLookupString(event_struct, buffer_return, bytes_buffer, keysym_return,
                                   status_in_out);
}
int XMapRaised(Display* display, Window w) {
    return libraries.XMapRaised(display, w);
}
int XMapWindow(Display* display, Window w) {
    return libraries.XMapWindow(display, w);
}
Status XMatchVisualInfo(Display* display, int screen, int depth, int c_class,
                        XVisualInfo* vinfo_return) {
    return libraries.XMatchVisualInfo(display, screen, depth, c_class, vinfo_return);
}
int XMoveWindow(Display* display, Window w, int x, int y) {
    return libraries.XMoveWindow(display, w, x, y);
}
// Blocks while the queue is empty. A loop that must not wait asks XPending first.
int XNextEvent(Display* display, XEvent* event_return) {
    return libraries.XNextEvent(display, event_return);
}
// The first libX11 call that yields a Display, on which most of the forwarders here depend. It
// returns null where no connection can be made; a null name takes the display from the
// environment.
Display* XOpenDisplay(const char* display_name) {
    return libraries.XOpenDisplay(display_name);
}
int XPending(Display* display) {
    return libraries.XPending(display);
}
int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height) {
    return libraries.XPutImage(display, d, gc, image, src_x, src_y, dest_x, dest_y, width, height);
}
Bool XQueryExtension(Display* display, const char* name, int* major_opcode_return,
                     int* first_event_return, int* first_error_return) {
    return libraries.XQueryExtension(display, name, major_opcode_return, first_event_return,
                                     first_error_return);
}
Bool XQueryPointer(Display* display, Window w, Window* root_return, Window* child_return,
                   int* root_x_return, int* root_y_return, int* win_x_return, int* win_y_return,
                   unsigned int* mask_return) {
    return libraries.XQueryPointer(display, w, root_return, child_return, root_x_return,
                                   root_y_return, win_x_return, win_y_return, mask_return);
}
// The list of children is allocated by Xlib and released by the caller with XFree; it is null
// where the window has none.
Status XQueryTree(Display* display, Window w, Window* root_return, Window* parent_return,
                  Window** children_return, unsigned int* nchildren_return) {
    return libraries.XQueryTree(display, w, root_return, parent_return, children_return,
                                nchildren_return);
}
int XResizeWindow(Display* display, Window w, unsigned int width, unsigned int height) {
    return libraries.XResizeWindow(display, w, width, height);
}
// Replaces this client's mask for the window and does not add to it, so a caller that wants one
// more event type passes the old ones again.
int XSelectInput(Display* display, Window w, long event_mask) {
    return libraries.XSelectInput(display, w, event_mask);
}
Status XSendEvent(Display* display, Window w, Bool propagate, long event_mask, XEvent* event_send) {
    return libraries.XSendEvent(display, w, propagate, event_mask, event_send);
}
int XSetClassHint(Display* display, Window w, XClassHint* class_hints) {
    return libraries.XSetClassHint(display, w, class_hints);
}
// The handler is one for the whole process, not for a display. The previous one is returned, so a
// caller can put it back after a stretch in which it expects errors.
XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    return libraries.XSetErrorHandler(handler);
}
int XSetFont(Display* display, GC gc, Font font) {
    return libraries.XSetFont(display, gc, font);
}
int XSetForeground(Display* display, GC gc, unsigned long foreground) {
    return libraries.XSetForeground(display, gc, foreground);
}
XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler) {
    return libraries.XSetIOErrorHandler(handler);
}
int XSetInputFocus(Display* display, Window focus, int revert_to, Time time) {
    return libraries.XSetInputFocus(display, focus, revert_to, time);
}
int XSetTransientForHint(Display* display, Window w, Window prop_window) {
    return libraries.XSetTransientForHint(display, w, prop_window);
}
int XSetWMHints(Display* display, Window w, XWMHints* wm_hints) {
    return libraries.XSetWMHints(display, w, wm_hints);
}
// This one and the next two return nothing in the header, hence the calls without a return. The
// text property stays the caller's, who still frees its value.
void XSetWMIconName(Display* display, Window w, XTextProperty* text_prop) {
    libraries.XSetWMIconName(display, w, text_prop);
}
void XSetWMName(Display* display, Window w, XTextProperty* text_prop) {
    libraries.XSetWMName(display, w, text_prop);
}
void XSetWMNormalHints(Display* display, Window w, XSizeHints* hints) {
    libraries.XSetWMNormalHints(display, w, hints);
}
int XSetWindowBackgroundPixmap(Display* display, Window w, Pixmap background_pixmap) {
    return libraries.XSetWindowBackgroundPixmap(display, w, background_pixmap);
}
// Waits until the server has handled the requests sent so far, so their errors have reached the
// error handler by the return. With discard set, the events in the queue are thrown away as well.
int XSync(Display* display, Bool discard) {
    return libraries.XSync(display, discard);
}
Bool XTranslateCoordinates(Display* display, Window src_w, Window dest_w, int src_x, int src_y,
                           int* dest_x_return, int* dest_y_return, Window* child_return) {
    return libraries.XTranslateCoordinates(display, src_w, dest_w, src_x, src_y, dest_x_return,
                                           dest_y_return, child_return);
}
int XUngrabKeyboard(Display* display, Time time) {
    return libraries.XUngrabKeyboard(display, time);
}
int XUngrabPointer(Display* display, Time time) {
    return libraries.XUngrabPointer(display, time);
}
int XUnmapWindow(Display* display, Window w) {
    return libraries.XUnmapWindow(display, w);
}
int XWarpPointer(Display* display, Window src_w, Window dest_w, int src_x, int src_y,
                 unsigned int src_width, unsigned int src_height, int dest_x, int dest_y) {
    return libraries.XWarpPointer(display, src_w, dest_w, src_x, src_y, src_width, src_height,
                                  dest_x, dest_y);
}
// A negative result is a failure, with no property to use; a positive one counts characters that
// could not be converted. The property's value is allocated by Xlib and goes back through XFree.
int Xutf8TextListToTextProperty(Display* display, char** list, int count, XICCEncodingStyle style,
                                XTextProperty* text_prop_return) {
    return libraries.Xutf8TextListToTextProperty(display, list, count, style, text_prop_return);
}
// An internal function of Xlib, declared in Xlibint.h. An event converter needs it because the
// wire carries only the low 16 bits of a sequence number, while an XEvent holds the full serial.
// If the last one read was 65530 and the wire says 5, the number has wrapped and the result is
// 65541.
unsigned long _XSetLastRequestRead(Display* dpy, xGenericReply* rep) {
    return libraries._XSetLastRequestRead(dpy, rep);
}

// libX11-xcb
xcb_connection_t* XGetXCBConnection(Display* dpy) {
    return libraries.XGetXCBConnection(dpy);
}

// libxcb
xcb_void_cookie_t xcb_change_property(xcb_connection_t* c, uint8_t mode, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type, uint8_t format,
                                      uint32_t data_len, const void* data) {
    return libraries.xcb_change_property(c, mode, window, property, type, format, data_len, data);
}
// Writes out what XCB has queued; requests still in Xlib's own buffer need XFlush.
int xcb_flush(xcb_connection_t* c) {
    return libraries.xcb_flush(c);
}
// The reply lies in XCB's cache and must not be freed. It waits for the server's answer if that is
// not there yet, and the cache is keyed by the address of ext, so the same object has to be passed
// each time.
const struct xcb_query_extension_reply_t* xcb_get_extension_data(xcb_connection_t* c,
                                                                 xcb_extension_t* ext) {
    return libraries.xcb_get_extension_data(c, ext);
}
// Only queues the question and returns a cookie. Several can be asked before the first answer is
// collected, which saves a round trip for each.
xcb_get_geometry_cookie_t xcb_get_geometry(xcb_connection_t* c, xcb_drawable_t drawable) {
    return libraries.xcb_get_geometry(c, drawable);
}
// Waits for the answer to its cookie. The reply is allocated with malloc and the caller frees it
// with free, not XFree; it is null on an error. The same holds for the two other typed replies
// below.
xcb_get_geometry_reply_t* xcb_get_geometry_reply(xcb_connection_t* c,
                                                 xcb_get_geometry_cookie_t cookie,
                                                 xcb_generic_error_t** e) {
    return libraries.xcb_get_geometry_reply(c, cookie, e);
}
xcb_get_selection_owner_cookie_t xcb_get_selection_owner(xcb_connection_t* c,
                                                         xcb_atom_t selection) {
    return libraries.xcb_get_selection_owner(c, selection);
}
xcb_get_selection_owner_reply_t*
xcb_get_selection_owner_reply(xcb_connection_t* c, xcb_get_selection_owner_cookie_t cookie,
                              xcb_generic_error_t** e) {
    return libraries.xcb_get_selection_owner_reply(c, cookie, e);
}
// The name is passed with its length and needs no terminating zero: "ATOM" goes with a name_len of
// 4.
xcb_intern_atom_cookie_t xcb_intern_atom(xcb_connection_t* c, uint8_t only_if_exists,
                                         uint16_t name_len, const char* name) {
    return libraries.xcb_intern_atom(c, only_if_exists, name_len, name);
}
xcb_intern_atom_reply_t* xcb_intern_atom_reply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie,
                                               xcb_generic_error_t** e) {
    return libraries.xcb_intern_atom_reply(c, cookie, e);
}
// Sends the question about the extension without waiting, so that a later xcb_get_extension_data
// with the same ext may find the answer already there.
void xcb_prefetch_extension_data(xcb_connection_t* c, xcb_extension_t* ext) {
    libraries.xcb_prefetch_extension_data(c, ext);
}
// The pointer has to go through unchanged, not as a copy of the request's own parts: XCB writes to
// the two entries before it. XShapeCombineRectangles therefore declares four, fills the last two
// and passes parts + 2 with a count of 2. The result is the request's sequence number.
unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                              const xcb_protocol_request_t* request) {
    return libraries.xcb_send_request(c, flags, vector, request);
}
// The untyped counterpart of the typed replies: it takes the bare sequence number that
// xcb_send_request returned. The caller frees the result, and also the error, where e is given and
// one is stored.
void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    return libraries.xcb_wait_for_reply(c, request, e);
}

} // extern "C"
#pragma GCC visibility pop
