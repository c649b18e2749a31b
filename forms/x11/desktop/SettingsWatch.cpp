#include "SettingsWatch.h"

#include "AppearancePortal.h"
#include "GtkFiles.h"
#include "forms/x11/server/Connection.h"
#include "forms/x11/server/EventLoop.h"

#include <string>
#include <vector>

namespace forms::x11 {
namespace {

// The manager's window may be destroyed at any moment, and a request on it then fails: such
// failures are expected and kept off stderr while the settings are read.
class QuietErrors {
public:
    explicit QuietErrors(Display* display) : display_(display) {
        XSync(display_, False); // earlier requests' errors still go to the usual handler
        previous_ = XSetErrorHandler(Ignore);
    }
    ~QuietErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static int Ignore(Display*, XErrorEvent*) { return 0; }
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

class SettingsWatch final : public EventTarget {
public:
    SettingsWatch() {
        Connection& c = Connection::Get();
        std::string selectionName = "_XSETTINGS_S" + std::to_string(c.screen);
        char* names[] = {selectionName.data(), const_cast<char*>("_XSETTINGS_SETTINGS")};
        Atom atoms[2] = {None, None};
        XInternAtoms(c.display, names, 2, False, atoms); // one round trip for both
        selection_ = atoms[0];
        property_ = atoms[1];
    }

    const XSettings& Current() {
        Display* display = Connection::Get().display;
        const Window owner = XGetSelectionOwner(display, selection_);
        if (owner != owner_ || stale_) Read(owner);
        return settings_;
    }
    bool ManagerRuns() const { return owner_ != None; } // as of the last Current()

    void HandleEvent(XEvent& event) override {
        if ((event.type == PropertyNotify && event.xproperty.atom == property_) ||
            event.type == DestroyNotify)
            stale_ = true;
    }

private:
    void Read(Window owner) {
        Display* display = Connection::Get().display;
        if (owner != owner_) {
            if (owner_ != None) Unregister(owner_);
            owner_ = owner;
            if (owner_ != None) Register(owner_, this);
        }
        settings_ = {};
        stale_ = false;
        if (owner_ == None) return;
        QuietErrors quiet(display);
        // Watched before it is read, so that no change falls between the read and the watch.
        XSelectInput(display, owner_, PropertyChangeMask | StructureNotifyMask);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // A desktop's settings take a few kilobytes; 256 KiB is more than any has.
        if (XGetWindowProperty(display, owner_, property_, 0, 65536, False, property_, &type,
                               &format, &count, &after, &data) == Success &&
            type == property_ && format == 8 && data)
            settings_ = ParseXSettings({data, count});
        if (data) XFree(data);
    }

    Atom selection_ = None;
    Atom property_ = None;
    Window owner_ = None;
    bool stale_ = true;
    XSettings settings_;
};

SettingsWatch& Watch() {
    static auto* watch = new SettingsWatch; // registered with the event loop, which outlives all
    return *watch;
}

} // namespace

const XSettings& DesktopSettings() {
    return Watch().Current();
}

DesktopLook CurrentDesktopLook() {
    const XSettings& published = DesktopSettings();
    // Without a settings manager GTK programs read GTK's own settings files, read here afresh
    // for each menu and box (a few small files) so that a change is seen at the next one.
    DesktopLook look = LookOf(Watch().ManagerRuns() ? published : GtkSettingsFiles());
    // The portal's preference is the one desktops keep today; their XSETTINGS theme, where they
    // still write one, may lag behind it.
    if (const auto scheme = PortalColourScheme(); scheme && *scheme != ColourScheme::NoPreference)
        look.dark = *scheme == ColourScheme::PreferDark;
    return look;
}

} // namespace forms::x11
