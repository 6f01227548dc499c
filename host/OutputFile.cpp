// SPDX-License-Identifier: MIT
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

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

// ".NAME.partial-" and `suffix`, beside `final`.
std::string partialName(const std::filesystem::path& final, const std::string& suffix) {
    const std::filesystem::path folder = final.has_parent_path() ? final.parent_path() : std::filesystem::path(".");
    return (folder / ("." + final.filename().string() + ".partial-" + suffix)).string();
}

std::string randomSuffix() {
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kCharacters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kCharacters[pick(source)];
    return suffix;
}

// The name by which linkat reaches a file that has none.
std::string linkSource(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Gives the unnamed file behind `descriptor` the name `final`. A free name is taken at once; linkat
// replaces no file, so a name in use is replaced by a rename from a fresh name beside it, the one
// moment a second name shows.
void linkIntoPlace(int descriptor, const std::string& final, const std::string& name) {
    constexpr int kMostAttempts = 100;
    const std::string source = linkSource(descriptor);
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, final.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    for (int attempt = 0; errno == EEXIST && attempt < kMostAttempts; ++attempt) {
        const std::string temporary = partialName(final, randomSuffix());
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) continue;
        if (std::rename(temporary.c_str(), final.c_str()) == 0) return;
        const int error = errno;
        unlink(temporary.c_str());
        throw HostError(failure(name, error));
    }
    throw HostError(failure(name, errno));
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
    // The new file gets the permissions the old one had, or those a new file gets.
    mode_t mode = output.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // A file without a name in the output's folder: the kernel drops it with its last descriptor, so
    // that nothing is left beside the output whatever ends the host, kill -9 included.
    descriptor_ = clearOfStandardStreams(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (descriptor_ >= 0 && access(linkSource(descriptor_).c_str(), F_OK) != 0) {
        close(descriptor_);  // no /proc to give it a name by
        descriptor_ = -1;
    }
    if (descriptor_ < 0) {
        // A file system or kernel without such files (EOPNOTSUPP, EISDIR, EINVAL): a named file beside
        // the output, whose own creation reports any other failure.
        std::string pattern = partialName(final, "XXXXXX");
        const int made = mkostemp(pattern.data(), O_CLOEXEC);
        descriptor_ = clearOfStandardStreams(made);
        if (descriptor_ < 0) {
            const int error = errno;
            if (made >= 0) unlink(pattern.c_str());
            throw HostError(failure(name_, error));
        }
        temporary_ = pattern;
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
    if (temporary_.empty()) linkIntoPlace(descriptor_, final_, name_);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) throw HostError(failure(name_, errno));
    if (!temporary_.empty() && std::rename(temporary_.c_str(), final_.c_str()) != 0)
        throw HostError(failure(name_, errno));
    committed_ = true;
}

}  // namespace host
