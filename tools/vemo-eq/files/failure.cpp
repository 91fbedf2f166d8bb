/*
 * Each way to stop throws a Failure; a broken pipe differs by its message.
 */
#include "failure.h"

namespace vemo_eq {

namespace {
// IsBrokenPipe compares the whole text, so other messages don't match.
const char BROKEN_PIPE[] = "\x01broken pipe";
}

void Fail(ExitCode code, const std::string& message) { throw Failure{code, message}; }

void FailSystem(ExitCode code, int err, const std::string& message) {
    throw Failure{code, message, err};
}

void FailBrokenPipe() { throw Failure{ExitCode::Output, BROKEN_PIPE}; }

bool IsBrokenPipe(const Failure& failure) { return failure.message == BROKEN_PIPE; }

}  // namespace vemo_eq
