// SPDX-License-Identifier: MIT
// `gui`: the plug-in's editor in a top-level X11 window of this host's, idled every 20 ms, with the
// host's automation printed as it arrives; optionally clicked (XTest) and photographed as PNG. The
// plug-in runs in a supervised child process.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Commands.h"
#include "OutputFile.h"
#include "Plugin.h"
#include "Supervisor.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdleInterval = std::chrono::milliseconds(20);
constexpr auto kSettleTime = std::chrono::milliseconds(300);
constexpr auto kAfterClick = std::chrono::milliseconds(150);
constexpr auto kBetweenClicks = std::chrono::milliseconds(600);  // longer than a double click
constexpr int kFallbackWidthPixels = 300;
constexpr int kFallbackHeightPixels = 200;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Xlib's own handler prints several lines and ends the process. This one keeps the first error on
// the host's connection for the host to report in one line; errors on other connections (the
// plug-in's own) get a line each and do not end anything.
Display* hostDisplay = nullptr;
std::string firstHostError;

extern "C" int onXError(Display* display, XErrorEvent* event) {
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    if (display == hostDisplay) {
        if (firstHostError.empty())
            firstHostError = std::string(text) + " (request " + std::to_string(event->request_code) + ")";
    } else {
        std::fprintf(stderr, "vst2-host: X error on the plug-in's connection, ignored: %s (request %d)\n", text,
                     event->request_code);
    }
    return 0;
}

// One colour of an X pixel, as 0 to 255.
png_byte channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return static_cast<png_byte>(mask == 0 ? 0u : ((pixel >> shift) & mask) * 255 / mask);
}

void writePng(int descriptor, const std::string& name, XImage* image, int width, int height) {
    std::FILE* file = fdopen(dup(descriptor), "wb");
    if (file == nullptr) throw HostError("cannot write " + name);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw HostError("cannot write " + name);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[static_cast<std::size_t>(x) * 3] = channel(pixel, image->red_mask);
            row[static_cast<std::size_t>(x) * 3 + 1] = channel(pixel, image->green_mask);
            row[static_cast<std::size_t>(x) * 3 + 2] = channel(pixel, image->blue_mask);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) throw HostError("cannot write " + name);
}

// The host's connection, whose X errors end up in one line of the host's.
std::unique_ptr<Display, DisplayCloser> openDisplay() {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (display == nullptr) throw HostError("no X display (is DISPLAY set?)", kExitNoDisplay);
    hostDisplay = display.get();
    XSetErrorHandler(onXError);
    return display;
}

// Checks that the plug-in has an editor, applies the settings and prints each automation it sends
// into `automation`.
void preparePlugin(Plugin& plugin, const GuiOptions& o, std::FILE* automation) {
    if ((plugin.effect()->flags & vst2::effFlagsHasEditor) == 0) throw HostError("the plug-in has no editor");
    for (const Setting& s : o.settings) plugin.applySetting(s);
    plugin.onAutomate = [automation](std::int32_t index, float value) {
        std::fprintf(automation, "automate %d %g\n", index, static_cast<double>(value));
        std::fflush(automation);
    };
}

vst2::ERect* editorRect(const Plugin& plugin) {
    vst2::ERect* rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    return rect;
}

// A top-level window of the host's with the plug-in's editor in it, idled and clicked; closes the
// editor and the window however the scope ends.
class EditorWindow {
public:
    // Makes and shows the window, as large as the plug-in says its editor is before it opens.
    EditorWindow(const Plugin& plugin, Display* display) : plugin_(plugin), display_(display) {
        const vst2::ERect* rect = editorRect(plugin);
        width_ = rect != nullptr && rect->right > rect->left ? rect->right - rect->left : kFallbackWidthPixels;
        height_ = rect != nullptr && rect->bottom > rect->top ? rect->bottom - rect->top : kFallbackHeightPixels;
        Display* d = display_;
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width_),
                                      static_cast<unsigned>(height_), 0, 0, BlackPixel(d, DefaultScreen(d)));
        const std::string title = plugin.text(vst2::effGetEffectName);
        XStoreName(d, window_, title.empty() ? "vst2-host" : title.c_str());
        deleteWindow_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, window_, &deleteWindow_, 1);
        XSelectInput(d, window_, StructureNotifyMask);
        XMapRaised(d, window_);
        XSync(d, False);
    }
    ~EditorWindow() {
        if (editorOpen_) plugin_.dispatch(vst2::effEditClose);
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // Opens the editor in the window, which takes the editor's size: it is known for certain once
    // the editor exists.
    void openEditor() {
        void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
        if (plugin_.dispatch(vst2::effEditOpen, 0, 0, parent) == 0)
            throw HostError("the plug-in's editor did not open");
        editorOpen_ = true;
        const vst2::ERect* rect = editorRect(plugin_);
        if (rect != nullptr && rect->right > rect->left && rect->bottom > rect->top) {
            width_ = rect->right - rect->left;
            height_ = rect->bottom - rect->top;
            XResizeWindow(display_, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        }
        XSync(display_, False);
    }

    // Handles the window's events and idles the editor every kIdleInterval for `span`, or until
    // the window is closed.
    void idleFor(Clock::duration span) {
        const auto end = Clock::now() + span;
        do {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_)
                    closed_ = true;
            }
            plugin_.dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(kIdleInterval);
        } while (!closed_ && Clock::now() < end);
    }

    // A press and release of the first button at x, y of the window, as the X server's own input.
    void click(int x, int y) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, -1, rootX, rootY, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }

    bool closed() const { return closed_; }
    Display* display() const { return display_; }
    Window window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::string size() const { return std::to_string(width_) + " x " + std::to_string(height_); }

private:
    const Plugin& plugin_;
    Display* display_;
    Window window_;
    int width_, height_;
    Atom deleteWindow_;
    bool editorOpen_ = false;
    bool closed_ = false;
};

// Refuses, before any click, what the open editor cannot do: a photograph of pixels off the screen,
// a click outside it.
void checkRequests(const GuiOptions& o, bool photographed, const EditorWindow& editor) {
    Display* d = editor.display();
    const int screenWidth = DisplayWidth(d, DefaultScreen(d));
    const int screenHeight = DisplayHeight(d, DefaultScreen(d));
    if (photographed && (editor.width() > screenWidth || editor.height() > screenHeight))
        throw HostError("cannot photograph the editor: it is " + editor.size() + ", larger than the screen (" +
                        std::to_string(screenWidth) + " x " + std::to_string(screenHeight) +
                        "), and X gives only the pixels on the screen");
    for (const auto& [x, y] : o.clicks)
        if (x >= editor.width() || y >= editor.height())
            throw HostError("--clicks " + std::to_string(x) + "," + std::to_string(y) + " is outside the editor (" +
                            editor.size() + ")");
}

// The window's pixels into the screenshot as PNG.
void photograph(const EditorWindow& editor, OutputFile& screenshot) {
    firstHostError.clear();
    XImage* image = XGetImage(editor.display(), editor.window(), 0, 0, static_cast<unsigned>(editor.width()),
                              static_cast<unsigned>(editor.height()), AllPlanes, ZPixmap);
    XSync(editor.display(), False);
    if (image == nullptr || !firstHostError.empty()) {
        if (image != nullptr) XDestroyImage(image);
        throw HostError("cannot read the window's pixels" +
                        (firstHostError.empty() ? std::string() : ": X answered " + firstHostError));
    }
    struct ImageFree {
        XImage* image;
        ~ImageFree() { XDestroyImage(image); }
    } freeImage{image};
    writePng(screenshot.open(), screenshot.name(), image, editor.width(), editor.height());
}

// The work: runs in the supervised child. Without a screenshot, runs until the window is closed.
int showEditor(const GuiOptions& o, OutputFile* screenshot) {
    const auto display = openDisplay();
    Plugin plugin(o.plugin);
    // A screenshot on standard output has it to itself: the automation lines go beside it.
    const bool screenshotTakesOutput = screenshot != nullptr && screenshot->isStandardOutput();
    preparePlugin(plugin, o, screenshotTakesOutput ? stderr : standardOutput());
    EditorWindow editor(plugin, display.get());
    editor.openEditor();
    checkRequests(o, screenshot != nullptr, editor);

    editor.idleFor(kSettleTime);
    for (std::size_t i = 0; i < o.clicks.size() && !editor.closed(); ++i) {
        if (i > 0) editor.idleFor(kBetweenClicks);
        editor.click(o.clicks[i].first, o.clicks[i].second);
        editor.idleFor(kAfterClick);
    }
    if (screenshot == nullptr) {
        while (!editor.closed()) editor.idleFor(std::chrono::seconds(1));
        return 0;
    }
    editor.idleFor(kSettleTime);
    photograph(editor, *screenshot);
    setReport("wrote " + screenshot->name() + " (" + editor.size() + ")");
    return 0;
}

}  // namespace

int runGui(const GuiOptions& o) {
    std::optional<OutputFile> screenshot;
    if (!o.screenshot.empty()) screenshot.emplace(o.screenshot, std::vector<ProtectedFile>{{"plug-in", o.plugin}});
    const WorkResult result = supervise(o.plugin, [&] { return showEditor(o, screenshot ? &*screenshot : nullptr); });
    if (result.exitCode != 0) return result.exitCode;
    if (!screenshot) return 0;
    screenshot->commit();
    std::fprintf(screenshot->isStandardOutput() ? stderr : stdout, "%s\n", result.report.c_str());
    return 0;
}

}  // namespace host
