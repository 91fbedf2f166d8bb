/*
 * Writes an output under a temporary name and swaps it in at the end. The constructor checks the
 * destination, picks the final permissions and creates the temporary file; Write() appends to it,
 * and Commit() renames it over the destination. Any other way out goes through Discard(). A small
 * static table of pending paths is shared with the signal handler, which removes what is still
 * listed before the process dies.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli.h"

namespace vemo_eq {

namespace {

// Temporary files to remove if a signal ends the process. Written only from
// the main thread; read by the signal handler.
constexpr int kSlots = 4;
constexpr size_t kPathMax = 4096;
char gPending[kSlots][kPathMax];
volatile sig_atomic_t gPendingUsed[kSlots];

// Returns the slot taken, or -1 when the path is too long or all four slots are in use. The output
// still works without a slot, but a signal then leaves its temporary file behind.
int Register(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!gPendingUsed[i]) {
            std::memcpy(gPending[i], path.c_str(), path.size() + 1);
            // Set only after the whole path is copied, so a signal arriving in between finds the
            // slot still free.
            gPendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) gPendingUsed[slot] = 0;
}

extern "C" void CleanupAndDie(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (gPendingUsed[i]) unlink(gPending[i]);
    // With the default action restored, the raised signal ends the process once this handler
    // returns, so the parent sees a death by that signal.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Cause(int err) { return std::strerror(err); }

}  // namespace

void InstallSignalCleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = CleanupAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty() || path.back() == '/') Fail(kExitOutput, "'" + path + "': not a file name");
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Fail(kExitOutput, path + ": is a folder, not a file");
        // A file we may not write stays as it is, even though the folder
        // would let us replace it.
        if (access(path.c_str(), W_OK) != 0)
            Fail(kExitOutput, path + ": cannot be written: " + Cause(errno));
        mode_ = static_cast<int>(st.st_mode & 07777);
    } else {
        // The umask can only be read by setting it, so it is put straight back. A mask of 022
        // gives a new file mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode_ = static_cast<int>(0666 & ~mask);
    }
    const std::string folder = FolderOf(path);
    // In the destination's own folder, because rename() cannot cross file systems.
    std::string pattern = folder + "/." + BaseOf(path) + ".vemo-XXXXXX";
    fd_ = mkstemp(&pattern[0]);
    if (fd_ < 0) {
        // Saved before the stat() below can overwrite it.
        const int err = errno;
        struct stat fst;
        if (stat(folder.c_str(), &fst) != 0)
            Fail(kExitOutput, path + ": cannot be written: folder '" + folder + "' does not exist");
        Fail(kExitOutput, path + ": cannot be written in '" + folder + "': " + Cause(err));
    }
    temp_ = pattern;
    slot_ = Register(temp_);
}

AtomicFile::~AtomicFile() {
    if (!committed_) Discard();
}

// Harmless to repeat: each member is reset once released.
void AtomicFile::Discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    Unregister(slot_);
    slot_ = -1;
}

void AtomicFile::Write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            Discard();
            Fail(kExitOutput, path_ + ": write failed: " + Cause(err));
        }
        done += static_cast<size_t>(n);
    }
}

// The data is synced before the rename, so the new name does not appear ahead of its contents. The
// first error is kept and later steps are skipped, except close(), which always runs.
void AtomicFile::Commit() {
    int err = 0;
    if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0) err = errno;
    if (err == 0 && fsync(fd_) != 0) err = errno;
    const int closed = close(fd_);
    fd_ = -1;
    if (err == 0 && closed != 0) err = errno;
    if (err == 0 && rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        Discard();
        Fail(kExitOutput, path_ + ": write failed: " + Cause(err));
    }
    temp_.clear();
    Unregister(slot_);
    slot_ = -1;
    committed_ = true;
}

}  // namespace vemo_eq
