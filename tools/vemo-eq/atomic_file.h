// An output file that appears only when it is complete.
//
// The data goes to a temporary file next to the destination, which is
// renamed over the destination by Commit(). A failure before that (an
// exception, a signal) removes the temporary file and leaves whatever was at
// the destination untouched.
#ifndef VEMO_EQ_ATOMIC_FILE_H
#define VEMO_EQ_ATOMIC_FILE_H

#include <string>

namespace vemo_eq {

class AtomicFile {
public:
    // Creates the temporary file; throws Failure (kExitOutput) when the
    // destination's folder cannot take it or the destination is a folder.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Flushes to disk, closes and renames into place; throws Failure on any
    // error (the temporary file is then removed).
    void Commit();

    // Writes all of data to the file; throws Failure on error.
    void Write(const std::string& data);

private:
    void Discard();

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    int slot_ = -1;
    int mode_ = 0;
    bool committed_ = false;
};

// Removes a pending temporary file when the process gets SIGINT, SIGTERM,
// SIGHUP or SIGPIPE, then dies of that signal; also ignores SIGXFSZ so that a
// file-size limit shows as a write error. Call once at start.
void InstallSignalCleanup();

// True when a and b name the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace vemo_eq

#endif
