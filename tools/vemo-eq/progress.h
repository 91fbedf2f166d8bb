// A progress bar on stderr: percent, elapsed and remaining time.
#ifndef VEMO_EQ_PROGRESS_H
#define VEMO_EQ_PROGRESS_H

#include <chrono>
#include <cstdint>

namespace vemo_eq {

class Progress {
public:
    // Shown only when `enabled`, stderr is a terminal, the length is known
    // and the audio is longer than kMinSeconds.
    Progress(bool enabled, int64_t totalFrames, int sampleRate);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(int64_t doneFrames);
    // Draws 100 % and ends the line.
    void Finish();

    static constexpr double kMinSeconds = 5.0;

private:
    void Draw(int64_t doneFrames);

    bool shown_ = false;
    bool finished_ = false;
    int64_t total_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace vemo_eq

#endif
