// SPDX-License-Identifier: MIT
// The process's heap calls, seen and steered by the test: malloc and friends are defined by this
// test program, ahead of the C library's (glibc only; the sanitizers' runtimes own them otherwise).
#pragma once

namespace testhost::heap {

// Counts every heap call (allocations and frees) of any thread from startCounting to stopCounting,
// which answers the count.
void startCounting();
long stopCounting();

// The nth allocation from now on (1 for the next one) fails, as when memory is exhausted; the others
// succeed. stopFailing answers whether that allocation was reached.
void failAllocation(long nth);
bool stopFailing();

}  // namespace testhost::heap
