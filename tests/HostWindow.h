// SPDX-License-Identifier: MIT
// A top-level window of the test host's own, to hold a plug-in's editor as a host's window does.
#pragma once

#include <memory>
#include <string>

namespace testhost {

class HostWindow {
public:
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // What effEditOpen takes (the X11 window id or the HWND); null when no window could be made.
    void* handle() const;
    // Why no window could be made.
    const std::string& error() const;
    // Delivers what the window system has queued for this thread's windows, as a host's loop does.
    void pump();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace testhost
