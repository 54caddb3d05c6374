#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>

namespace mkpayload {

// Runs first(firstContext) and second(secondContext) at the same time, on a
// helper thread and the caller's, and returns when both are done. When no
// thread can be started both run one after the other on the caller's thread.
using WorkFunction = void (*)(void* context);

void runPaired(WorkFunction first, void* firstContext, WorkFunction second, void* secondContext);

// The same for two callables (lambdas), which must outlive the call.
template <typename First, typename Second>
void runBoth(First& first, Second& second) {
    runPaired([](void* context) { (*static_cast<First*>(context))(); }, &first,
              [](void* context) { (*static_cast<Second*>(context))(); }, &second);
}

// Runs `first` and `second` as runBoth does; then each thread, once its own
// job is done, takes the next of `rest` not yet taken, in order, until none
// is left: the shorter job's thread takes on what follows.
template <typename First, typename Second, typename... Rest>
void runBothThenRest(First& first, Second& second, Rest&... rest) {
    const std::array<std::function<void()>, sizeof...(Rest)> queue{std::ref(rest)...};
    std::atomic<std::size_t> taken{0};
    auto takeRest = [&] {
        for (std::size_t next = taken++; next < queue.size(); next = taken++) {
            queue[next]();
        }
    };
    auto firstThenRest = [&] {
        first();
        takeRest();
    };
    auto secondThenRest = [&] {
        second();
        takeRest();
    };
    runBoth(firstThenRest, secondThenRest);
}

}  // namespace mkpayload
