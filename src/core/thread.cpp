/*
 * Starts and joins threads, lets go of a thread's recorded locks, and holds threads at a barrier.
 * A thread_t carries the function in and its result out: Thread_CreateThread allocates it,
 * RunThread fills in the result, and Thread_WaitThread frees it after the join, so each handle
 * must be waited for exactly once.
 */
#include "core/thread.h"

#include "core/error.h"

#include <algorithm>

struct thread_t {
    int (*function)(void*);
    void* data;
    int result = 0;
    pthread_t handle{};
};

thread_local constinit held_locks_t held_locks{};

namespace {

// Set during static initialisation, which runs on the thread that starts the program.
const pthread_t main_thread = pthread_self();
thread_local bool created = false;

void* RunThread(void* argument)
{
    auto& thread = *static_cast<thread_t*>(argument);
    created = true;
    try {
        thread.result = thread.function(thread.data);
    } catch (const thread_fatal_t&) {
        thread.result = 1;
    }
    return nullptr;
}

} // namespace

thread_t* Thread_CreateThread(int (*function)(void*), void* data)
{
    auto* thread = new thread_t{function, data};
    if (const int error = pthread_create(&thread->handle, nullptr, RunThread, thread))
        Sys_Error("Thread_CreateThread: error %i", error);
    return thread;
}

int Thread_WaitThread(thread_t* thread)
{
    pthread_join(thread->handle, nullptr);
    const int result = thread->result;
    delete thread;
    return result;
}

void Thread_ReleaseHeldLocks(const void* kept)
{
    unsigned kept_count = 0;
    held_locks_t::entry_t kept_entry{};
    for (unsigned i = std::min(held_locks.count, held_locks_t::RECORDED); i-- > 0;) {
        const held_locks_t::entry_t entry = held_locks.entries[i];
        if (entry.lock == kept) {
            kept_entry = entry;
            kept_count++;
        } else {
            // Unlocks without going through held_locks_t::remove, so the entries do not shift
            // under this loop.
            entry.release(entry.lock);
        }
    }
    // A kept mutex taken three times keeps three entries, so its later unlocks still balance.
    std::fill_n(held_locks.entries, kept_count, kept_entry);
    held_locks.count = kept_count;
}

bool Thread_IsMain()
{
    return pthread_equal(pthread_self(), main_thread);
}

bool Thread_IsCreated()
{
    return created;
}

void barrier_t::wait()
{
    lock_guard_t lock(mutex);
    if (++arrived == count) {
        arrived = 0;
        round++;
        released.broadcast();
        return;
    }
    // Waits for the round to change, not for the count: `arrived` is back at 0 before the sleepers
    // wake, and threads may already be arriving for the next round.
    for (const unsigned waiting_in = round; round == waiting_in;)
        released.wait(mutex);
}
