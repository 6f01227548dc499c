// SPDX-License-Identifier: MIT
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Plugin.h"
#include "Supervisor.h"

namespace host {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a regular file";
}

std::string failure(const std::string& name, int error) { return "cannot write " + name + ": " + std::strerror(error); }

// Above the standard descriptors even when the host was started with one of them closed: the
// supervised child points descriptor 1 elsewhere.
int clearOfStandardStreams(int descriptor) {
    if (descriptor < 0 || descriptor > STDERR_FILENO) return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::vector<ProtectedFile>& protectedFiles) : name_(path) {
    const bool toStandardOutput = path == "-";
    if (toStandardOutput) name_ = "standard output";
    struct stat output {};
    bool exists = true;
    if ((toStandardOutput ? fstat(STDOUT_FILENO, &output) : stat(path.c_str(), &output)) != 0) {
        if (errno != ENOENT || toStandardOutput) throw HostError(failure(name_, errno));
        exists = false;  // a dangling link is replaced like a missing file
    }

    if (toStandardOutput && isatty(STDOUT_FILENO))
        throw HostError("cannot write standard output: it is a terminal; name a file, or send it to a pipe");
    if (exists) {
        if (S_ISDIR(output.st_mode)) throw HostError("cannot write " + name_ + ": it is a directory");
        for (const ProtectedFile& p : protectedFiles) {
            struct stat other {};
            const int status = p.path == "-" ? fstat(STDIN_FILENO, &other) : stat(p.path.c_str(), &other);
            if (status == 0 && sameFile(other, output))
                throw HostError("cannot write " + name_ + ": it is the " + p.role + " (" + p.path +
                                "); name another file for the output");
        }
        struct stat standardOutput {};
        isStandardOutput_ = fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(standardOutput, output);
        kind_ = kindOf(output.st_mode);
        if (toStandardOutput || !S_ISREG(output.st_mode)) {
            streamOnly_ = S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode);
            return;
        }
    }

    std::error_code error;
    const std::filesystem::path final = exists ? std::filesystem::canonical(path, error) : std::filesystem::path(path);
    if (error) throw HostError("cannot write " + name_ + ": " + error.message());
    final_ = final.string();
    const std::filesystem::path folder = final.has_parent_path() ? final.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + final.filename().string() + ".partial-XXXXXX")).string();
    const int made = mkostemp(pattern.data(), O_CLOEXEC);
    descriptor_ = clearOfStandardStreams(made);
    if (descriptor_ < 0) {
        const int error = errno;
        if (made >= 0) unlink(pattern.c_str());
        throw HostError(failure(name_, error));
    }
    temporary_ = pattern;
    // The new file gets the permissions the old one had, or those a new file gets.
    mode_t mode = output.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(descriptor_, mode);
}

OutputFile::~OutputFile() {
    if (!temporary_.empty() && !committed_) unlink(temporary_.c_str());
    if (descriptor_ >= 0) close(descriptor_);
}

int OutputFile::open() {
    if (descriptor_ >= 0) return descriptor_;
    // Not descriptor 1 nor a new open of /dev/stdout: in the work, those are standard error.
    if (isStandardOutput_) return standardOutputDescriptor();
    descriptor_ = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0) throw HostError(failure(name_, errno));
    return descriptor_;
}

void OutputFile::commit() {
    if (direct()) {
        committed_ = true;
        return;
    }
    // On disk before it takes the name, so that even a power cut leaves the old file or the new one.
    if (fsync(descriptor_) != 0 && errno != EINVAL) throw HostError(failure(name_, errno));
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) throw HostError(failure(name_, errno));
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) throw HostError(failure(name_, errno));
    committed_ = true;
}

}  // namespace host
