// SPDX-License-Identifier: MIT
// The editor as a CLAP host embeds it, in a real window (X11 under Xvfb; Win32 under Wine): created,
// scaled, given the host's window, idled by what the host offers, clicked through the window
// system's input, and read back from the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ClapTestHost.h"
#include "EditorPixels.h"
#include "HostWindow.h"

#if !defined(_WIN32)
#include <poll.h>
#endif

using namespace claphost;
using testhost::HostWindow;

namespace {

constexpr auto kIdleInterval = std::chrono::milliseconds(20);

// The host's window as CLAP names it.
clap_window_t clapWindow(const HostWindow& window) {
    clap_window_t named{};
    named.api = kWindowApi;
#if defined(_WIN32)
    named.win32 = window.handle();
#else
    named.x11 = static_cast<clap_xwnd>(reinterpret_cast<std::uintptr_t>(window.handle()));
#endif
    return named;
}

// How the host calls the editor back on its main thread.
enum class Idle { Timer, Descriptor, Neither };

HostOffers offering(Idle idle) {
    HostOffers offers;
    offers.timers = idle == Idle::Timer;
    offers.descriptors = idle == Idle::Descriptor;
    return offers;
}

class GuiFixture : public ::testing::Test {
protected:
    explicit GuiFixture(Idle idle) : host(offering(idle)), instance(host) {}
    void SetUp() override {
        ASSERT_NE(instance.plugin, nullptr) << sharedLibrary().error();
        ASSERT_NE(window.handle(), nullptr) << window.error();
        gui = instance.gui;
        ASSERT_NE(gui, nullptr);
    }
    const clap_plugin_t* plugin() const { return instance.plugin; }

    // The host's main loop until done() holds, for two seconds (or atMost) at most: its window's messages, and the
    // plug-in's timer or descriptor every 20 ms.
    template <typename Done>
    void loopUntil(Done done, std::chrono::milliseconds atMost = std::chrono::seconds(2)) {
        const auto end = std::chrono::steady_clock::now() + atMost;
        while (!done() && std::chrono::steady_clock::now() < end) {
            window.pump();
            callBack();
            std::this_thread::sleep_for(kIdleInterval);
        }
    }
    void callBack() {
        if (const auto* timers = instance.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT))
            for (const TestHost::Timer& timer : std::vector<TestHost::Timer>(host.timers))
                timers->on_timer(plugin(), timer.id);
#if !defined(_WIN32)
        if (const auto* fds = instance.extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT))
            for (const int fd : std::vector<int>(host.descriptors)) {
                pollfd ready{fd, POLLIN, 0};
                if (poll(&ready, 1, 0) == 1) fds->on_fd(plugin(), fd, CLAP_POSIX_FD_READ);
            }
#endif
    }

    // What the plug-in tells the host at its next flush.
    std::vector<RecordedEvent> flushed() {
        OutputEvents told;
        instance.params->flush(plugin(), nullptr, told.list());
        return told.events;
    }
    void hostSets(double value) {
        InputEvents events;
        events.addValue(0, value);
        instance.params->flush(plugin(), events.list(), nullptr);
    }

    // Whether the editor shows its button up or down, pixel for pixel.
    ::testing::AssertionResult shows(bool down, int scale) {
        return artwork::showsEditor(window.pixels(scale * artwork::kPanelWidth, scale * artwork::kPanelHeight), down,
                                    scale);
    }

    void clickButton(int scale) {
        window.click(scale * (artwork::kMonoButtonLeft + artwork::kMonoButtonWidth / 2),
                     scale * (artwork::kMonoButtonTop + artwork::kMonoButtonHeight / 2));
    }

    TestHost host;
    Instance instance;
    HostWindow window{300, 200};
    const clap_plugin_gui_t* gui = nullptr;
};

class ClapGui : public GuiFixture, public ::testing::WithParamInterface<std::tuple<Idle, int>> {
protected:
    ClapGui() : GuiFixture(std::get<0>(GetParam())) {}
};

class ClapGuiIdle : public GuiFixture, public ::testing::WithParamInterface<Idle> {
protected:
    ClapGuiIdle() : GuiFixture(GetParam()) {}
};

}  // namespace

TEST_P(ClapGui, EmbedsAtItsScaleClicksAsAGestureAndFollowsTheHost) {
    const auto [idle, scale] = GetParam();
    ASSERT_TRUE(gui->create(plugin(), kWindowApi, false));
#if !defined(_WIN32)
    if (idle == Idle::Timer) {
        ASSERT_EQ(host.timers.size(), 1u);
        EXPECT_LE(host.timers[0].periodMs, 33u) << "30 Hz at least";
    } else {
        EXPECT_EQ(host.descriptors.size(), 1u);
    }
#endif
    ASSERT_TRUE(gui->set_scale(plugin(), scale == 2 ? 2.0 : 1.0));
    EXPECT_FALSE(gui->can_resize(plugin()));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(gui->get_size(plugin(), &width, &height));
    EXPECT_EQ((std::vector<std::uint32_t>{width, height}), (std::vector<std::uint32_t>{scale * 132u, scale * 36u}));
    const clap_window_t parent = clapWindow(window);
    ASSERT_TRUE(gui->set_parent(plugin(), &parent));
    ASSERT_TRUE(gui->show(plugin()));
    const testhost::EmbeddedWindow shown = window.editor();
    ASSERT_TRUE(shown.shown) << "embedded and shown";
    EXPECT_EQ((std::vector<int>{shown.width, shown.height}), (std::vector<int>{scale * 132, scale * 36}));
    ASSERT_TRUE(gui->get_size(plugin(), &width, &height));
    EXPECT_EQ(width, scale * 132u);

    loopUntil([&] { return shows(true, scale); });
    EXPECT_TRUE(shows(true, scale)) << "a fresh instance has its button down";
    EXPECT_TRUE(flushed().empty());

    clickButton(scale);
    loopUntil([&] { return host.flushRequests.load() > 0 && shows(false, scale); });
    EXPECT_GE(host.flushRequests.load(), 1);
    const clap_id mono = 0;
    EXPECT_EQ(flushed(), clickEvents(mono, 0.0));
    EXPECT_EQ(parameterValue(instance), 0.0);
    EXPECT_TRUE(shows(false, scale));

    hostSets(1.0);
    loopUntil([&] { return shows(true, scale); });
    EXPECT_TRUE(shows(true, scale)) << "the button follows the host's value";
    EXPECT_TRUE(flushed().empty()) << "the host is not told of its own change";

    // Hidden, it is gone from the host's window; shown again, it is back.
    ASSERT_TRUE(gui->hide(plugin()));
    window.pump();
    EXPECT_FALSE(window.editor().shown);
    ASSERT_TRUE(gui->show(plugin()));
    loopUntil([&] { return shows(true, scale); });
    EXPECT_TRUE(shows(true, scale));

    gui->destroy(plugin());
    window.pump();
    EXPECT_FALSE(window.editor().shown);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.descriptors.empty());
}

// The scale changed while the editor is shown: it opens again at the new size.
TEST_P(ClapGuiIdle, OpensAgainWhenTheScaleChanges) {
    ASSERT_TRUE(gui->create(plugin(), kWindowApi, false));
    const clap_window_t parent = clapWindow(window);
    ASSERT_TRUE(gui->set_parent(plugin(), &parent));
    ASSERT_TRUE(gui->set_scale(plugin(), 1.5));
    testhost::EmbeddedWindow shown = window.editor();
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ((std::vector<int>{shown.width, shown.height}), (std::vector<int>{264, 72}));
    loopUntil([&] { return shows(true, 2); });
    EXPECT_TRUE(shows(true, 2));
    ASSERT_TRUE(gui->set_scale(plugin(), 1.25));
    shown = window.editor();
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ((std::vector<int>{shown.width, shown.height}), (std::vector<int>{132, 36}));
}

TEST_P(ClapGuiIdle, DestroyedWithItsEditorOpen) {
    ASSERT_TRUE(gui->create(plugin(), kWindowApi, false));
    const clap_window_t parent = clapWindow(window);
    ASSERT_TRUE(gui->set_parent(plugin(), &parent));
    loopUntil([&] { return shows(true, 1); });
    instance.destroy();
    window.pump();
    EXPECT_FALSE(window.editor().shown);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.descriptors.empty());
}

// As in a host that plays: an audio thread of its own processes all along. A click reaches the host
// from a process call; values the audio thread applies reach the editor while the main thread makes
// and destroys it again and again.
TEST_P(ClapGuiIdle, WorksWhileAnotherThreadProcesses) {
    constexpr std::uint32_t kCallFrames = 256;
    ASSERT_TRUE(instance.start(kCallFrames));
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> sendValues{false};
    std::atomic<std::size_t> told{0};
    OutputEvents events;
    std::thread audio([&] {
        while (!go.load()) std::this_thread::yield();
        Audio buffers(kCallFrames);
        InputEvents values[2];
        values[0].addValue(0, 0.0);
        values[1].addValue(0, 1.0);
        for (std::uint64_t call = 0; !stop.load(); ++call) {
            const bool send = sendValues.load();
            process(plugin(), buffers, buffers, 0, kCallFrames, send ? values[call % 2].list() : nullptr,
                    events.list());
            told.store(events.events.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    struct StopAtTheEnd {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopAtTheEnd() {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } stopAtTheEnd{stop, audio};
    host.setAudioThread(audio.get_id());
    go.store(true);

    ASSERT_TRUE(gui->create(plugin(), kWindowApi, false));
    const clap_window_t parent = clapWindow(window);
    ASSERT_TRUE(gui->set_parent(plugin(), &parent));
    loopUntil([&] { return shows(true, 1); });
    clickButton(1);
    loopUntil([&] { return told.load() >= 3; });
    EXPECT_GE(told.load(), 3u) << "the click reached the host from a process call";

    sendValues.store(true);
    int scale = 1;
    for (int round = 0; round < 5; ++round) {
        loopUntil([&] { return false; }, std::chrono::milliseconds(40));
        gui->destroy(plugin());
        ASSERT_TRUE(gui->create(plugin(), kWindowApi, false));
        scale = round % 2 == 0 ? 2 : 1;
        ASSERT_TRUE(gui->set_scale(plugin(), scale));
        ASSERT_TRUE(gui->set_parent(plugin(), &parent));
    }
    sendValues.store(false);
    stop.store(true);
    audio.join();
    EXPECT_EQ(std::vector<RecordedEvent>(events.events.begin(), events.events.begin() + 3), clickEvents(0, 0.0));
    EXPECT_EQ(events.events.size(), 3u) << "values from the host are not told back";
    const double last = parameterValue(instance);
    loopUntil([&] { return shows(last == 1.0, scale); });
    EXPECT_TRUE(shows(last == 1.0, scale)) << "the editor shows the value the audio thread set last";
}

#if defined(_WIN32)
// The host's message loop delivers the editor's messages: no timer needed.
INSTANTIATE_TEST_SUITE_P(Scales, ClapGui,
                         ::testing::Combine(::testing::Values(Idle::Neither), ::testing::Values(1, 2)));
INSTANTIATE_TEST_SUITE_P(WithoutIdle, ClapGuiIdle, ::testing::Values(Idle::Neither));
#else
INSTANTIATE_TEST_SUITE_P(IdleAndScales, ClapGui,
                         ::testing::Combine(::testing::Values(Idle::Timer, Idle::Descriptor), ::testing::Values(1, 2)));
INSTANTIATE_TEST_SUITE_P(Idle, ClapGuiIdle, ::testing::Values(Idle::Timer, Idle::Descriptor));

// The X11 editor handles its window's events only when idled: a host that can call it back neither
// by a timer nor by a descriptor gets no editor.
TEST(ClapGuiWithoutIdle, IsRefused) {
    TestHost host(offering(Idle::Neither));
    Instance instance(host);
    ASSERT_NE(instance.plugin, nullptr);
    EXPECT_FALSE(instance.gui->create(instance.plugin, kWindowApi, false));
}
#endif
