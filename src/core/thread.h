// Locks and threads. Every mutex is recursive, and usable before main and after it.
#pragma once

#include <pthread.h>

// What this thread holds, newest last, so that a thread that ends the program can let go of it first: the frames that
// took it never return. Each taking counts, also a mutex's second one.
struct held_locks_t {
    static constexpr unsigned RECORDED = 64;
    struct entry_t {
        void* lock;
        void (*release)(void* lock);
    };

    void add(void* lock, void (*release)(void*))
    {
        if (count < RECORDED)
            entries[count] = {lock, release};
        count++;
    }

    // A lock taken beyond the recorded ones is let go of before them, or not recorded at all.
    void remove(void* lock)
    {
        if (count > RECORDED) {
            count--;
            return;
        }
        for (unsigned i = count; i-- > 0;) {
            if (entries[i].lock == lock) {
                for (; i + 1 < count; i++)
                    entries[i] = entries[i + 1];
                count--;
                return;
            }
        }
    }

    entry_t entries[RECORDED];
    unsigned count;
};
extern thread_local constinit held_locks_t held_locks;

// For a thread that is about to end the program: lets go of every lock it holds but `kept`, newest first, since the
// shutdown waits for the other threads, which may be waiting for one of them.
void Thread_ReleaseHeldLocks(const void* kept);

class mutex_t {
public:
    constexpr mutex_t() = default;
    mutex_t(const mutex_t&) = delete;
    mutex_t& operator=(const mutex_t&) = delete;

    void lock()
    {
        pthread_mutex_lock(&handle);
        held_locks.add(this, release);
    }

    bool try_lock()
    {
        if (pthread_mutex_trylock(&handle) != 0)
            return false;
        held_locks.add(this, release);
        return true;
    }

    void unlock()
    {
        held_locks.remove(this);
        pthread_mutex_unlock(&handle);
    }

private:
    friend class condition_t;
    static void release(void* mutex) { pthread_mutex_unlock(&static_cast<mutex_t*>(mutex)->handle); }

    pthread_mutex_t handle = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

class [[nodiscard]] lock_guard_t {
public:
    explicit lock_guard_t(mutex_t& mutex) : mutex(mutex) { mutex.lock(); }
    ~lock_guard_t() { mutex.unlock(); }
    lock_guard_t(const lock_guard_t&) = delete;
    lock_guard_t& operator=(const lock_guard_t&) = delete;

private:
    mutex_t& mutex;
};

class condition_t {
public:
    constexpr condition_t() = default;
    condition_t(const condition_t&) = delete;
    condition_t& operator=(const condition_t&) = delete;

    void signal() { pthread_cond_signal(&handle); }
    void broadcast() { pthread_cond_broadcast(&handle); }
    // The mutex must be held exactly once.
    void wait(mutex_t& mutex) { pthread_cond_wait(&handle, &mutex.handle); }

private:
    pthread_cond_t handle = PTHREAD_COND_INITIALIZER;
};

// Holds threads back until `count` of them wait.
class barrier_t {
public:
    explicit barrier_t(unsigned count) : count(count) {}
    void wait();

private:
    mutex_t mutex;
    condition_t released;
    unsigned count;
    unsigned arrived = 0;
    unsigned round = 0;
};

struct thread_t;

// A fatal error on the thread ends it there, as though the function had returned 1, and the main thread ends the
// program (Sys_Error).
thread_t* Thread_CreateThread(int (*function)(void* data), void* data);
// Ends the handle's life, and returns what the function returned.
int Thread_WaitThread(thread_t* thread);

// Whether this is the thread that started the program.
bool Thread_IsMain();
// Whether Thread_CreateThread started this one.
bool Thread_IsCreated();
