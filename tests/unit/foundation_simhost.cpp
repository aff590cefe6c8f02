// The simulated host's own parts that the effect relies on being real: handles, faults, worlds and row
// spreading. A host part that quietly does nothing would let effect faults through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "simhost/Parallel.h"
#include "simhost/PixelAccess.h"
#include "simhost/SimHost.h"
#include "simhost/World.h"
#include "simhost/WorldSuites.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

namespace {

// Each test gets a fresh SimHost and its own home directory. home_, host_ and handles_ are built
// in the order they are declared, and TearDown releases the handle suite that the initializer
// acquired, so acquires and releases stay balanced.
class SimHostPartsTest : public ::testing::Test {
protected:
    testsupport::ScopedHome home_;
    simhost::SimHost host_;
    // This runs while the members are being built, after host_ exists because host_ is declared
    // first. Moving handles_ above host_ would call AcquireSuite on a host not yet built. A failed
    // acquire leaves s null, which the first assertion of each handle test catches.
    const PF_HandleSuite2* handles_ = [this] {
        const void* s = nullptr;
        host_.AcquireSuite(kPFHandleSuite, 2, &s);
        return static_cast<const PF_HandleSuite2*>(s);
    }();
    void TearDown() override { host_.ReleaseSuite(kPFHandleSuite, 2); }
};

TEST_F(SimHostPartsTest, HandlesHoldRealZeroedMemoryUntilDisposed) {
    ASSERT_NE(handles_, nullptr);
    PF_Handle h = handles_->host_new_handle(64);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(handles_->host_get_handle_size(h), 64u);
    auto* p = static_cast<unsigned char*>(handles_->host_lock_handle(h));
    ASSERT_EQ(p, *h) << "a locked handle's block is what the handle points at";
    // A fresh block must read as all zeros before anything is written to it.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 7, 64);
    EXPECT_EQ(host_.Handles().LockCount(h), 1);
    handles_->host_unlock_handle(h);
    EXPECT_EQ(host_.Handles().Live(), 1);
    handles_->host_dispose_handle(h);
    // Disposal takes the live count from 1 down to 0.
    EXPECT_EQ(host_.Handles().Live(), 0);
    // Using it after disposal is counted as the effect's fault, not followed.
    handles_->host_dispose_handle(h);
    EXPECT_EQ(handles_->host_lock_handle(h), nullptr);
    // Two misuses are counted: the second dispose and the lock after disposal. The lock returns
    // null instead of a pointer into a freed block.
    EXPECT_EQ(host_.Handles().BadHandleCalls(), 2);
}

// The handle is made through the utility callbacks and disposed through the suite. With two
// separate stores, IsLive or the final Live count would fail.
TEST_F(SimHostPartsTest, TheUtilityCallbacksShareTheHandleStore) {
    PF_Handle h = host_.Utils().host_new_handle(8);
    EXPECT_TRUE(host_.Handles().IsLive(h));
    handles_->host_dispose_handle(h);
    EXPECT_EQ(host_.Handles().Live(), 0);
}

// Resize takes a pointer to the handle because resizing may replace the block. A locked block must
// be refused.
TEST_F(SimHostPartsTest, ResizingKeepsTheContentsAndRefusesALockedBlock) {
    PF_Handle h = handles_->host_new_handle(4);
    std::memcpy(handles_->host_lock_handle(h), "abcd", 4);
    EXPECT_NE(handles_->host_resize_handle(16, &h), PF_Err_NONE);
    handles_->host_unlock_handle(h);
    ASSERT_EQ(handles_->host_resize_handle(16, &h), PF_Err_NONE);
    const char* p = static_cast<const char*>(handles_->host_lock_handle(h));
    EXPECT_EQ(std::string(p, 4), "abcd");
    // After growing from 4 to 16 bytes, the first four bytes are kept and the new tail reads zero,
    // as byte 15 shows.
    EXPECT_EQ(p[15], 0);
    handles_->host_unlock_handle(h);
    handles_->host_dispose_handle(h);
}

// FailCall with 2 fails only the second call, so a and c succeed and b is null. FailCallsFrom with
// 1 fails the first call and every call after it until Clear.
TEST_F(SimHostPartsTest, TheNthCallOfANamedHostCallFailsOnDemand) {
    host_.Faults().FailCall("host_new_handle", 2);
    PF_Handle a = handles_->host_new_handle(1);
    PF_Handle b = handles_->host_new_handle(1);
    PF_Handle c = handles_->host_new_handle(1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    host_.Faults().FailCallsFrom("host_lock_handle", 1);
    EXPECT_EQ(handles_->host_lock_handle(a), nullptr);
    EXPECT_EQ(handles_->host_lock_handle(c), nullptr);
    host_.Faults().Clear();
    EXPECT_NE(handles_->host_lock_handle(a), nullptr);
    handles_->host_unlock_handle(a);
    handles_->host_dispose_handle(a);
    handles_->host_dispose_handle(c);
    // The count includes the failed second call, so three calls are recorded.
    EXPECT_EQ(host_.Faults().Calls("host_new_handle"), 3);
}

// With a limit of 2, the first two checks pass. Every later check returns PF_Interrupt_CANCEL, so
// the interrupt stays on instead of firing once.
TEST_F(SimHostPartsTest, TheAbortCheckInterruptsAfterNChecks) {
    PF_InData& in = host_.InDataTemplate();
    host_.Faults().InterruptAfterAbortChecks(2);
    EXPECT_EQ(in.inter.abort(in.effect_ref), PF_Err_NONE);
    EXPECT_EQ(in.inter.abort(in.effect_ref), PF_Err_NONE);
    EXPECT_EQ(in.inter.abort(in.effect_ref), PF_Interrupt_CANCEL);
    EXPECT_EQ(in.inter.abort(in.effect_ref), PF_Interrupt_CANCEL);
}

// A suite is found only under its exact name and version. Asking for version 2 fails and resets s
// to null. The unbalanced report names the acquire that has no release, and SetSuiteMissing makes
// even the exact version fail. Failed acquires are counted per version, one each here.
TEST_F(SimHostPartsTest, SuitesAreServedByNameAndVersionAndCounted) {
    static const int table = 0;
    host_.AddSuite("PF Test Suite", 3, &table);
    const void* s = nullptr;
    EXPECT_EQ(host_.BasicSuite()->AcquireSuite("PF Test Suite", 3, &s), kSPNoError);
    EXPECT_EQ(s, &table);
    EXPECT_NE(host_.BasicSuite()->AcquireSuite("PF Test Suite", 2, &s), kSPNoError);
    EXPECT_EQ(s, nullptr);
    EXPECT_THAT(host_.UnbalancedSuites(), ::testing::Contains("PF Test Suite v3: 1 acquired, 0 released"));
    host_.BasicSuite()->ReleaseSuite("PF Test Suite", 3);
    host_.SetSuiteMissing("PF Test Suite", 3);
    EXPECT_NE(host_.BasicSuite()->AcquireSuite("PF Test Suite", 3, &s), kSPNoError);
    EXPECT_EQ(host_.Counts("PF Test Suite", 3).failedAcquires, 1);
    EXPECT_EQ(host_.Counts("PF Test Suite", 2).failedAcquires, 1);
}

// host_ is still alive, so building a second host must throw.
TEST_F(SimHostPartsTest, OnlyOneHostAtATime) { EXPECT_THROW(simhost::SimHost second, std::logic_error); }

// Records the host it was built with, so the test can check that Service passes its own host to
// the constructor.
struct ServiceProbe {
    explicit ServiceProbe(simhost::SimHost& h) : host(&h) {}
    simhost::SimHost* host;
};

TEST_F(SimHostPartsTest, AServiceIsMadeOncePerHost) {
    // FindService only looks and never builds, so it returns null before the first Service call.
    EXPECT_EQ(host_.FindService<ServiceProbe>(), nullptr);
    ServiceProbe& a = host_.Service<ServiceProbe>();
    EXPECT_EQ(&a, &host_.Service<ServiceProbe>());
    EXPECT_EQ(a.host, &host_);
}

// Pairs a depth with the pixel size and world flags that a world of that depth must report.
struct WorldCase {
    simhost::PixelDepth depth;
    size_t pixelBytes;
    A_long flags;
};

TEST(SimWorld, RowsAreRowbytesApartWithGuardedPadding) {
    const WorldCase cases[] = {
        {simhost::PixelDepth::k8, 4, PF_WorldFlag_WRITEABLE},
        {simhost::PixelDepth::k16, 8, PF_WorldFlag_WRITEABLE | PF_WorldFlag_DEEP},
        {simhost::PixelDepth::k32f, 16, PF_WorldFlag_WRITEABLE | PF_WorldFlag_FLOAT},
    };
    for (const WorldCase& c : cases) {
        // The world is 5 wide and 3 high with 12 bytes of padding per row. Rowbytes is therefore
        // 5*4+12=32 at 8 bits, 5*8+12=52 at 16 bits and 5*16+12=92 for float.
        simhost::SimWorld w(5, 3, c.depth, 12);
        const PF_EffectWorld& pf = *w.world();
        EXPECT_EQ(pf.width, 5);
        EXPECT_EQ(pf.height, 3);
        EXPECT_EQ(size_t(pf.rowbytes), 5 * c.pixelBytes + 12);
        EXPECT_EQ(pf.world_flags, c.flags);
        EXPECT_EQ(simhost::DepthOfWorld(pf), c.depth);
        // Pixel (4,2) is the last pixel of the last row. The 0.003 tolerance on reading it back
        // allows for 8-bit storage: 0.5 stored as 127 or 128 of 255 is within 0.002 either way.
        w.SetFloat(4, 2, {1.f, 0.5f, 0.25f, 0.f});
        const PF_PixelFloat p = w.GetFloat(4, 2);
        EXPECT_NEAR(p.red, 0.5f, 0.003f);
        EXPECT_NEAR(p.green, 0.25f, 0.003f);
        EXPECT_TRUE(w.PaddingIntact());
        // A write one pixel past the row's end lands in the padding and is seen.
        static_cast<unsigned char*>(pf.data)[size_t(pf.rowbytes) + 5 * c.pixelBytes] = 0;
        EXPECT_FALSE(w.PaddingIntact());

        // After the move, the PF_EffectWorld inside must point at the moved storage, not at
        // storage left behind in w.
        simhost::SimWorld moved = std::move(w);
        EXPECT_EQ(moved.world()->data, moved.Row<unsigned char>(0));
        EXPECT_EQ(moved.width(), 5);
    }
}

TEST(ParallelRows, VisitsEveryRowOnceOverSeveralThreadsAndStopsAtAnError) {
    constexpr A_long kRows = 200;
    // The vector is sized once, because atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> visits(kRows);
    std::mutex m;
    std::condition_variable second;
    std::set<std::thread::id> threads;
    bool gaveUp = false;
    EXPECT_EQ(simhost::ParallelRows(kRows, 4,
                                    [&](A_long y) {
                                        // The count is raised before the mutex is taken, so a row
                                        // visited twice shows up as 2 in the check below.
                                        ++visits[size_t(y)];
                                        std::unique_lock<std::mutex> lock(m);
                                        threads.insert(std::this_thread::get_id());
                                        // Wakes any row waiting below so it checks the thread
                                        // count again.
                                        second.notify_all();
                                        // Hold the first rows until a second thread has taken one, so a quick
                                        // caller cannot do all the rows alone before the others start. The
                                        // bound only keeps a broken ParallelRows from hanging the suite: a
                                        // loaded machine may take long to start a thread, so it is generous,
                                        // and it is spent once, not once a row.
                                        if (!gaveUp && !second.wait_for(lock, testsupport::WaitLimit(),
                                                                        [&] { return threads.size() > 1; })) {
                                            ADD_FAILURE() << "gave up waiting for a second thread to take a row";
                                            gaveUp = true;
                                        }
                                        return PF_Err_NONE;
                                    }),
              PF_Err_NONE);
    for (A_long y = 0; y < kRows; ++y) ASSERT_EQ(visits[size_t(y)].load(), 1) << y;
    EXPECT_GT(threads.size(), 1u);

    std::atomic<int> after{0};
    // With a single thread, the test expects no row past 10 to run once row 10 returns
    // PF_Interrupt_CANCEL. That error is also what ParallelRows must return.
    EXPECT_EQ(simhost::ParallelRows(kRows, 1,
                                    [&](A_long y) {
                                        if (y > 10) ++after;
                                        return y == 10 ? PF_Interrupt_CANCEL : PF_Err_NONE;
                                    }),
              PF_Interrupt_CANCEL);
    EXPECT_EQ(after.load(), 0);
}

}  // namespace

namespace {

// A world of each depth whose pixels hold the awkward values: both ends of the range, a 16-bit channel above
// the host's white, floats below 0, above 1 and NaN.
simhost::SimWorld AwkwardWorld(simhost::PixelDepth depth) {
    // The world is 5 by 2 with 8 bytes of padding per row. k numbers the pixels row by row, from 0
    // to 9.
    simhost::SimWorld w(5, 2, depth, 8);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 5; ++x) {
            const int k = int(y * 5 + x);
            switch (depth) {
                case simhost::PixelDepth::k8:
                    // The fields are alpha, red, green, blue. Alpha runs 0 to 252 in steps of 28,
                    // red runs down from 255, green alternates between 0 and 255, and blue is 1.
                    w.At<PF_Pixel>(x, y) = {A_u_char(k * 28), A_u_char(255 - k), A_u_char(k % 2 ? 255 : 0), 1};
                    break;
                case simhost::PixelDepth::k16:
                    // Alpha climbs by 3641 per pixel, reaching 32769 at k=9.
                    w.At<PF_Pixel16>(x, y) = {A_u_short(k * 3641), A_u_short(65535 - k), simhost::kMax16, 32769};
                    break;
                case simhost::PixelDepth::k32f:
                    // Alpha runs from -0.2 up to 0.97. Red is NaN, green is above 1, and blue is
                    // negative zero.
                    w.At<PF_PixelFloat>(x, y) = {k * 0.13f - 0.2f, std::numeric_limits<float>::quiet_NaN(), 1.5f,
                                                 -0.0f};
                    break;
            }
        }
    }
    return w;
}

bool SameBytes(const simhost::SimWorld& a, const simhost::SimWorld& b) {
    // Rowbytes and height are compared first, so memcmp reads only when both match. It also
    // compares the padding bytes, so a stray write into padding counts as a difference.
    return a.rowbytes() == b.rowbytes() && a.height() == b.height() &&
           std::memcmp(a.world()->data, b.world()->data, size_t(a.rowbytes()) * size_t(a.height())) == 0;
}

}  // namespace

// The row services (used by transfers, fills, copies and layer checkouts) must write exactly the bytes that
// the pixel-by-pixel read and write would, for every pair of depths, or host output would change with them.
TEST(PixelRows, RowServicesWriteWhatPixelByPixelAccessWrites) {
    using simhost::PixelDepth;
    // All nine source and target depth pairs are checked, including copies to the same depth.
    const PixelDepth depths[] = {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32f};
    for (PixelDepth from : depths) {
        for (PixelDepth to : depths) {
            SCOPED_TRACE(testing::Message() << "from depth " << int(from) << " to depth " << int(to));
            const simhost::SimWorld src = AwkwardWorld(from);
            // The three destinations are the same size, so their bytes can be compared directly.
            // Columns 0, 1 and 5 stay untouched in all three.
            simhost::SimWorld expected(6, 2, to, 8), copied(6, 2, to, 8), written(6, 2, to, 8);
            for (A_long y = 0; y < 2; ++y) {
                // Columns 1..3 of the source land on 2..4; the rest of each row is left alone.
                for (A_long x = 1; x < 4; ++x)
                    simhost::WritePixel(*expected.world(), x + 1, y, simhost::ReadPixel(*src.world(), x, y));
                simhost::CopyRow(*src.world(), 1, y, *copied.world(), 2, y, 3);
                simhost::Rgba run[3];
                simhost::ReadRow(*src.world(), 1, y, 3, run);
                simhost::WriteRow(*written.world(), 2, y, 3, run);
            }
            EXPECT_TRUE(SameBytes(copied, expected));
            EXPECT_TRUE(SameBytes(written, expected));
            // The three pixels written land at columns 2 to 4 of a 6-wide row, so nothing may
            // reach the padding.
            EXPECT_TRUE(copied.PaddingIntact());
        }
    }
}

TEST(PixelRows, FillRowWritesWhatWritePixelWrites) {
    using simhost::PixelDepth;
    // The colours are all zeros, in-range values, and values outside 0 to 1 that each depth must
    // treat the same way as WritePixel does.
    const simhost::Rgba colours[] = {{}, {1, 0.5, 0.25, 0.125}, {0.3, 1.7, -1, 0.999}};
    for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32f}) {
        for (const simhost::Rgba& c : colours) {
            SCOPED_TRACE(testing::Message() << "depth " << int(depth) << " alpha " << c.alpha);
            // Starting from the awkward pixels means the fill must leave every pixel outside x 1
            // to 3 of row 1 exactly as it was.
            simhost::SimWorld expected = AwkwardWorld(depth), filled = AwkwardWorld(depth);
            for (A_long x = 1; x < 4; ++x) simhost::WritePixel(*expected.world(), x, 1, c);
            simhost::FillRow(*filled.world(), 1, 1, 3, c);
            EXPECT_TRUE(SameBytes(filled, expected));
        }
    }
}

// A copy of equal-sized rectangles goes pixel for pixel; where the source rectangle runs past its world (here
// left, right and below), the destination keeps what it had.
TEST(PixelRows, EqualSizeCopyLeavesWhatLiesOffTheSourceAlone) {
    for (simhost::PixelDepth depth : {simhost::PixelDepth::k8, simhost::PixelDepth::k32f}) {
        SCOPED_TRACE(int(depth));
        const simhost::SimWorld src = AwkwardWorld(depth);  // 5 x 2
        simhost::SimWorld expected(8, 3, depth, 8, 0x77), copied(8, 3, depth, 8, 0x77);
        // PF_Rect fields are left, top, right, bottom, so both rectangles are 8 by 2. Destination
        // x 0 maps to source x -1, x 1 to 5 map to source x 0 to 4, and x 6 and 7 fall past the
        // right edge. Destination row 1 maps to source row 2, which lies below the source. Only
        // row 0, columns 1 to 5, gets copied.
        const PF_Rect from{-1, 1, 7, 3}, to{0, 0, 8, 2};
        for (A_long y = 0; y < 2; ++y)
            for (A_long x = 0; x < 8; ++x)
                if (x + from.left >= 0 && x + from.left < 5 && y + from.top < 2)
                    simhost::WritePixel(*expected.world(), x, y,
                                        simhost::ReadPixel(*src.world(), x + from.left, y + from.top));
        ASSERT_EQ(simhost::CopyWorld(3, src.world(), copied.world(), &from, &to), PF_Err_NONE);
        EXPECT_TRUE(SameBytes(copied, expected));
    }
}
