#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vemo_eq {

namespace {

std::string Clock(double seconds) {
    if (seconds < 0) seconds = 0;
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(bool enabled, int64_t totalFrames, int sampleRate) : total_(totalFrames) {
    shown_ = enabled && totalFrames > 0 && sampleRate > 0 &&
             static_cast<double>(totalFrames) / sampleRate > kMinSeconds && isatty(STDERR_FILENO);
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    if (shown_) Draw(0);
}

Progress::~Progress() {
    // Stopped early (an error follows): end the bar's line so the message
    // starts on a line of its own.
    if (shown_ && !finished_) std::fputs("\n", stderr);
}

void Progress::Update(int64_t doneFrames) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(doneFrames);
}

void Progress::Finish() {
    if (!shown_ || finished_) return;
    Draw(total_);
    std::fputs("\n", stderr);
    finished_ = true;
}

void Progress::Draw(int64_t doneFrames) {
    if (doneFrames > total_) doneFrames = total_;
    const double fraction = static_cast<double>(doneFrames) / static_cast<double>(total_);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    const std::string remaining =
        fraction > 0.0 ? Clock(elapsed * (1.0 - fraction) / fraction) : std::string("--:--");
    std::fprintf(stderr, "\r[%s] %3d%%  elapsed %s  remaining %s ", bar.c_str(),
                 static_cast<int>(fraction * 100.0), Clock(elapsed).c_str(), remaining.c_str());
    std::fflush(stderr);
}

}  // namespace vemo_eq
