// The tests' waits on their own threads: a condition that never comes fails naming it and lets the test go on; a
// thread that never ends fails naming it and ends the test program, instead of hanging either.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "support/Await.h"

namespace {

TEST(AwaitCondition, ReturnsOnceAnotherThreadMakesItTrue) {
    std::atomic<bool> set{false};
    testsupport::TestThread setter("the setter", [&] { set = true; });
    EXPECT_TRUE(testsupport::AwaitCondition([&] { return set.load(); }, "the setter"));
    setter.Join();
}

TEST(AwaitCondition, AConditionNeverMetFailsNamingItAndReturns) {
    testing::TestPartResultArray failures;
    bool met = true;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        met = testsupport::AwaitCondition([] { return false; }, "a flag nobody sets", std::chrono::seconds(1));
    }
    EXPECT_FALSE(met);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(),
                testing::HasSubstr("gave up after 1 s waiting for a flag nobody sets"));
}

TEST(TestThreadDeathTest, AThreadThatNeverEndsEndsTheProgramNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::TestThread stuck("a thread that never ends", [] {
                for (;;) ::pause();
            });
            stuck.Join(std::chrono::seconds(1));
        },
        testing::ExitedWithCode(1), "gave up after 1 s waiting for a thread that never ends to end");
}

}  // namespace
