// SPDX-License-Identifier: MIT
// Editors driven from several threads at once: two instances on two user-interface threads, in a host
// that keeps an X error handler of its own, as multi-threaded Xlib hosts do (the editors never replace
// that handler, and it still runs once the library is unloaded); two editors opening at the same moment;
// and one editor idled from a timer thread while another thread opens and closes it.
// gtest first: Xlib's macros (None, Status...) would rename its declarations.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "EditorArtwork.h"
#include "HostHarness.h"
#include "HostWindow.h"

using namespace testhost;

namespace {

constexpr int kRounds = 150;
constexpr int kIdlesBeforeClick = 5;
constexpr auto kClickDeadline = std::chrono::seconds(3);
constexpr int kOpenTogetherRounds = 200;
constexpr int kOpenCloseRounds = 500;

std::atomic<int> hostErrorCount{0};
std::atomic<unsigned long> hostErrorResource{0};

int hostErrorHandler(Display*, XErrorEvent* error) {
    hostErrorResource = error->resourceid;
    ++hostErrorCount;
    return 0;
}

// A request of the host's own on a window that no longer exists: the host's handler must see its error.
::testing::AssertionResult hostHandlerRuns(Display* display) {
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    const int before = hostErrorCount;
    XMapWindow(display, gone);
    XSync(display, False);
    if (hostErrorCount == before + 1 && hostErrorResource == gone) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the host's handler saw " << hostErrorCount - before << " errors";
}

// Setting a handler answers the one it replaces.
bool hostHandlerInstalled() { return XSetErrorHandler(&hostErrorHandler) == &hostErrorHandler; }

// One user-interface thread of the host: its own connection, a top-level window at its own place on
// the screen, and an instance whose editor it opens, clicks and closes round after round.
class EditorThread {
public:
    EditorThread(const PluginLibrary& library, ScreenPlace place)
        : place_(place), window_(artwork::kPanelWidth, artwork::kPanelHeight, place) {
        if (window_.handle() != nullptr) host_.load(library);
    }
    ~EditorThread() { host_.close(); }
    EditorThread(const EditorThread&) = delete;
    EditorThread& operator=(const EditorThread&) = delete;

    bool ready() const { return window_.handle() != nullptr && host_.effect != nullptr; }

    // Open, idle, click the button, idle until the click arrives, close; clicks of all threads take
    // turns at the one pointer.
    void run(std::mutex& pointer) {
        for (int round = 0; round < kRounds; ++round) {
            if (!open()) {
                ++refusedOpens;
                continue;
            }
            for (int idle = 0; idle < kIdlesBeforeClick; ++idle) host_.dispatch(vst2::effEditIdle);
            const std::size_t clicksBefore = host_.callsOf(vst2::audioMasterAutomate).size();
            {
                std::lock_guard<std::mutex> turn(pointer);
                window_.click(artwork::kMonoButtonLeft + 19, artwork::kMonoButtonTop + 10);
            }
            const auto deadline = std::chrono::steady_clock::now() + kClickDeadline;
            while (host_.callsOf(vst2::audioMasterAutomate).size() == clicksBefore &&
                   std::chrono::steady_clock::now() < deadline)
                host_.dispatch(vst2::effEditIdle);
            host_.dispatch(vst2::effEditClose);
        }
    }

    // One open of the editor, a few idles, and its close; false when the open was refused.
    bool openIdleClose(int idles) {
        if (!open()) return false;
        for (int idle = 0; idle < idles; ++idle) host_.dispatch(vst2::effEditIdle);
        host_.dispatch(vst2::effEditClose);
        return true;
    }
    bool open() { return host_.dispatch(vst2::effEditOpen, 0, 0, window_.handle()) == 1; }
    void idle() { host_.dispatch(vst2::effEditIdle); }
    void close() { host_.dispatch(vst2::effEditClose); }
    int left() const { return place_.left; }
    int top() const { return place_.top; }

    // The value each click sent, in order.
    std::vector<float> automatedValues() const {
        std::vector<float> values;
        for (const HostCall& call : host_.callsOf(vst2::audioMasterAutomate)) values.push_back(call.opt);
        return values;
    }

    int refusedOpens = 0;

private:
    ScreenPlace place_;
    HostWindow window_;
    RecordingHost host_;
};

// For its life, every connection set-up finds the display's authorisation through HOME, with XAUTHORITY
// unset, as on machines where nothing sets it: libXau then builds the file's name in a static buffer.
class AuthorityThroughHome {
public:
    AuthorityThroughHome() {
        const char* authority = std::getenv("XAUTHORITY");
        if (authority == nullptr) return;  // found through HOME already
        saved_.emplace(Saved{authority, std::getenv("HOME") != nullptr ? std::getenv("HOME") : ""});
        home_ = std::filesystem::temp_directory_path() / ("tavrin-home-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        std::filesystem::copy_file(authority, home_ / ".Xauthority", std::filesystem::copy_options::overwrite_existing);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XAUTHORITY");
    }
    ~AuthorityThroughHome() {
        if (!saved_) return;
        setenv("XAUTHORITY", saved_->authority.c_str(), 1);
        setenv("HOME", saved_->home.c_str(), 1);
        std::filesystem::remove_all(home_);
    }
    AuthorityThroughHome(const AuthorityThroughHome&) = delete;
    AuthorityThroughHome& operator=(const AuthorityThroughHome&) = delete;

private:
    struct Saved {
        std::string authority;
        std::string home;
    };
    std::optional<Saved> saved_;
    std::filesystem::path home_;
};

// Lets threads through together, round after round.
class StartingLine {
public:
    explicit StartingLine(int threads) : threads_(threads) {}
    void wait() {
        const int round = round_.load();
        if (++arrived_ == threads_) {
            arrived_ = 0;
            ++round_;
        } else {
            while (round_.load() == round) std::this_thread::yield();
        }
    }

private:
    const int threads_;
    std::atomic<int> arrived_{0};
    std::atomic<int> round_{0};
};

TEST(X11EditorThreads, TwoEditorsOnTwoThreadsLeaveTheHostsErrorHandlerAlone) {
    ASSERT_NE(XInitThreads(), 0);  // the host calls Xlib on several threads
    XSetErrorHandler(&hostErrorHandler);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "run under tests/with-display.sh";
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));

    {
        PluginLibrary library(pluginPath());
        ASSERT_NE(library.entry(), nullptr) << library.error();
        EditorThread first(library, {100, 80});
        EditorThread second(library, {400, 80});
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(second.ready());

        std::mutex pointer;
        std::atomic<int> waiting{2};
        auto start = [&](EditorThread& editor) {
            return std::thread([&] {
                --waiting;
                while (waiting > 0) std::this_thread::yield();
                editor.run(pointer);
            });
        };
        std::thread one = start(first);
        std::thread two = start(second);
        one.join();
        two.join();

        for (EditorThread* editor : {&first, &second}) {
            EXPECT_EQ(editor->refusedOpens, 0);
            const std::vector<float> values = editor->automatedValues();
            ASSERT_EQ(values.size(), static_cast<std::size_t>(kRounds)) << "one automation for each click";
            for (int round = 0; round < kRounds; ++round)
                EXPECT_EQ(values[round], round % 2 == 0 ? 0.0f : 1.0f) << "each click toggles; round " << round;
        }
        EXPECT_EQ(hostErrorCount, 0) << "no error of the editors reached the host";
        EXPECT_TRUE(hostHandlerRuns(display)) << "with the library loaded";
    }

    EXPECT_EQ(dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is unloaded";
    EXPECT_TRUE(hostHandlerRuns(display)) << "after the library is unloaded";
    EXPECT_TRUE(hostHandlerInstalled());
    XCloseDisplay(display);
}

// Both editors set up their connections at the same moment, round after round. Under ThreadSanitizer
// a race inside the set-up is reported and fails the run.
TEST(X11EditorThreads, TwoEditorsOpeningAtOnceSetUpTheirConnectionsInTurn) {
    PluginLibrary library(pluginPath());
    ASSERT_NE(library.entry(), nullptr) << library.error();
    const AuthorityThroughHome authority;
    EditorThread first(library, {100, 200});
    EditorThread second(library, {400, 200});
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());

    StartingLine together(2);
    auto start = [&](EditorThread& editor, int& refused) {
        return std::thread([&] {
            for (int round = 0; round < kOpenTogetherRounds; ++round) {
                together.wait();
                if (!editor.openIdleClose(2)) ++refused;
            }
        });
    };
    int firstRefused = 0;
    int secondRefused = 0;
    std::thread one = start(first, firstRefused);
    std::thread two = start(second, secondRefused);
    one.join();
    two.join();
    EXPECT_EQ(firstRefused, 0);
    EXPECT_EQ(secondRefused, 0);
}

// A host's timer thread idles the editor as fast as it can while the user-interface thread opens and
// closes it, and the pointer moves over the window all the while, so that every idle has events to
// deliver. An idle that finds no window does nothing.
TEST(X11EditorThreads, IdleOnATimerThreadWhileAnotherThreadOpensAndCloses) {
    PluginLibrary library(pluginPath());
    ASSERT_NE(library.entry(), nullptr) << library.error();
    EditorThread editor(library, {100, 320});
    ASSERT_TRUE(editor.ready());
    Display* pointerDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(pointerDisplay, nullptr);

    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop) editor.idle();
    });
    std::thread pointer([&] {
        for (int step = 0; !stop; ++step) {
            XTestFakeMotionEvent(pointerDisplay, -1, editor.left() + step % artwork::kPanelWidth,
                                 editor.top() + step % artwork::kPanelHeight, 0);
            XFlush(pointerDisplay);
            std::this_thread::yield();
        }
    });
    int refused = 0;
    for (int round = 0; round < kOpenCloseRounds; ++round) {
        if (!editor.open()) {
            ++refused;
            continue;
        }
        std::this_thread::yield();
        editor.close();
    }
    stop = true;
    timer.join();
    pointer.join();
    XCloseDisplay(pointerDisplay);
    EXPECT_EQ(refused, 0);
}

}  // namespace
