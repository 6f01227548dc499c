// SPDX-License-Identifier: MIT
// A top-level window of the test host's own, to hold a plug-in's editor as a host's window does, and
// the editor in it as a user meets it: its window inside the host's, real clicks through the window
// system's input, and its pixels read back from the screen. One file per window system implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testhost {

// Where a window's top left lies on the screen, in pixels.
struct ScreenPlace {
    int left;
    int top;
};

// The editor's window inside the host's, as the window system shows it.
struct EmbeddedWindow {
    void* handle = nullptr;  // null unless the host's window holds exactly one window
    int x = 0;               // its top left in the host's window
    int y = 0;
    int width = 0;
    int height = 0;
    bool shown = false;  // mapped and viewable (X11), visible (Win32)
};

class HostWindow {
public:
    // On X11 the host places the window itself (override-redirect), wherever a window manager would
    // put it, so that a click lands where the test aims it.
    HostWindow(int width, int height, ScreenPlace place = {100, 80});
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // What a plug-in takes as its parent (the X11 window id or the HWND); null when no window could be made.
    void* handle() const;
    // Why no window could be made.
    const std::string& error() const;
    // Delivers what the window system has queued for this thread's windows, as a host's loop does.
    void pump();

    // The windows inside this one, bottom to top: the editor's, while it is open.
    std::vector<void*> children() const;
    EmbeddedWindow editor() const;
    // Presses and releases the left button `times` times at x, y of this window, where the editor
    // lies at the origin, through the window system's input.
    void click(int x, int y, int times = 1);
    // The editor's pixels as shown, 0x00RRGGBB, rows top to bottom; empty when they cannot be read.
    std::vector<std::uint32_t> pixels(int width, int height) const;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace testhost
