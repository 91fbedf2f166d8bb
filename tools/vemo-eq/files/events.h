// What a file run says while it goes: its notes, its levels line and its
// progress, handed to the caller instead of printed.
#ifndef VEMO_EQ_EVENTS_H
#define VEMO_EQ_EVENTS_H

#include <functional>
#include <string>

namespace vemo_eq {

// What a run says while it goes, each called on the thread that runs the
// file (the caller of EqualizeAudioFile); any may be empty.
struct FileEvents {
    // A note, as vemo-eq prints it after "vemo-eq: note: " ("in.wav has
    // 24-bit samples; ..."); none with options.quiet.
    std::function<void(const std::string&)> note;
    // With eq.printLevels: "in.wav: preamp P, levels L,L,... (...)", the
    // line of levels that run.
    std::function<void(const std::string&)> levels;
    // Now and then: the seconds of audio written so far, and of how many
    // (0: unknown).
    std::function<void(double done, double total)> progress;
};

}  // namespace vemo_eq

#endif
