// A progress line on stderr: a bar, percent, elapsed and remaining time.
#ifndef VEMO_EQ_PROGRESS_H
#define VEMO_EQ_PROGRESS_H

#include <chrono>
#include <string>

namespace vemo_eq {

class Progress {
public:
    // Drawn only when `shown` and stderr is a terminal.
    explicit Progress(bool shown);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool shown() const { return shown_; }
    // `fraction` of the work is done; `label` ("3/10 files") goes after the
    // percent. Redraws at most ten times a second.
    void Update(double fraction, const std::string& label = "");
    // Draws the final state and ends the line.
    void Finish(double fraction = 1.0, const std::string& label = "");

    // Files shorter than this show no bar: they are done before it helps.
    static constexpr double MIN_SECONDS = 5.0;

private:
    void Draw(double fraction, const std::string& label);

    bool shown_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace vemo_eq

#endif
