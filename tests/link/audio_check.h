#pragma once
// Comparison helpers of the audio suites.
#include <gtest/gtest.h>

#include <cstddef>

namespace audiotest {

// Equal sizes and elements; names the first difference.
template <class A, class B>
::testing::AssertionResult sameSequence(const A& a, const B& b) {
    if (std::size(a) != std::size(b))
        return ::testing::AssertionFailure() << "sizes differ: " << std::size(a) << " vs " << std::size(b);
    for (std::size_t i = 0; i < std::size(a); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "first difference at " << i << ": " << +a[i] << " vs " << +b[i];
    return ::testing::AssertionSuccess();
}

} // namespace audiotest
