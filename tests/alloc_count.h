// Counts the allocator calls a test program makes while counting is on, and
// makes a chosen one fail.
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
// Sets every count to zero and fails nothing any more (see FailAllocation).
void ResetAllocationCalls();
// Every call counted: allocations, failed ones included, and frees.
long AllocationCalls();
// Of those, the allocations granted and the blocks released (frees of a
// non-null pointer; realloc counts as both when it moves a block).
long AllocationsGranted();
long BlocksReleased();

// While counting is on, the n-th allocation call after the last reset
// (n >= 1, frees not counted) fails as on a heap without memory: the C
// functions return NULL with errno ENOMEM, new throws std::bad_alloc and
// the nothrow new returns NULL. The calls before and after it are granted.
// 0 fails none.
void FailAllocation(long n);

// True when the C heap functions are counted (and can fail) too, not only
// the C++ operators.
bool CountsCHeap();

}  // namespace vemo_test

#endif
