// Counts the allocator calls a test program makes while counting is on.
//
// Linking alloc_count.cpp into a test program replaces its allocator: the
// C heap functions where the C library lets a program interpose them (glibc,
// outside sanitizer builds, whose runtimes bring their own allocator) and
// the C++ allocation operators everywhere. Every call, frees included, is
// counted while counting is on. One copy per program: add alloc_count.cpp to
// the program's sources.
#ifndef VEMO_TESTS_ALLOC_COUNT_H
#define VEMO_TESTS_ALLOC_COUNT_H

namespace vemo_test {

// Turns counting on or off; counts add up until ResetAllocationCalls().
void CountAllocations(bool on);
void ResetAllocationCalls();
long AllocationCalls();

// True when the C heap functions are counted too, not only the C++ operators.
bool CountsCHeap();

}  // namespace vemo_test

#endif
