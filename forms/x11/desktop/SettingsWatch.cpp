#include "SettingsWatch.h"

#include "forms/unix/desktop/AppearancePortal.h"
#include "forms/unix/desktop/GtkFiles.h"
#include "forms/x11/TextSettings.h"
#include "forms/x11/server/Connection.h"
#include "forms/x11/server/EventLoop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace forms::x11 {
namespace {

// The manager's window may be destroyed at any moment, and a request on it then fails: such
// failures are expected and kept off stderr while the settings are read. Only the scope's own
// requests are quiet (by their serial numbers), so no XSync is needed to keep earlier ones out;
// the scope must end with a request whose reply is waited for, which brings in every error of
// the requests before it.
class QuietErrors {
public:
    explicit QuietErrors(Display* display) {
        first_ = NextRequest(display);
        previous_ = XSetErrorHandler(Ignore);
    }
    ~QuietErrors() { XSetErrorHandler(previous_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static int Ignore(Display* display, XErrorEvent* error) {
        if (error->serial >= first_) return 0;
        return previous_ ? previous_(display, error) : 0;
    }
    static inline unsigned long first_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

class SettingsWatch final : public EventTarget {
public:
    SettingsWatch() {
        const Connection& c = Connection::Get();
        selection_ = c.settingsSelection;
        property_ = c.atoms._XSETTINGS_SETTINGS;
    }

    void Ask() {
        if (!asked_)
            asked_ =
                xcb_get_selection_owner(Connection::Get().xcb, xcb_atom_t(selection_)).sequence;
    }
    const XSettings& Current() {
        const Window owner = Owner();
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
    Window Owner() {
        const Connection& c = Connection::Get();
        if (!asked_) return XGetSelectionOwner(c.display, selection_);
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            c.xcb, xcb_get_selection_owner_cookie_t{std::exchange(asked_, 0)}, nullptr);
        const Window owner = reply ? reply->owner : None;
        std::free(reply);
        return owner;
    }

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
        const QuietErrors quiet(display); // ends with the property's reply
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
    unsigned asked_ = 0; // the owner's request until its answer is read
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

drawn::TextRendering DesktopTextRendering(const XSettings& published) {
    return TextRenderingOf(published, [](std::string_view name) -> std::optional<std::string_view> {
        const std::string resource(name);
        const char* value = XGetDefault(Connection::Get().display, "Xft", resource.c_str());
        if (!value) return std::nullopt;
        return value;
    });
}

void AskForDesktopSettings() {
    Watch().Ask();
}

DesktopLook CurrentDesktopLook() {
    const XSettings& published = DesktopSettings();
    // Without a settings manager GTK programs read GTK's own settings files, read here afresh
    // for each menu and box (a few small files) so that a change is seen at the next one.
    DesktopLook look = desktop::FollowedLook(Watch().ManagerRuns() ? LookSettingsOf(published)
                                                                   : desktop::GtkSettingsFiles());
    look.text = DesktopTextRendering(published);
    return look;
}

} // namespace forms::x11
