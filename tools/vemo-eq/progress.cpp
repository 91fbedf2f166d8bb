#include "progress.h"

#include <cstdio>

#include "messages.h"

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

Progress::Progress(bool shown) : shown_(shown && MessagesOnTerminal()) {
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    if (shown_) Draw(0.0, "");
}

Progress::~Progress() {
    // Stopped early (an error follows): the message starts on a line of its
    // own.
    if (shown_ && !finished_) KeepStatus();
}

void Progress::Update(double fraction, const std::string& label) {
    if (!shown_ || finished_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(fraction, label);
}

void Progress::Finish(double fraction, const std::string& label) {
    if (!shown_ || finished_) return;
    Draw(fraction, label);
    KeepStatus();
    finished_ = true;
}

void Progress::Draw(double fraction, const std::string& label) {
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    constexpr int WIDTH = 30;
    const int filled = static_cast<int>(fraction * WIDTH);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(WIDTH - filled), '-');
    const std::string remaining =
        fraction > 0.0 ? Clock(elapsed * (1.0 - fraction) / fraction) : std::string("--:--");
    char text[256];
    std::snprintf(text, sizeof text, "[%s] %3d%%%s%s  elapsed %s  remaining %s ", bar.c_str(),
                  static_cast<int>(fraction * 100.0), label.empty() ? "" : "  ", label.c_str(),
                  Clock(elapsed).c_str(), remaining.c_str());
    DrawStatus(text);
}

}  // namespace vemo_eq
