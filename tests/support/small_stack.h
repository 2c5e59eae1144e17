// Running a piece of a test on a thread of a small stack, as a worker's or another platform's may be.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

namespace test {

// Runs `work` on a thread with a stack of `bytes`. The thread has its own thread-local state, such as the current
// program: `work` sets what it needs.
template <typename Work>
void OnSmallStack(size_t bytes, Work work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      (*static_cast<Work*>(argument))();
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace test
