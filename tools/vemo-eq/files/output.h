// Outputs that appear only when they are complete, and outputs that are
// streams.
//
// An output name is followed through symbolic links to its final target.
// A regular file there (or no file at all) is written as an unnamed file in
// the target's folder (O_TMPFILE; where the filesystem lacks it, a hidden
// temporary file) that takes the target's name only on Commit(): a failed or
// killed run leaves the old file as it was and nothing beside it. Anything
// else (a device, a FIFO, a socket, standard output, /proc/self/fd/N) is
// opened and written directly, as a stream.
#ifndef VEMO_EQ_OUTPUT_H
#define VEMO_EQ_OUTPUT_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vemo_eq {

// The identity of a file: its device and inode.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
};

class Output {
public:
    // Opens the output named `path` ("-": standard output). Throws Failure
    // (ExitCode::Output) with the real cause when it cannot be written, or
    // when it is one of `inputs`: whatever names it (a link, another path,
    // /dev/stdout or /proc/self/fd/N of a descriptor open on it), nothing is
    // truncated or written before that check. With `noClobber`, a file that
    // exists is never replaced (checked again as the output takes its name).
    static std::unique_ptr<Output> Open(const std::string& path,
                                        const std::vector<FileId>& inputs = {},
                                        bool noClobber = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    int fd() const { return fd_; }
    // The name for messages ("standard output" for "-"), and the name as
    // given ("" for "-").
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    // Written directly (no temporary file, no rename).
    bool isStream() const { return stream_; }
    // The descriptor can seek (regular files, /dev/null); pipes cannot.
    bool seekable() const { return seekable_; }
    // True when the output would overwrite the file with this identity.
    bool IsFile(dev_t dev, ino_t ino) const;
    // True when both are files (not streams) that would take the same name.
    bool SameFileAs(const Output& other) const;

    // Writes all of the bytes; throws Failure.
    void Write(const void* data, size_t bytes);
    void Write(const std::string& data) { Write(data.data(), data.size()); }
    // Starts writing the data written so far to disk without waiting, so
    // that the final flush has little left to do.
    void StartWriteBack();
    // All data is written: gives the file the owner, group and mode of the
    // one it replaces and flushes it to disk. The output is not visible yet.
    // Throws Failure.
    void Finish();
    // Makes finished outputs visible: each unnamed file takes its name,
    // replacing what was there. The terminating signals are blocked first
    // and stay blocked, so a signal either ends the process before (every old
    // output kept) or waits until the process is done; call UnblockSignals()
    // to let them in again. Throws Failure; outputs committed before the one
    // that failed stay committed.
    static void CommitAll(const std::vector<Output*>& outputs);
    void Commit() { CommitAll({this}); }

private:
    Output() = default;
    // The steps of Open().
    void OpenStdout();
    void FindTarget();
    std::string ReadLink(const std::string& base) const;
    void OpenStream();
    void TruncateStream();
    void OpenTemporary();
    void OpenHiddenTemporary();
    [[noreturn]] void RefuseClobber() const;
    // Fails when the output would write one of `inputs`.
    static void RefuseInputs(const Output& out, const std::vector<FileId>& inputs);
    void Discard();
    void CommitOne();

    std::string name_, path_;
    int fd_ = -1;
    bool stream_ = false;
    bool seekable_ = false;
    bool committed_ = false;
    // Files only: the final target's folder and name, the hidden temporary
    // name (empty for an unnamed file) and the mode the file gets.
    int dirFd_ = -1;
    std::string folder_, target_;
    std::string temp_;
    int slot_ = -1;
    bool targetExists_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool noClobber_ = false;
    off_t writtenBack_ = 0;
};

// Installs the handlers of the terminating signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, ...): they remove
// pending hidden temporary files, then the process dies of the signal.
// Ignores SIGXFSZ so that a file-size limit shows as a write error. Call
// once at start, before starting threads.
void InstallSignalCleanup();
// Blocks the terminating signals in the calling thread; threads it starts
// afterwards inherit the mask. Worker threads run blocked, so that signals
// reach only the main thread.
void BlockSignals();
void UnblockSignals();
// Starts a thread with the terminating signals blocked.
std::thread StartWorker(std::function<void()> work);

}  // namespace vemo_eq

#endif
