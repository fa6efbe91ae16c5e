/*
 * Checks the mutex and the thread wrapper against real second threads. A lock is probed from
 * another thread, since the owner could simply take it again. The started thread runs until it is
 * asked to stop, and its results are read after it has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Thread/Platform_Thread.h"

TEST(CMutex, IsReentrantAndExcludesOtherThreads)
{
    CMutex m("DsMutex");
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());  // same thread again
    std::atomic<bool> got{true};
    std::thread([&] { got = m.try_lock(); if (got) m.unlock(); }).join();
    EXPECT_FALSE(got);
    // Two locks need two unlocks before another thread can get in.
    m.Unlock();
    m.Unlock();
    std::thread([&] { got = m.try_lock(); if (got) m.unlock(); }).join();
    EXPECT_TRUE(got);
}

TEST(CThread, StartRunsTheFunctionOffTheMainThread)
{
    Thread_MarkMain();
    EXPECT_TRUE(Thread_IsMain());
    // Static, so the lambda can use it without a capture; -1 differs from the expected 0.
    static std::atomic<intptr_t> markSeen{-1};
    CThread thread;
    int data = 7;
    ASSERT_TRUE(thread.Start(
        [](CThread* t) -> uint32_t {
            markSeen = Thread_GetMainMark();
            while (!t->StopRequested()) Thread_Sleep(1);
            return static_cast<uint32_t>(*static_cast<int*>(t->UserData()));
        },
        &data));
    // The function loops until this request, so waiting first would never return.
    thread.RequestStop();
    thread.WaitForExit();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.ExitCode(), 7u);
    EXPECT_EQ(markSeen.load(), 0);
    EXPECT_TRUE(Thread_IsMain());
}

TEST(CThread, MarkerIsZeroOnThreadsThatNeverWroteIt)
{
    intptr_t seen = -1;
    std::thread([&] { seen = Thread_GetMainMark(); }).join();
    EXPECT_EQ(seen, 0);
}
