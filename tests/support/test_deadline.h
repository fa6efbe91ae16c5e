// How long a test waits. Every wait of the test support ends at one
// deadline: shortly before the time-out ctest gives the test's entry
// (RUNNER_TEST_TIMEOUT, in seconds, which the build sets beside each entry's
// TIMEOUT): a tenth of it, at least 5 s, is left to end what did not end and
// report it. So a slow machine meets ctest's limit and no smaller one.
// Outside ctest a test may wait 600 s. A test waits for a state (a line in a
// file, a request, a frame's dump), never for a fixed time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace test_support {

// The time the current test started.
inline std::chrono::steady_clock::time_point& TestStart()
{
    static std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}
struct TestStartListener : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { TestStart() = std::chrono::steady_clock::now(); }
};
inline const bool kTestStartListened = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestStartListener);
    return true;
}();

inline std::chrono::steady_clock::time_point TestDeadline()
{
    const char* text = getenv("RUNNER_TEST_TIMEOUT");
    const long seconds = text && atol(text) > 0 ? atol(text) : 600;
    const long margin = std::max(5L, seconds / 10);
    return TestStart() + std::chrono::seconds(std::max(1L, seconds - margin));
}

// The milliseconds left until the test's deadline (0 once it passed), for
// a wait that takes a time-out (poll, a socket's receive time-out).
inline int MillisecondsLeft()
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(TestDeadline() -
                                                                           std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Looks at the condition every `poll` until it holds (true) or the test's
// deadline has passed (false, after a last look).
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds poll = std::chrono::milliseconds(10))
{
    const auto deadline = TestDeadline();
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}

}  // namespace test_support
