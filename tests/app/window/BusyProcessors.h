// Threads that keep every processor busy while they live, as a loaded machine is: for at most
// the time given, so that a test that ends badly does not leave them running.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace demotest {

class BusyProcessors {
public:
    explicit BusyProcessors(std::chrono::seconds limit = std::chrono::minutes(10))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads.emplace_back([this, until] {
                for (unsigned spin = 0; !stop.load(std::memory_order_relaxed); ++spin) {
                    if (spin % 4096 == 0 && std::chrono::steady_clock::now() > until) break;
                }
            });
        }
    }
    ~BusyProcessors()
    {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

} // namespace demotest
