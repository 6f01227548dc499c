// SPDX-License-Identifier: MIT
// The work that touches a plug-in runs in a child process, as hosts' plug-in scanners do: a plug-in
// that crashes takes only the child down, and the parent says which plug-in died, of which signal and
// where, and leaves no file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace host {

// Where the work is, published for the parent before each call into the plug-in.
enum class Stage : std::int32_t {
    Host,          // in the host's own code
    Loading,       // dlopen: the library's constructors
    Entry,         // the entry point; detail 1: VSTPluginMain, 0: main
    Dispatcher,    // detail: the opcode
    Process,       // the call number is kept apart
    SetParameter,  // detail: the parameter index
    GetParameter,  // detail: the parameter index
    Unloading,     // effClose and dlclose: the library's destructors
};

// Marks the work as being at `stage` until the end of the scope.
class Inside {
public:
    explicit Inside(Stage stage, std::int32_t detail = 0);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

private:
    std::int32_t previousStage_, previousDetail_;
};

// Marks the start of the next process call; the calls are numbered from 1.
void startProcessCall();

// One line for the parent to print on standard output once the work succeeded and its output is in
// place (as the last thing the work does; cut at 16 KiB).
void setReport(const std::string& line);

// What the host itself writes on standard output (the audio of "-", info's text, gui's automation
// lines) goes here. In the supervised child, descriptor 1 is standard error's from before the
// plug-in is loaded, so that what a plug-in prints never lands in the host's output; this is a
// descriptor of its own, closed on exec. Elsewhere: stdout and descriptor 1.
std::FILE* standardOutput();
int standardOutputDescriptor();

struct WorkResult {
    int exitCode;
    std::string report;
};

// Runs `work` in a child process and waits for it; the child is killed when this process ends,
// however it ends. The child's HostError becomes its one line and exit code. When the child dies of
// a signal, or ends before the work returned (a plug-in calling exit), prints one line naming
// `pluginPath`, the signal or status and the stage, and answers kExitCrashed; when it dies of
// SIGINT, SIGTERM or SIGHUP that this process received and passed on, says so and answers 128 + the
// signal.
WorkResult supervise(const std::string& pluginPath, const std::function<int()>& work);

// After supervise passed on an interrupting signal: ends this process by that signal, as callers
// of an interrupted program expect. Call once the output is cleaned up.
void endIfInterrupted();

}  // namespace host
