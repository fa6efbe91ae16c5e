/*
 * Runs a plain function on a std::thread and keeps its state in the CThread, which must outlive
 * the run. The stop request is only a flag: the worker function has to poll it and return by
 * itself.
 */
#include "Thread/Platform_Thread.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace {
thread_local intptr_t t_mainMark = 0;
}

void Thread_MarkMain() { t_mainMark = 1; }
bool Thread_IsMain() { return t_mainMark != 0; }
void Thread_SetMainMark(intptr_t value) { t_mainMark = value; }
intptr_t Thread_GetMainMark() { return t_mainMark; }

void Thread_Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A failed allocation leaves null here, which is why the stop calls test the pointer before
// locking.
CThread::CThread() : m_termMutex(new (std::nothrow) CMutex("TermMutex")) {}

CThread::~CThread()
{
    // A thread still joinable here would terminate the process; wait for it.
    if (m_handle.joinable())
        m_handle.join();
    delete m_termMutex;
}

bool CThread::Start(CThreadFunc func, void* data)
{
    m_userData = data;
    m_func = func;
    // Set before the thread exists, so a function that returns at once cannot have its false
    // overwritten.
    m_running = true;
    try {
        m_handle = std::thread(&CThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        m_lastError = static_cast<uint32_t>(e.code().value());
        m_running = false;
        return false;
    }
    return true;
}

void CThread::ThreadProc(CThread* thread)
{
    t_mainMark = 0;
    thread->m_exitCode = thread->m_func ? thread->m_func(thread) : 0;
    // Written after the exit code, so whoever sees false here can read the finished code.
    thread->m_running = false;
}

void CThread::WaitForExit()
{
    // A thread cannot join itself, so a call from the worker returns at once.
    if (m_handle.joinable() && m_handle.get_id() != std::this_thread::get_id())
        m_handle.join();
}

void CThread::RequestStop()
{
    if (m_termMutex) m_termMutex->Lock();
    m_stopRequest = true;
    if (m_termMutex) m_termMutex->Unlock();
}

bool CThread::StopRequested()
{
    if (m_termMutex) m_termMutex->Lock();
    bool stop = m_stopRequest;
    if (m_termMutex) m_termMutex->Unlock();
    return stop;
}
