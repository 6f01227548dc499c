// SPDX-License-Identifier: MIT
#include "Supervisor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "Plugin.h"
#include "vst2_abi.h"

namespace host {
namespace {

constexpr std::size_t kReportBytes = 16384;

// Lives in a MAP_SHARED mapping made before fork: the child writes it, the parent reads it after the
// child ended. Lock-free atomics are address-free, so they work across the two processes, and a store
// is async-signal-safe and allocates nothing.
struct Whereabouts {
    std::atomic<std::int32_t> stage{static_cast<std::int32_t>(Stage::Host)};
    std::atomic<std::int32_t> detail{0};
    std::atomic<std::int64_t> processCalls{0};
    // Set when the work returned: an exit status without it came from a plug-in that ended the process.
    std::atomic<bool> finished{false};
    char report[kReportBytes] = {};
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

Whereabouts unsupervised;
Whereabouts* whereabouts = &unsupervised;

std::FILE* hostOutput = stdout;
int hostOutputDescriptor = STDOUT_FILENO;

// A closed standard descriptor gets /dev/null: its number stays taken, and what goes there is dropped.
bool keepOpen(int descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0) return true;
    const int nothing = open("/dev/null", O_WRONLY);
    if (nothing < 0 || nothing == descriptor) return nothing == descriptor;
    const bool moved = dup2(nothing, descriptor) == descriptor;
    close(nothing);
    return moved;
}

// In the child, before the plug-in is loaded: descriptor 1 becomes standard error's, whatever prints
// to it (printf, std::cout, a library's own messages, a thread of the plug-in's), and the host's
// standard output moves to a descriptor of its own, which a program the plug-in starts does not get.
void setStandardOutputAside() {
    const int output = keepOpen(STDOUT_FILENO) && keepOpen(STDERR_FILENO)
                           ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
                           : -1;
    std::FILE* stream = output >= 0 ? fdopen(output, "w") : nullptr;
    if (stream == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        throw HostError(std::string("cannot set standard output aside for the plug-in: ") + std::strerror(errno));
    hostOutput = stream;
    hostOutputDescriptor = output;
    // Line by line, so that what a plug-in printed before it crashed is not lost in a buffer.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

constexpr int kPassedOnSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t childPid = 0;
volatile std::sig_atomic_t passedOn = 0;
int interruptedBy = 0;

extern "C" void passOn(int signal) {
    passedOn = signal;
    if (childPid > 0) kill(static_cast<pid_t>(childPid), signal);
}

bool isEditorOpcode(std::int32_t opcode) {
    switch (opcode) {
        case vst2::effEditGetRect:
        case vst2::effEditOpen:
        case vst2::effEditClose:
        case vst2::effEditDraw:
        case vst2::effEditMouse:
        case vst2::effEditKey:
        case vst2::effEditIdle:
        case vst2::effEditTop:
        case vst2::effEditSleep:
        case vst2::effEditKeyDown:
        case vst2::effEditKeyUp:
        case vst2::effSetEditKnobMode: return true;
        default: return false;
    }
}

std::string place(const Whereabouts& w) {
    const auto detail = std::to_string(w.detail.load(std::memory_order_relaxed));
    const auto calls = w.processCalls.load(std::memory_order_relaxed);
    switch (static_cast<Stage>(w.stage.load(std::memory_order_relaxed))) {
        case Stage::Loading: return "while loading";
        case Stage::Entry: return w.detail.load(std::memory_order_relaxed) != 0 ? "in VSTPluginMain" : "in main";
        case Stage::Dispatcher:
            return isEditorOpcode(w.detail.load(std::memory_order_relaxed))
                       ? "in the editor (dispatcher opcode " + detail + ")"
                       : "in the dispatcher (opcode " + detail + ")";
        case Stage::Process: return "in process call " + std::to_string(calls);
        case Stage::SetParameter: return "in setParameter (parameter " + detail + ")";
        case Stage::GetParameter: return "in getParameter (parameter " + detail + ")";
        case Stage::Unloading: return "while unloading";
        case Stage::Host: break;
    }
    return calls > 0 ? "outside its entries, after process call " + std::to_string(calls) : "outside its entries";
}

std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* description = strsignal(signal);
    return (abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "signal " + std::to_string(signal)) +
           (description != nullptr ? " (" + std::string(description) + ")" : "");
}

[[noreturn]] void runChild(const std::function<int()>& work) {
    int code = kExitFailed;
    try {
        setStandardOutputAside();
        code = work();
    } catch (const HostError& e) {
        std::fprintf(stderr, "vst2-host: %s\n", e.what());
        code = e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vst2-host: %s\n", e.what());
    }
    whereabouts->finished.store(true, std::memory_order_relaxed);
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace

Inside::Inside(Stage stage, std::int32_t detail)
    : previousStage_(whereabouts->stage.load(std::memory_order_relaxed)),
      previousDetail_(whereabouts->detail.load(std::memory_order_relaxed)) {
    whereabouts->detail.store(detail, std::memory_order_relaxed);
    whereabouts->stage.store(static_cast<std::int32_t>(stage), std::memory_order_relaxed);
}

Inside::~Inside() {
    whereabouts->stage.store(previousStage_, std::memory_order_relaxed);
    whereabouts->detail.store(previousDetail_, std::memory_order_relaxed);
}

std::FILE* standardOutput() { return hostOutput; }

int standardOutputDescriptor() { return hostOutputDescriptor; }

void startProcessCall() { whereabouts->processCalls.fetch_add(1, std::memory_order_relaxed); }

void setReport(const std::string& line) {
    std::strncpy(whereabouts->report, line.c_str(), kReportBytes - 1);
    whereabouts->report[kReportBytes - 1] = '\0';
}

WorkResult supervise(const std::string& pluginPath, const std::function<int()>& work) {
    void* memory = mmap(nullptr, sizeof(Whereabouts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw HostError(std::string("cannot map memory to supervise the plug-in: ") + std::strerror(errno));
    auto* shared = new (memory) Whereabouts;
    struct Unmap {
        void* memory;
        ~Unmap() { munmap(memory, sizeof(Whereabouts)); }
    } unmap{memory};

    // Installed before fork so that no signal slips between; the child puts the old ones back.
    struct sigaction forward {
    }, previous[std::size(kPassedOnSignals)];
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    passedOn = 0;
    childPid = 0;
    for (std::size_t i = 0; i < std::size(kPassedOnSignals); ++i)
        sigaction(kPassedOnSignals[i], &forward, &previous[i]);
    auto restoreSignals = [&] {
        for (std::size_t i = 0; i < std::size(kPassedOnSignals); ++i)
            sigaction(kPassedOnSignals[i], &previous[i], nullptr);
    };

    std::fflush(nullptr);
    const pid_t supervisor = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The child ends with this process, however it ends (kill -9 included): a plug-in left alone
        // would go on rendering into a file that nobody commits. Asked for before looking, so that
        // a supervisor gone in between is seen.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != supervisor) _exit(kExitFailed);
        restoreSignals();
        whereabouts = shared;
        runChild(work);
    }
    if (child < 0) {
        const int error = errno;
        restoreSignals();
        throw HostError(std::string("cannot start a process for the plug-in: ") + std::strerror(error));
    }
    childPid = child;
    if (passedOn != 0) kill(child, passedOn);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    childPid = 0;
    restoreSignals();

    if (WIFEXITED(status) && shared->finished.load(std::memory_order_relaxed))
        return {WEXITSTATUS(status), WEXITSTATUS(status) == 0 ? std::string(shared->report) : std::string()};
    if (WIFEXITED(status)) {
        std::fprintf(stderr, "vst2-host: the plug-in %s ended the process (exit status %d) %s\n", pluginPath.c_str(),
                     WEXITSTATUS(status), place(*shared).c_str());
        return {kExitCrashed, {}};
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    if (signal == passedOn) {
        interruptedBy = signal;
        std::fprintf(stderr, "vst2-host: interrupted by %s\n", signalName(signal).c_str());
        return {128 + signal, {}};
    }
    if (static_cast<Stage>(shared->stage.load(std::memory_order_relaxed)) == Stage::Host)
        std::fprintf(stderr, "vst2-host: the work with the plug-in %s died of %s %s\n", pluginPath.c_str(),
                     signalName(signal).c_str(), place(*shared).c_str());
    else
        std::fprintf(stderr, "vst2-host: the plug-in %s crashed with %s %s\n", pluginPath.c_str(),
                     signalName(signal).c_str(), place(*shared).c_str());
    return {kExitCrashed, {}};
}

void endIfInterrupted() {
    if (interruptedBy == 0) return;
    std::fflush(nullptr);
    std::signal(interruptedBy, SIG_DFL);
    std::raise(interruptedBy);
}

}  // namespace host
