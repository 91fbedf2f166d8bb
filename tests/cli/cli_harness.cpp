/*
 * Runs the tool as a child process with chosen descriptors, limits and user, and turns its wait
 * status and output into a RunResult. RunTool does this in one call: it forks, feeds stdin from a
 * second thread, drains the output, then reaps the child. StartTool and WaitTool split the same
 * work, so a test can act on the process in between. The other functions prepare and inspect what
 * the tool works on: scratch folders, private mounts, generated audio and file contents. The mount
 * helpers report failure as text instead of throwing, so a test can skip.
 */
#include "cli_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace cli_test {

namespace {

// The pointers refer to the strings in storage, so it must outlive the result and stay unchanged.
// They are taken only after the last insertion, since growing the vector would move the strings.
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>* storage) {
    storage->clear();
    storage->push_back(VEMO_EQ_PATH);
    storage->insert(storage->end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : *storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return argv;
}

// Reads from the current offset and, on a pipe, blocks until every copy of the write end is
// closed.
std::string Slurp(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EOF, or EIO once a terminal's other side is closed
    }
    return text;
}

// Only one branch applies to an ended process, and the other field keeps its default: exit status
// 3 gives exitCode 3 and signal 0, while SIGKILL gives exitCode -1 and signal 9.
RunResult Status(int status) {
    RunResult r;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

// Empties the folder depth first, because rmdir takes only an empty one. lstat does not follow
// links, so a symbolic link to a folder is itself unlinked and its target is left alone.
void RemoveTree(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

}  // namespace

// The terminal branch uses only columns and stdinPipe from the options; the redirections, limits
// and user apply to the second branch alone.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(args, &storage);
    if (options.terminal) {
        int master = -1, in[2] = {-1, -1};
        // O_CLOEXEC closes the original descriptors at exec, while the dup2 copy on 0 stays open.
        // Otherwise the tool would hold a write end of its own stdin and never see its end.
        if (options.stdinPipe && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(options.columns > 0 ? options.columns : 80);
        // The child gets the pseudo-terminal as stdin, stdout and stderr, so both output streams
        // arrive mixed on master.
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) throw std::runtime_error("forkpty failed");
        if (pid == 0) {
            if (options.stdinPipe) dup2(in[0], 0);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::thread feeder;
        if (options.stdinPipe) {
            close(in[0]);
            // Writing from a thread of its own avoids a deadlock: with more data than the pipe
            // holds, this thread would block in write while the tool blocks on output nobody
            // reads.
            feeder = std::thread([&] {
                // This holds for the whole process, not just the thread. A tool that stops reading
                // early then makes write fail instead of ending the test program.
                signal(SIGPIPE, SIG_IGN);
                const std::string& data = *options.stdinPipe;
                for (size_t done = 0; done < data.size();) {
                    const ssize_t n = write(in[1], data.data() + done, data.size() - done);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                close(in[1]);
            });
        }
        RunResult r;
        // Drained before waitpid, since a tool blocked on a full terminal buffer would never exit.
        const std::string text = Slurp(master);
        int status = 0;
        waitpid(pid, &status, 0);
        if (feeder.joinable()) feeder.join();
        close(master);
        r = Status(status);
        r.err = text;
        return r;
    }
    char outName[] = "/tmp/vemo-cli-out-XXXXXX";
    char errName[] = "/tmp/vemo-cli-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    // The open descriptors keep the nameless files alive, so nothing is left in /tmp however the
    // run ends.
    unlink(outName);
    unlink(errName);
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (options.stdinPipe && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.stdoutPipe && pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Redirections come first, then limits, then the user, so the files are opened with the
        // test's own rights and limits.
        dup2(outFd, 1);
        dup2(errFd, 2);
        int in = -1;
        if (options.stdinPipe)
            in = inPipe[0];
        else if (!options.stdinFile.empty())
            in = open(options.stdinFile.c_str(), O_RDONLY);
        else
            in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        // Closed after the dup2, so closeStdin wins over any stdin source. Likewise stdoutFile
        // wins over stdoutPipe below, and closeStdout over both.
        if (options.closeStdin) close(0);
        if (options.stdoutPipe) dup2(outPipe[1], 1);
        if (!options.stdoutFile.empty()) {
            const int f =
                open(options.stdoutFile.c_str(),
                     O_WRONLY | O_CREAT | (options.stdoutAppend ? O_APPEND : O_TRUNC), 0644);
            dup2(f, 1);
        }
        if (options.closeStdout) close(1);
        if (!options.fd3File.empty()) {
            const int f = open(options.fd3File.c_str(), options.fd3Flags, 0644);
            // Descriptor 3 may already be taken here, for instance by outFd. dup2 replaces it, and
            // by now 0, 1 and 2 hold their own copies.
            if (f < 0 || dup2(f, 3) != 3) _exit(CANNOT_EXEC);
        }
        if (options.openFileLimit > 0) {
            struct rlimit limit;
            // Soft and hard limits are set alike, so a tool without privileges cannot raise its
            // own again.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.openFileLimit);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // This limit also covers stdout when it goes to a file, including the temporary one, but
        // not a pipe.
        if (options.fileSizeLimit > 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.user >= 0) {
            const gid_t gid = static_cast<gid_t>(options.user);
            const uid_t uid = static_cast<uid_t>(options.user);
            // setuid comes last because it gives up the root rights the other two calls need. The
            // number serves as group id too: user 1000 runs as uid 1000 and gid 1000 with no
            // supplementary groups.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(CANNOT_SWITCH_USER);
        }
        execv(argv[0], argv.data());
        _exit(CANNOT_EXEC);
    }
    std::thread feeder;
    if (options.stdinPipe) {
        // With the parent's read end closed, the feeder's write fails once the tool is gone;
        // otherwise it could block forever on a full pipe and the join below would hang.
        close(inPipe[0]);
        feeder = std::thread([&] {
            signal(SIGPIPE, SIG_IGN);
            const std::string& data = *options.stdinPipe;
            size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = write(inPipe[1], data.data() + done, data.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            close(inPipe[1]);
        });
    }
    std::string piped;
    if (options.stdoutPipe) {
        // Slurp sees the end of the pipe only when no write end is open, so the parent's copy has
        // to go first.
        close(outPipe[1]);
        piped = Slurp(outPipe[0]);
        close(outPipe[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (feeder.joinable()) feeder.join();
    RunResult r = Status(status);
    // Parent and child share one file offset, which the tool's writing has moved to the end.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    // With stdoutFile the temporary file stays empty and so does out; the test reads the named
    // file instead.
    r.out = options.stdoutPipe ? piped : Slurp(outFd);
    r.err = Slurp(errFd);
    close(outFd);
    close(errFd);
    return r;
}

// The process stays unreaped until WaitTool is called with the returned id, once for each start.
int StartTool(const std::vector<std::string>& args) {
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(args, &storage);
    const pid_t pid = fork();
    if (pid == 0) {
        // A tool that a test ends with a signal such as SIGABRT leaves no core file behind.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

RunResult WaitTool(int pid) {
    // A tool that does not end is a failure of the test, not a hang of the
    // suite: after two minutes it is killed, and its result then says
    // SIGKILL, which no test expects.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the process still runs, so this polls about once a
    // millisecond.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "vemo-eq (pid %d) did not end within two minutes; killed\n", pid);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Status(status);
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place and opens the folder to its
// owner only.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vemo-cli-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

// Unmounting comes first, as a mount point cannot be removed. It acts on the calling thread's
// mount namespace, so a folder given to PrivateTmpfs must be destroyed on the same thread.
// MNT_DETACH works even while files there are open.
TempDir::~TempDir() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    RemoveTree(dir_);
}

// The thread stays in its new namespace for the rest of its life, and tools it starts later
// inherit it and see the tmpfs.
std::string PrivateTmpfs(const TempDir& dir) {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    // A new namespace may still share mount events with the old one. Without this step the tmpfs
    // could appear in the machine's own mount tree.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    if (mount("vemo-test", dir.dir_.c_str(), "tmpfs", 0, "mode=0755,size=64m") != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    // Set only once the mount has succeeded, so the destructor never unmounts something else.
    const_cast<TempDir&>(dir).mounted_ = true;
    return "";
}

// mknod's mode is cut by the umask (022 would leave 0644), so chmod sets it again in full.
bool MakeNullDevice(const std::string& path) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
           chmod(path.c_str(), 0666) == 0;
}

std::string MountProc(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return std::string("mkdir: ") + std::strerror(errno);
    if (mount("vemo-test-proc", path.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) !=
        0)
        return std::string("no proc mount: ") + std::strerror(errno);
    return "";
}

// Asks ffprobe for the channel count, then has ffmpeg write raw samples to path + ".s16", which is
// overwritten and then removed. The path stands in single quotes in a shell command, so it must
// not contain one.
bool DecodeWithFfmpeg(const std::string& path, std::vector<int16_t>* pcm, int* channels) {
    const std::string raw = path + ".s16";
    const std::string probe =
        "ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 '" + path +
        "' 2>/dev/null";
    FILE* p = popen(probe.c_str(), "r");
    if (!p) return false;
    if (std::fscanf(p, "%d", channels) != 1) *channels = 0;
    if (pclose(p) != 0 || *channels <= 0) return false;
    const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + path +
                            "' -f s16le -acodec pcm_s16le '" + raw + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    const std::string bytes = ReadFile(raw);
    unlink(raw.c_str());
    // Two bytes make a sample and an odd last byte is dropped: 9 bytes give 4 samples. The plain
    // copy relies on a little-endian host, matching s16le.
    pcm->assign(bytes.size() / 2, 0);
    std::memcpy(pcm->data(), bytes.data(), pcm->size() * 2);
    return true;
}

// A folder that cannot be opened gives an empty list. Sorting is needed because readdir promises
// no order.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TempDir::List() const { return ListFolder(dir_); }

// The seed steps once per sample with unsigned wraparound, so equal arguments give equal samples.
std::vector<int16_t> TestSignal(int frames, int channels, uint32_t seed) {
    const double pi = 3.14159265358979323846;
    std::vector<int16_t> v(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int f = 0; f < frames; ++f) {
        // A sweep from 20 Hz to about 20 kHz (at 44.1 kHz) over the signal.
        const double t = static_cast<double>(f) / frames;
        // This is the integral of a frequency of 20 * 1000^t Hz, so the phase has no jumps: t = 0
        // gives 20 Hz, t = 0.5 about 632 Hz.
        const double phase =
            2.0 * pi * 20.0 / 44100.0 * frames * (std::pow(1000.0, t) - 1.0) / std::log(1000.0);
        // One block of 2000 frames in seven is a burst: frames 6000 to 7999, then 20000 to 21999.
        // A signal of 6000 frames or fewer has none.
        const bool burst = (f / 2000) % 7 == 3;
        for (int ch = 0; ch < channels; ++ch) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits give a value from 0 to just under 1, so the noise runs from -2000
            // to just under 2000.
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 4000.0;
            // Adding ch shifts each channel by one radian, so swapped or mixed channels show up in
            // a comparison.
            double s = 14000.0 * std::sin(phase + ch) + noise;
            if (burst) s = (seed >> 31) ? 32767.0 : -32768.0;
            v[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, s)));
        }
    }
    return v;
}

void WriteAudio(const std::string& path, const std::vector<int16_t>& samples, int rate,
                int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // libsndfile counts frames here, not samples: 8820 stereo samples are 4410 frames.
    sf_writef_short(f, samples.data(),
                    static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
    sf_close(f);
}

Audio ReadAudio(const std::string& path) {
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    if (!f) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    // Read to the end: streams written to a pipe do not know their length.
    const size_t ch = static_cast<size_t>(a.info.channels);
    std::vector<int16_t> block(4096 * ch);
    sf_count_t n;
    // The error check also follows the last, empty read, so damage that merely ends the stream
    // early is not taken for a normal end if the decoder reports it.
    do {
        n = sf_readf_short(f, block.data(), 4096);
        if (n > 0)
            a.pcm.insert(a.pcm.end(), block.begin(),
                         block.begin() + n * static_cast<sf_count_t>(ch));
        // A whole file reads without a decoder error (a FLAC stream with
        // bytes after its last frame says "lost sync").
        if (sf_error(f) != SF_ERR_NO_ERROR) {
            const std::string why = sf_strerror(f);
            sf_close(f);
            throw std::runtime_error(path + " does not read cleanly: " + why);
        }
    } while (n > 0);
    // Float files are read a second time from the start, so pcm and floats cover the same frames.
    // This needs a seekable file.
    if ((a.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        sf_seek(f, 0, SEEK_SET);
        std::vector<float> floats(4096 * ch);
        while ((n = sf_readf_float(f, floats.data(), 4096)) > 0)
            a.floats.insert(a.floats.end(), floats.begin(),
                            floats.begin() + n * static_cast<sf_count_t>(ch));
    }
    sf_close(f);
    return a;
}

// A missing file gives an empty string just as an empty one does; Exists tells them apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces what the file held. Zero bytes in data are written like any others.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// lstat looks at the name itself, so a symbolic link with no target still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Each kept line is given a newline, so text that lacked a final one gains it.
std::string WithoutClipNotes(const std::string& err) {
    std::string kept;
    for (const std::string& line : Lines(err))
        if (line.find(" clipped (") == std::string::npos) kept += line + "\n";
    return kept;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

}  // namespace cli_test
