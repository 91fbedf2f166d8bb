// How a run of vemo-eq stops: its exit statuses, and the failure that
// carries one with its message.
#ifndef VEMO_EQ_FAILURE_H
#define VEMO_EQ_FAILURE_H

#include <string>

namespace vemo_eq {

// Exit statuses. Every failure prints one line on stderr first.
enum class ExitCode : int {
    Ok = 0,
    Internal = 1,  // the library refused a context, out of memory
    Usage = 2,     // bad command line: unknown option, bad value, unusable format
    Input = 3,     // the input file: missing, unreadable, unsupported
    Output = 4,    // an output file: cannot be written, is the input
};

// Thrown to stop with a message and an exit status; main() prints it (an
// empty message: already reported).
struct Failure {
    ExitCode code;
    std::string message;
    int errnum = 0;  // the system's error behind it, where there is one
};
[[noreturn]] void Fail(ExitCode code, const std::string& message);
// The same, keeping the system's error number `err` (errno) behind it.
[[noreturn]] void FailSystem(ExitCode code, int err, const std::string& message);
// The reader of a stream output went away (`vemo-eq in.wav - | head`):
// main() ends the process by SIGPIPE without a message, as a tool writing
// to a closed pipe does.
[[noreturn]] void FailBrokenPipe();
bool IsBrokenPipe(const Failure& failure);

}  // namespace vemo_eq

#endif
