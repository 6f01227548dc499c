// SPDX-License-Identifier: MIT
// The window side of a CLAP host for the GUI tests: a top-level window of the host's to embed the
// editor in, the host's message loop, real clicks from the window system's input and the pixels read
// back from the screen. One file per window system implements it.
#pragma once

#include <clap/ext/gui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace claphost {

class GuiDriver {
public:
    GuiDriver();
    ~GuiDriver();
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    // Null api when no window could be made; error() says why.
    clap_window_t window() const;
    const std::string& error() const;
    // Delivers what the window system has queued for this thread's windows, as a host's loop does.
    void pump();
    // The editor's window inside the host's: false when there is none, else its size.
    bool editor(int& width, int& height) const;
    // A press and release of the left button at x, y of the editor, through the window system's input.
    void click(int x, int y);
    // The editor's pixels as shown, 0x00RRGGBB, rows top to bottom; empty when they cannot be read.
    std::vector<std::uint32_t> pixels(int width, int height) const;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace claphost
