// Lock and thread wrappers of the runner: a re-entrant lock, a started thread
// with a stop request, and the thread-local main-thread marker.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// Re-entrant lock. The label only names the lock where it is created.
class CMutex {
public:
    explicit CMutex(const char* label = nullptr) { (void)label; }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Same work as the constructor for storage made separately; the
    // std::recursive_mutex needs no extra set-up, so this only names it.
    void Init(const char* label) { (void)label; }

    bool Lock() { m_mutex.lock(); return true; }
    void Unlock() { m_mutex.unlock(); }
    // Standard Lockable names so std::lock_guard and friends work.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// A lock made on first use, safely from any thread, and never destroyed, so
// it outlives every static destructor that may still take it.
#define CMUTEX_ON_FIRST_USE(label)                      \
    ([]() -> CMutex& {                                  \
        static CMutex* s_mutex = new CMutex(label);     \
        return *s_mutex;                                \
    }())

class CThread;
using CThreadFunc = uint32_t (*)(CThread* thread);

// A worker thread. Its entry clears the main-thread marker on the new thread.
class CThread {
public:
    CThread();
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool Start(CThreadFunc func, void* data);
    void WaitForExit();

    // Owner side of the stop protocol: lock "TermMutex", set, unlock.
    void RequestStop();
    bool StopRequested();

    bool IsRunning() const { return m_running; }
    void* UserData() const { return m_userData; }
    uint32_t LastError() const { return m_lastError; }
    uint32_t ExitCode() const { return m_exitCode; }

    static void ThreadProc(CThread* thread);

private:
    std::thread m_handle;
    uint32_t m_lastError = 0;
    bool m_stopRequest = false;
    std::atomic<bool> m_running{false};
    void* m_userData = nullptr;
    CThreadFunc m_func = nullptr;
    CMutex* m_termMutex = nullptr;
    uint32_t m_exitCode = 0;
};

// Main-thread marker: 1 on the main thread once runner start-up marked it,
// 0 on threads started through CThread and on threads that never wrote it.
void Thread_MarkMain();
bool Thread_IsMain();
void Thread_SetMainMark(intptr_t value);
intptr_t Thread_GetMainMark();

void Thread_Sleep(uint32_t milliseconds);
