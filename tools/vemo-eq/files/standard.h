// The standard streams as the process started: a program that opens
// /dev/null on a closed descriptor 0 to 2 (so that no file lands there)
// marks it here, and "-" then stays an error instead of an empty stream.
#ifndef VEMO_EQ_STANDARD_H
#define VEMO_EQ_STANDARD_H

namespace vemo_eq {

void MarkStartedClosed(int fd);
// The descriptor (0 to 2) was marked closed at the start.
bool StartedClosed(int fd);

}  // namespace vemo_eq

#endif
