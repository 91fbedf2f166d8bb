// What vemo-eq says on stderr: its own lines only.
//
// The libraries behind libsndfile print warnings of their own on stderr
// (libmpg123 on a damaged MP3); SetUpMessages() points descriptor 2 at
// /dev/null so that they never show, and the tool writes to a copy of the
// real stderr instead. Lines are written whole from any thread, above the
// progress line when one is drawn.
#ifndef VEMO_EQ_MESSAGES_H
#define VEMO_EQ_MESSAGES_H

#include <string>

namespace vemo_eq {

// Call first in main(): also opens /dev/null on descriptors 0 to 2 when
// they are closed, so that no file the tool opens lands on them (read-only
// on 1 and 2, write-only on 0, so that using them still fails), and marks
// them (files/standard.h).
void SetUpMessages();

// Writes "vemo-eq: TEXT" as a line.
void Say(const std::string& text);
// Writes "vemo-eq: note: TEXT" unless notes are off (--quiet).
void Note(const std::string& text);
void SetNotesShown(bool shown);

// The progress line: drawn in place on a terminal; an empty text clears it.
bool MessagesOnTerminal();
// The terminal's width in columns (80 where it does not say).
int TerminalColumns();
void DrawStatus(const std::string& text);
// Ends the progress line, leaving it on screen.
void KeepStatus();

}  // namespace vemo_eq

#endif
