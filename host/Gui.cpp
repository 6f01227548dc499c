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
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1u) == 0) {
            mask >>= 1;
            ++shift;
        }
        return mask == 0 ? 0u : static_cast<unsigned>(((pixel >> shift) & mask) * 255 / mask);
    };
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(channel(pixel, image->red_mask));
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(channel(pixel, image->green_mask));
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(channel(pixel, image->blue_mask));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) throw HostError("cannot write " + name);
}

// The host's window with the plug-in's editor in it; closes the editor and the window however the
// scope ends.
struct EditorWindow {
    const Plugin& plugin;
    Display* display;
    Window window;
    bool editorOpen = false;
    ~EditorWindow() {
        if (editorOpen) plugin.dispatch(vst2::effEditClose);
        XDestroyWindow(display, window);
        XSync(display, False);
    }
};

// The work: runs in the supervised child.
int showEditor(const GuiOptions& o, OutputFile* screenshot) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (display == nullptr) throw HostError("no X display (is DISPLAY set?)", kExitNoDisplay);
    Display* d = display.get();
    hostDisplay = d;
    XSetErrorHandler(onXError);

    Plugin plugin(o.plugin);
    if ((plugin.effect()->flags & vst2::effFlagsHasEditor) == 0) throw HostError("the plug-in has no editor");
    for (const Setting& s : o.settings) plugin.applySetting(s);
    plugin.onAutomate = [](std::int32_t index, float value) {
        std::fprintf(standardOutput(), "automate %d %g\n", index, static_cast<double>(value));
        std::fflush(standardOutput());
    };

    vst2::ERect* rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    int width = rect != nullptr && rect->right > rect->left ? rect->right - rect->left : kFallbackWidthPixels;
    int height = rect != nullptr && rect->bottom > rect->top ? rect->bottom - rect->top : kFallbackHeightPixels;
    EditorWindow editor{plugin, d,
                        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, BlackPixel(d, DefaultScreen(d)))};
    const Window window = editor.window;
    const std::string title = plugin.text(vst2::effGetEffectName);
    XStoreName(d, window, title.empty() ? "vst2-host" : title.c_str());
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, window, &deleteWindow, 1);
    XSelectInput(d, window, StructureNotifyMask);
    XMapRaised(d, window);
    XSync(d, False);

    if (plugin.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window))) == 0)
        throw HostError("the plug-in's editor did not open");
    editor.editorOpen = true;
    // The size is known for certain once the editor exists.
    rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (rect != nullptr && rect->right > rect->left && rect->bottom > rect->top) {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XSync(d, False);
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    const int screenWidth = DisplayWidth(d, DefaultScreen(d));
    const int screenHeight = DisplayHeight(d, DefaultScreen(d));
    if (screenshot != nullptr && (width > screenWidth || height > screenHeight))
        throw HostError("cannot photograph the editor: it is " + size + ", larger than the screen (" +
                        std::to_string(screenWidth) + " x " + std::to_string(screenHeight) +
                        "), and X gives only the pixels on the screen");
    for (const auto& [x, y] : o.clicks)
        if (x >= width || y >= height)
            throw HostError("--clicks " + std::to_string(x) + "," + std::to_string(y) + " is outside the editor (" +
                            size + ")");

    bool closed = false;
    auto idleFor = [&](Clock::duration span) {
        const auto end = Clock::now() + span;
        do {
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                    closed = true;
            }
            plugin.dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(kIdleInterval);
        } while (!closed && Clock::now() < end);
    };

    idleFor(kSettleTime);
    for (std::size_t i = 0; i < o.clicks.size() && !closed; ++i) {
        if (i > 0) idleFor(kBetweenClicks);
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), o.clicks[i].first, o.clicks[i].second, &rootX, &rootY,
                              &child);
        XTestFakeMotionEvent(d, -1, rootX, rootY, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        idleFor(kAfterClick);
    }

    if (screenshot == nullptr) {
        while (!closed) idleFor(std::chrono::seconds(1));
        return 0;
    }
    idleFor(kSettleTime);
    firstHostError.clear();
    XImage* image =
        XGetImage(d, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XSync(d, False);
    if (image == nullptr || !firstHostError.empty()) {
        if (image != nullptr) XDestroyImage(image);
        throw HostError("cannot read the window's pixels" +
                        (firstHostError.empty() ? std::string() : ": X answered " + firstHostError));
    }
    struct ImageFree {
        XImage* image;
        ~ImageFree() { XDestroyImage(image); }
    } freeImage{image};
    writePng(screenshot->open(), screenshot->name(), image, width, height);
    setReport("wrote " + screenshot->name() + " (" + size + ")");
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
