#pragma once
// Reply frames out of the serial byte stream: bytes before an "X" are
// dropped, a frame runs from "X" to the first "Y" after it, and several
// frames in one chunk come out one after the other. A text that grows past
// kMaxFrameText without its "Y" is dropped and the search for "X" begins
// again (the longest reply, a language list of 255 letters, is 520 bytes).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace falbrek {

class FrameAssembler {
public:
    static constexpr std::size_t kMaxFrameText = 1024;

    // The frames this chunk completes, in order.
    std::vector<std::string> Feed(std::string_view chunk);
    void Reset();
    // An "X" was seen and its "Y" not yet.
    bool Started() const { return started_; }

private:
    std::string text_;
    bool started_ = false;
};

} // namespace falbrek
