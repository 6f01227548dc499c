// SPDX-License-Identifier: MIT
// A file the host writes. A regular file (or a name not yet taken) is written as a file without a
// name in its folder (O_TMPFILE), which the kernel drops with its last descriptor however the host
// ends, kill -9 included, and is linked into place only once complete and on disk: the name shows the
// old file or the whole new one, never a part, and nothing else is left beside it. Where the file
// system makes no such files, a named ".NAME.partial-XXXXXX" beside the output takes its place,
// renamed into place once complete and removed on any failure the host lives through. A special
// file (a device, a FIFO, a socket, standard output as "-") is written directly and never renamed
// over.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// A file the output must not be, by device and inode whatever the spelling or the links.
struct ProtectedFile {
    std::string role;  // "input", "plug-in"
    std::string path;  // "-" for standard input
};

class OutputFile {
public:
    // Runs in the supervising process, before the plug-in is loaded. Throws HostError when `path`
    // is a directory or one of `protectedFiles`, or when the new file cannot be made.
    OutputFile(const std::string& path, const std::vector<ProtectedFile>& protectedFiles);
    ~OutputFile();  // drops the new file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& name() const { return name_; }
    // A special file, written in place.
    bool direct() const { return final_.empty(); }
    // A FIFO or a socket (standard output included): takes only what is written in one pass.
    bool streamOnly() const { return streamOnly_; }
    // The same file as this process's standard output: reports go to standard error instead.
    bool isStandardOutput() const { return isStandardOutput_; }
    // "a FIFO", "a character device", ... for messages.
    const std::string& kind() const { return kind_; }

    // In the work: the descriptor to write to. A special file is opened now (a FIFO waits here for
    // its reader). Throws HostError.
    int open();
    // In the supervising process, after the work succeeded: the new file takes the name.
    void commit();

private:
    std::string name_;
    std::string final_;      // the regular file's real path, links resolved; empty for a special file
    std::string temporary_;  // the named file, where the file system makes no unnamed ones
    int descriptor_ = -1;
    bool committed_ = false;
    bool streamOnly_ = false;
    bool isStandardOutput_ = false;
    std::string kind_;
};

}  // namespace host
