#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "failure.h"
#include "standard.h"

namespace vemo_eq {

namespace {

// Hidden temporary files to remove if a signal ends the process, as a
// folder descriptor and a name in it. Claimed and released by any thread;
// read by the signal handler.
constexpr int MAX_PENDING = 256;
struct PendingFile {
    std::atomic<int> state;  // 0 free, 1 being filled, 2 in use
    int dirFd;
    char name[NAME_MAX + 1];
};
PendingFile gPending[MAX_PENDING];

int Register(int dirFd, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (int i = 0; i < MAX_PENDING; ++i) {
        int expected = 0;
        if (gPending[i].state.compare_exchange_strong(expected, 1)) {
            gPending[i].dirFd = dirFd;
            std::memcpy(gPending[i].name, name.c_str(), name.size() + 1);
            gPending[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) gPending[slot].state.store(0);
}

extern "C" void CleanupAndDie(int sig) {
    for (PendingFile& p : gPending)
        if (p.state.load() == 2) unlinkat(p.dirFd, p.name, 0);
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered when the handler returns
}

// The signals whose default action ends the process and that a user or the
// system sends from outside.
sigset_t TerminatingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                    SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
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

bool OnProcFilesystem(int dirFd) {
    struct statfs fs;
    constexpr long PROC_MAGIC = 0x9fa0;
    return fstatfs(dirFd, &fs) == 0 && static_cast<long>(fs.f_type) == PROC_MAGIC;
}

// A hidden name beside `base` that fits in a folder entry.
std::string TempName(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                    static_cast<unsigned>(std::time(nullptr)) ^ (counter.fetch_add(1) * 40503u);
    std::string suffix = ".vemo-";
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
        seed = seed * 1103515245u + 12345u;
        suffix += letters[(seed >> 16) % 36];
    }
    const size_t room = NAME_MAX - 1 - suffix.size();
    return "." + base.substr(0, room) + suffix;
}

int OpenFolder(const std::string& shown, int atFd, const std::string& folder) {
    const int fd = openat(atFd, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == ENOENT)
        FailSystem(ExitCode::Output, ENOENT,
                   shown + ": cannot be written: folder '" + folder + "' does not exist");
    if (err == ENOTDIR)
        FailSystem(ExitCode::Output, ENOTDIR,
                   shown + ": cannot be written: '" + folder + "' is not a folder");
    FailSystem(ExitCode::Output, err,
               shown + ": cannot be written: folder '" + folder + "': " + Cause(err));
}

}  // namespace

void Output::RefuseInputs(const Output& out, const std::vector<FileId>& inputs) {
    for (const FileId& id : inputs)
        if (out.IsFile(id.dev, id.ino))
            Fail(ExitCode::Output,
                 out.name() + ": is the input file; write the output to another file");
}

void InstallSignalCleanup() {
    const sigset_t set = TerminatingSignals();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!sigismember(&set, sig)) continue;
        struct sigaction old;
        // A signal ignored from the start (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = CleanupAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void BlockSignals() {
    const sigset_t set = TerminatingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void UnblockSignals() {
    const sigset_t set = TerminatingSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::thread StartWorker(std::function<void()> work) {
    sigset_t old;
    const sigset_t set = TerminatingSignals();
    pthread_sigmask(SIG_BLOCK, &set, &old);
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

std::unique_ptr<Output> Output::Open(const std::string& path, const std::vector<FileId>& inputs,
                                     bool noClobber) {
    std::unique_ptr<Output> out(new Output);
    out->name_ = out->path_ = path;
    out->noClobber_ = noClobber;
    if (path == "-") {
        out->OpenStdout();
    } else {
        if (path.empty() || path.back() == '/')
            Fail(ExitCode::Output, "'" + path + "': not a file name");
        out->FindTarget();
        if (out->stream_) out->OpenStream();
    }
    // Nothing is cut or written before this.
    RefuseInputs(*out, inputs);
    if (out->stream_)
        out->TruncateStream();
    else
        out->OpenTemporary();
    // Seeking back to write a header needs the file to start here.
    const int flags = fcntl(out->fd_, F_GETFL);
    out->seekable_ = lseek(out->fd_, 0, SEEK_CUR) == 0 && flags >= 0 && !(flags & O_APPEND);
    return out;
}

void Output::OpenStdout() {
    path_.clear();
    name_ = "standard output";
    if (StartedClosed(STDOUT_FILENO))
        Fail(ExitCode::Output,
             "standard output is closed; redirect it to a file or a pipe, "
             "or name an OUTPUT file");
    if (isatty(STDOUT_FILENO))
        Fail(ExitCode::Usage,
             "standard output is a terminal; redirect it to a file or a pipe, or name an "
             "OUTPUT file");
    fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) FailSystem(ExitCode::Output, errno, "standard output: " + Cause(errno));
    stream_ = true;
}

// Follows symbolic links to the final target, as the kernel would, so that
// the file there is replaced and the link stays a link: sets dirFd_ and
// target_, and either stream_ (a device, FIFO, socket, /proc/self/fd/N) or
// what an existing file there is.
void Output::FindTarget() {
    std::string folder = FolderOf(path_);
    std::string base = BaseOf(path_);
    dirFd_ = OpenFolder(path_, AT_FDCWD, folder);
    constexpr int MAX_LINKS = 40;
    for (int hop = 0;; ++hop) {
        if (hop > MAX_LINKS)
            FailSystem(ExitCode::Output, ELOOP, path_ + ": cannot be written: " + Cause(ELOOP));
        target_ = base;
        folder_ = folder;
        if (OnProcFilesystem(dirFd_)) {  // /dev/stdout, /proc/self/fd/N
            stream_ = true;
            return;
        }
        struct stat st;
        if (fstatat(dirFd_, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err != ENOENT)
                FailSystem(ExitCode::Output, err, path_ + ": cannot be written: " + Cause(err));
            return;  // a new file
        }
        if (S_ISLNK(st.st_mode)) {
            const std::string link = ReadLink(base);
            folder = FolderOf(link);
            base = BaseOf(link);
            const int next = OpenFolder(path_, dirFd_, folder);
            close(dirFd_);
            dirFd_ = next;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            FailSystem(ExitCode::Output, EISDIR, path_ + ": is a folder, not a file");
        if (!S_ISREG(st.st_mode)) {  // device, FIFO, socket
            stream_ = true;
            return;
        }
        // A file we may not write stays as it is, even though the folder
        // would let us replace it.
        if (faccessat(dirFd_, base.c_str(), W_OK, 0) != 0)
            FailSystem(ExitCode::Output, errno, path_ + ": cannot be written: " + Cause(errno));
        if (noClobber_) RefuseClobber();
        targetExists_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        return;
    }
}

std::string Output::ReadLink(const std::string& base) const {
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlinkat(dirFd_, base.c_str(), &link[0], link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size())
        FailSystem(ExitCode::Output, n < 0 ? errno : ENAMETOOLONG,
                   path_ + ": cannot be written: " + Cause(n < 0 ? errno : ENAMETOOLONG));
    link.resize(static_cast<size_t>(n));
    if (link.empty() || link.back() == '/')
        Fail(ExitCode::Output, path_ + ": is a link to a folder, not a file");
    return link;
}

// Opened without O_TRUNC: a regular file reached through /proc/self/fd/N
// may be an input, which must be refused before anything cuts it.
void Output::OpenStream() {
    fd_ = openat(dirFd_, target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        FailSystem(ExitCode::Output, errno, path_ + ": cannot be written: " + Cause(errno));
    close(dirFd_);
    dirFd_ = -1;
    // /dev/stdout, /dev/tty: audio is not for the screen, whatever the name.
    if (isatty(fd_))
        Fail(ExitCode::Usage,
             path_ + " is a terminal; redirect it to a file or a pipe, or name an OUTPUT file");
}

// A regular file written as a stream (`> out.wav` reached as /dev/stdout)
// starts empty, as sox writes it.
void Output::TruncateStream() {
    if (path_.empty()) return;  // standard output itself is as the shell made it
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd_, 0) != 0)
        FailSystem(ExitCode::Output, errno, path_ + ": cannot be written: " + Cause(errno));
}

// The file's data goes to an unnamed file in the target's folder, or where
// the filesystem lacks those (or /proc is missing to name it later, or
// VEMO_EQ_NAMED_TEMP=1 asks for it), to a hidden temporary file.
void Output::OpenTemporary() {
    if (!targetExists_) {
        const mode_t mask = umask(0);
        umask(mask);
        mode_ = 0666 & ~mask;
    }
    const char* named = std::getenv("VEMO_EQ_NAMED_TEMP");
    const bool canLink =
        access("/proc/self/fd", X_OK) == 0 && !(named && std::strcmp(named, "1") == 0);
    if (canLink) fd_ = openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    const int err = canLink ? errno : EOPNOTSUPP;
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
        FailSystem(ExitCode::Output, err,
                   path_ + ": cannot be written in '" + folder_ + "': " + Cause(err));
    OpenHiddenTemporary();
}

// Created and registered for the signal handlers with the signals held
// back: one in between would leave it behind.
void Output::OpenHiddenTemporary() {
    const sigset_t set = TerminatingSignals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    int failed = EEXIST;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = TempName(target_);
        fd_ = openat(dirFd_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) {
            failed = errno;
            break;
        }
    }
    if (fd_ >= 0) slot_ = Register(dirFd_, temp_);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0)
        FailSystem(ExitCode::Output, failed,
                   path_ + ": cannot be written in '" + folder_ + "': " + Cause(failed));
}

Output::~Output() {
    if (!committed_) Discard();
    if (fd_ >= 0) close(fd_);
    if (dirFd_ >= 0) close(dirFd_);
}

void Output::Discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty() && dirFd_ >= 0) unlinkat(dirFd_, temp_.c_str(), 0);
    temp_.clear();
    Unregister(slot_);
    slot_ = -1;
}

bool Output::IsFile(dev_t dev, ino_t ino) const {
    if (stream_) {
        struct stat st;
        return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
    }
    return targetExists_ && dev_ == dev && ino_ == ino;
}

bool Output::SameFileAs(const Output& other) const {
    if (stream_ || other.stream_ || target_ != other.target_) return false;
    struct stat a, b;
    return fstat(dirFd_, &a) == 0 && fstat(other.dirFd_, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void Output::Write(const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) FailBrokenPipe();
        if (n <= 0)
            FailSystem(ExitCode::Output, n < 0 ? errno : EIO,
                       name_ + ": write failed: " + Cause(n < 0 ? errno : EIO));
        p += n;
        bytes -= static_cast<size_t>(n);
    }
}

void Output::StartWriteBack() {
#ifdef SYNC_FILE_RANGE_WRITE
    if (stream_ || fd_ < 0) return;
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end > writtenBack_ &&
        sync_file_range(fd_, writtenBack_, end - writtenBack_, SYNC_FILE_RANGE_WRITE) == 0)
        writtenBack_ = end;
#endif
}

void Output::RefuseClobber() const {
    FailSystem(ExitCode::Output, EEXIST, path_ + ": exists; --no-clobber leaves it as it is");
}

void Output::Finish() {
    if (stream_) return;
    int err = 0;
    // A file replaced keeps its owner and group (where we may give them:
    // as root, or a group of ours), then its mode.
    if (targetExists_ && (uid_ != geteuid() || gid_ != getegid()) && fchown(fd_, uid_, gid_) != 0)
        fchown(fd_, static_cast<uid_t>(-1), gid_);
    if (fchmod(fd_, mode_) != 0) err = errno;
    if (err == 0 && fsync(fd_) != 0) err = errno;
    if (err != 0) FailSystem(ExitCode::Output, err, name_ + ": write failed: " + Cause(err));
}

void Output::CommitOne() {
    if (committed_) return;
    if (!stream_) {
        int err = 0;
        if (temp_.empty()) {
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
            bool linked = false;
            if (!targetExists_) {
                linked = linkat(AT_FDCWD, proc, dirFd_, target_.c_str(), AT_SYMLINK_FOLLOW) == 0;
                if (!linked && (errno != EEXIST || noClobber_)) err = errno;
            }
            if (!linked && err == 0) {
                // Replacing a file: give the data a hidden name, then rename
                // it over the old file in one step.
                std::string temp;
                for (int attempt = 0; attempt < 100; ++attempt) {
                    temp = TempName(target_);
                    if (linkat(AT_FDCWD, proc, dirFd_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                    temp.clear();
                    if (errno != EEXIST) break;
                }
                if (temp.empty()) {
                    err = errno;
                } else if (renameat(dirFd_, temp.c_str(), dirFd_, target_.c_str()) != 0) {
                    err = errno;
                    unlinkat(dirFd_, temp.c_str(), 0);
                }
            }
        } else if (noClobber_) {
            // A name of its own only where none is: a hard link refuses to
            // replace.
            if (linkat(dirFd_, temp_.c_str(), dirFd_, target_.c_str(), 0) != 0)
                err = errno;
            else
                unlinkat(dirFd_, temp_.c_str(), 0);
        } else if (renameat(dirFd_, temp_.c_str(), dirFd_, target_.c_str()) != 0) {
            err = errno;
        }
        if (err != 0) {
            Discard();
            if (err == EEXIST && noClobber_) RefuseClobber();  // it appeared meanwhile
            FailSystem(ExitCode::Output, err, name_ + ": write failed: " + Cause(err));
        }
        temp_.clear();
        Unregister(slot_);
        slot_ = -1;
    }
    committed_ = true;
    if (close(fd_) != 0 && !stream_) {
        fd_ = -1;
        FailSystem(ExitCode::Output, errno, name_ + ": write failed: " + Cause(errno));
    }
    fd_ = -1;
}

void Output::CommitAll(const std::vector<Output*>& outputs) {
    BlockSignals();
    for (Output* out : outputs) out->CommitOne();
}

}  // namespace vemo_eq
