// Spreads independent jobs over the machine's cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace tools {

// Calls job(i) for every i below count, in no particular order. An exception reaches the caller.
void ForEachIndex(size_t count, const auto& job)
{
    std::atomic<size_t> next = 0;
    std::vector<std::future<void>> workers;
    while (workers.size() < std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8))
        workers.push_back(std::async(std::launch::async, [&] {
            for (size_t i = next++; i < count; i = next++)
                job(i);
        }));
    for (std::future<void>& worker : workers)
        worker.get();
}

} // namespace tools
