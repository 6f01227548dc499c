// SPDX-License-Identifier: MIT
// A C++ exception never reaches the host: an entry that fails inside answers as for an unsupported
// request. Shown by running out of memory at each allocation in turn, where the plug-in's runtime
// throws: inside effEditOpen and inside main.
#include "HeapInterposer.h"
#include "PluginFixture.h"

using namespace testhost;

namespace {

// Longer than any path under test allocates; the loops below stop at the first allocation not reached.
constexpr long kMostAllocations = 10000;

}  // namespace

TEST(ExceptionBarrier, EditorOpenFailingAtAnyAllocationAnswersZeroAndCountsNothing) {
    RecordingHost host;
    ASSERT_NE(host.load(sharedLibrary(headlessPluginPath())), nullptr);
    HeadlessParent parent;
    long failures = 0;
    for (long nth = 1; nth < kMostAllocations; ++nth) {
        heap::failAllocation(nth);
        const vst2::IntPtr answer = host.dispatch(vst2::effEditOpen, 0, 0, parent.window());
        if (!heap::stopFailing()) {
            ASSERT_EQ(answer, 1) << "an open that ran out of nothing";
            break;
        }
        ++failures;
        ASSERT_EQ(answer, 0) << "allocation " << nth;
        ASSERT_EQ(parent.display.childCount, 0) << "allocation " << nth << ": no window left behind";
        // Nothing was counted: after one good open, one close takes the window away.
        ASSERT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, parent.window()), 1) << "allocation " << nth;
        host.dispatch(vst2::effEditIdle);
        host.dispatch(vst2::effEditClose);
        ASSERT_EQ(parent.display.childCount, 0) << "allocation " << nth << ": the failed open was counted";
    }
    EXPECT_GT(failures, 0) << "opening the editor allocates, so some open must have failed";
    EXPECT_EQ(observeMode(host.effect), Mode::Mono) << "the plug-in goes on processing audio";
}

TEST(ExceptionBarrier, MainFailingAtAnyAllocationAnswersNull) {
    const PluginLibrary& library = sharedLibrary(headlessPluginPath());
    long failures = 0;
    for (long nth = 1; nth < kMostAllocations; ++nth) {
        RecordingHost host;
        host.calls.reserve(8);  // the host's own bookkeeping stays out of the count
        heap::failAllocation(nth);
        vst2::AEffect* effect = host.load(library);
        if (!heap::stopFailing()) {
            ASSERT_NE(effect, nullptr);
            break;
        }
        ++failures;
        ASSERT_EQ(effect, nullptr) << "allocation " << nth;
    }
    EXPECT_GT(failures, 0);
}
