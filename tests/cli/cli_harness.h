// Running vemo-eq from the tests, and making and reading its files.
#ifndef VEMO_TESTS_CLI_HARNESS_H
#define VEMO_TESTS_CLI_HARNESS_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cli_test {

struct RunResult {
    int exitCode = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;     // the signal that ended it, if any
    std::string out;    // stdout
    std::string err;    // stderr (with a terminal: everything it printed)
};

struct RunOptions {
    long fileSizeLimit = 0;                  // RLIMIT_FSIZE in bytes, 0 for none
    bool terminal = false;                   // stdout and stderr on a pseudo-terminal
    int columns = 0;                         // ... of this width (0: the default)
    long openFileLimit = 0;                  // RLIMIT_NOFILE, 0 for as is
    int user = -1;                           // run as this user id (needs root); -1: as is
    std::string stdinFile;                   // stdin redirected from this file
    const std::string* stdinPipe = nullptr;  // these bytes through a pipe (also with terminal)
    bool stdoutPipe = false;                 // stdout through a pipe (else a file)
    std::string stdoutFile;                  // stdout redirected to (truncating) this file
    bool stdoutAppend = false;               // ... appending to it instead (>>)
    bool closeStdin = false, closeStdout = false;  // started with them closed
    std::string fd3File;                           // descriptor 3 open on this file,
    int fd3Flags = 0;                              // with these open() flags
};

// Exit statuses RunTool gives when the tool could not be started at all.
constexpr int CANNOT_SWITCH_USER = 126, CANNOT_EXEC = 127;

// Runs vemo-eq with these arguments and waits for it.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts vemo-eq without waiting (stdin, stdout, stderr on /dev/null);
// returns its process id.
int StartTool(const std::vector<std::string>& args);
// Waits for a started process.
RunResult WaitTool(int pid);

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& path() const { return dir_; }
    // Names of everything in the folder, sorted.
    std::vector<std::string> List() const;

private:
    std::string dir_;
    bool mounted_ = false;
    friend std::string PrivateTmpfs(const TempDir& dir);
};

// Reproducible test audio: a sweep with noise over most of the 16-bit range,
// and some full-scale bursts so that boosts saturate.
std::vector<int16_t> TestSignal(int frames, int channels, uint32_t seed);

// Writes interleaved samples with libsndfile; format is SF_FORMAT_*.
void WriteAudio(const std::string& path, const std::vector<int16_t>& samples, int rate,
                int channels, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16);

struct Audio {
    SF_INFO info{};
    std::vector<int16_t> pcm;   // read as 16-bit
    std::vector<float> floats;  // read as float (for float files)
};
Audio ReadAudio(const std::string& path);

std::string ReadFile(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool Exists(const std::string& path);

// Replaces the temporary folder `dir` with a tmpfs in a mount namespace of
// the calling thread's own, so that devices made there (mknod) never touch
// the machine's. Returns an empty string when that is allowed, else why not
// (for GTEST_SKIP). The folder is unmounted again at its TempDir's end.
std::string PrivateTmpfs(const TempDir& dir);
// Makes a character device like /dev/null (1, 3) in such a folder.
bool MakeNullDevice(const std::string& path);
// Mounts a proc filesystem of the test's own at `path` (a folder in such a
// tmpfs); returns "" or why not.
std::string MountProc(const std::string& path);

// Decodes a file with ffmpeg into interleaved 16-bit samples; false when
// ffmpeg is missing or fails.
bool DecodeWithFfmpeg(const std::string& path, std::vector<int16_t>* pcm, int* channels);

// stderr without the notes about clipped samples, which the test signals'
// full-scale bursts give.
std::string WithoutClipNotes(const std::string& err);

// Splits text into lines.
std::vector<std::string> Lines(const std::string& text);

}  // namespace cli_test

#endif
