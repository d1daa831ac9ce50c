// A replacement of the global operator new (every form) for the tests: inert
// until armed, then it counts the heap allocations it sees and can make the
// k-th one (or every one from the k-th on) fail as the heap would when
// exhausted. Blocks handed out while armed are tagged, so that a run can check
// that it freed everything it allocated.
#pragma once

#include <cstddef>

namespace failing_allocator {

// Allocations made while this answers true are neither counted nor failed
// (the simulated Windows' own bookkeeping).
void SetBypass(bool (*bypass)());

// From now on count allocations; the `failAt`-th (1-based) fails, and with
// `persistent` every later one too. `failAt` 0 only counts.
void Arm(std::size_t failAt, bool persistent);
void Disarm();

// Allocations seen since the last Arm.
std::size_t Count();
// Whether an allocation has been failed since the last Arm.
bool Failed();
// Tagged blocks not yet freed.
std::size_t LiveTagged();

}  // namespace failing_allocator
