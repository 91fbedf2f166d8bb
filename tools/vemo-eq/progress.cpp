/*
 * Draws a progress bar with elapsed and remaining time through DrawStatus(), and does nothing when
 * it is not wanted or the messages do not go to a terminal. The constructor draws an empty bar,
 * Update() redraws it at a limited pace, and Finish() draws the last state and leaves it on
 * screen. SetUpMessages() has to run before construction, since it determines whether there is a
 * terminal.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "messages.h"

namespace vemo_eq {

namespace {

std::string Clock(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounds to whole seconds before splitting, so 59.6 becomes 1:00 and not 0:60.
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
    // At most about ten redraws a second; updates in between are dropped, not queued.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(fraction, label);
}

void Progress::Finish(double fraction, const std::string& label) {
    if (!shown_ || finished_) return;
    // Bypasses the pace limit, so the final state is always shown.
    Draw(fraction, label);
    KeepStatus();
    finished_ = true;
}

// "[####------] 42%  3/10 files  elapsed 0:12  remaining 0:17", fitted to
// the terminal: the bar narrows first, then the times shorten and go, then
// the label.
void Progress::Draw(double fraction, const std::string& label) {
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Assumes a steady pace: 12 s at 42% gives 12 x 0.58 / 0.42, about 17 s. At 0 there is nothing
    // to divide by.
    const std::string remaining =
        fraction > 0.0 ? Clock(elapsed * (1.0 - fraction) / fraction) : std::string("--:--");
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
    const std::string tag = label.empty() ? "" : "  " + label;
    const std::string tails[] = {tag + "  elapsed " + Clock(elapsed) + "  remaining " + remaining,
                                 tag + "  remaining " + remaining, tag + "  " + remaining, tag, ""};
    // One column stays free: a line that fills the last one wraps on some
    // terminals.
    const size_t room = static_cast<size_t>(std::max(TerminalColumns() - 1, 8));
    constexpr size_t MOST_BAR = 30, LEAST_BAR = 10;
    for (const std::string& tail : tails) {
        const size_t fixed = 3 + std::strlen(percent) + tail.size();  // "[", "] ", percent, tail
        // With 80 columns room is 79; a 42-character tail makes fixed 49 and leaves a bar of 30.
        // The empty tail is never skipped, so something is drawn.
        if (fixed + LEAST_BAR > room && !tail.empty()) continue;
        const size_t width = fixed >= room ? 0 : std::min(MOST_BAR, room - fixed);
        const size_t filled = static_cast<size_t>(fraction * static_cast<double>(width));
        const std::string bar = std::string(filled, '#') + std::string(width - filled, '-');
        std::string text = width > 0 ? "[" + bar + "] " + percent + tail : percent + tail;
        if (text.size() > room) text.resize(room);
        return DrawStatus(text);
    }
}

}  // namespace vemo_eq
