// Our program on a server of its own, as the end-to-end tests and the screenshot tool see it:
// its window, its picture and the places in it to point at, its menu and its boxes.
#pragma once

#include "Harness.h"

#include <set>

namespace e2e {

inline constexpr std::string_view ProgramTitle = "ヌベラーポヌカ";
inline constexpr int WindowWidth = 198;
inline constexpr int WindowHeight = 203;
inline constexpr std::string_view DefinitionsCaption = "kwsk";
inline constexpr std::string_view ApologyCaption = "ちょｗｗｗｗｗｗｗｗｗｗ";

// The picture the program shows, read from the source tree at run time, and the places in it
// that tests point at. Derived, never written down: the art changes.
struct PictureFacts {
    forms::TBitmap picture;
    Mask visible; // not the key colour
    Point fish;   // deep inside the fish (to the bird's right), else deep inside a figure
    Point figure; // the deepest visible pixel anywhere
    Point key;    // a see-through pixel far from any figure
    // Visible both at rest and where the shake puts it: the picture pixel under a fixed
    // screen point stays visible while the window shakes.
    std::optional<Point> shakeProof;

    static const PictureFacts& Get();
};

class ProgramSession {
public:
    // Starts a server (with a window manager if asked), paints its root `background`, starts
    // the program (without the tester's session bus, with `environment` applied, as Process
    // takes it) and waits until its window is viewable. Throws HarnessError on failure.
    explicit ProgramSession(XServerOptions options, std::uint32_t background = 0x2F4F6F,
                            std::vector<std::string> environment = {});
    // The same on a server the test has made ready itself (say, with a desktop of its own).
    explicit ProgramSession(std::unique_ptr<XServer> server, std::uint32_t background = 0x2F4F6F,
                            std::vector<std::string> environment = {});
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    XServer& Server() { return *server_; }
    Display* display() const { return server_->display(); }
    Process& Program() { return *program_; }
    Window MainWindow() const { return window_; }
    std::uint32_t Background() const { return background_; }

    // The main window's place on the screen now (nullopt when it is gone).
    std::optional<Rect> Geometry() const;
    // Where a pixel of the picture is on the screen now.
    Point OnScreen(Point picturePixel) const;

    // Waits until the program (and the window manager, if one runs) has handled every input
    // event made so far: the point after which "nothing happened" can be checked.
    bool Barrier();

    // The override-redirect windows on the screen now.
    std::set<Window> PopupWindows() const;
    // A right click at `screen`, then waits for a new popup and until the program has handled
    // what came before; None when no popup came.
    Window OpenMenu(Point screen);
    // A viewable window captioned `caption`, or None.
    Window FindBox(std::string_view caption) const;
    // Opens the menu with a right click at `at` (else on the fish) and picks the entry by its
    // access key; returns whether the menu came and went again.
    bool PickFromMenu(KeySym accessKey, std::optional<Point> at = std::nullopt);

    // A drag as a person makes it: press, wait until it is seen, move in `steps`, release, and
    // wait until the release is seen too. A person's next move comes long after the release; a
    // test's would otherwise reach the window manager with it, and openbox folds every motion it
    // has queued into the one it handles, jumping over a release between them: the window would
    // take the place of a motion made after the drag.
    void Drag(Point from, Point to, int steps = 4, unsigned button = Button1);

private:
    std::uint32_t background_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<Process> program_;
    Window window_ = None;
};

} // namespace e2e
