#include "messages.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "files/standard.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define VEMO_EQ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEMO_EQ_SANITIZED 1
#endif
#ifdef VEMO_EQ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace vemo_eq {

namespace {

std::mutex gLock;
int gErrFd = STDERR_FILENO;
bool gTerminal = false;
bool gNotes = true;
std::string gStatus;  // the progress line on screen, if any

void WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(gErrFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report it
        done += static_cast<size_t>(n);
    }
}

std::string Clearing() { return gStatus.empty() ? "" : "\r\033[K"; }

// A message as one line that draws nothing but itself: control characters
// (in a file's name, say) are shown escaped, as \n, \t, \r or \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
            continue;
        }
        const char* named = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : nullptr;
        if (named) {
            out += named;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void SetUpMessages() {
    // A closed descriptor gets /dev/null opened the wrong way round: no
    // file lands on it, and reading or writing it fails as it should.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            MarkStartedClosed(fd);
            open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        }
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0 && dup2(null, STDERR_FILENO) == STDERR_FILENO) {
        gErrFd = saved;
#ifdef VEMO_EQ_SANITIZED
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved)));
#endif
    } else if (saved >= 0) {
        close(saved);
    }
    if (null >= 0) close(null);
    gTerminal = isatty(gErrFd) == 1;
}

void Say(const std::string& text) {
    std::lock_guard<std::mutex> lock(gLock);
    WriteAll(Clearing() + "vemo-eq: " + Printable(text) + "\n" + gStatus);
}

void Note(const std::string& text) {
    if (gNotes) Say("note: " + text);
}

void SetNotesShown(bool shown) { gNotes = shown; }

bool MessagesOnTerminal() { return gTerminal; }

int TerminalColumns() {
    struct winsize size;
    if (ioctl(gErrFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void DrawStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(gLock);
    if (text.empty() && gStatus.empty()) return;
    gStatus = text;
    WriteAll("\r\033[K" + text);
}

void KeepStatus() {
    std::lock_guard<std::mutex> lock(gLock);
    if (gStatus.empty()) return;
    gStatus.clear();
    WriteAll("\n");
}

}  // namespace vemo_eq
