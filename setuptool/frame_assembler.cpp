/*
 * Cuts a serial stream into frames, holding an unfinished one in text_ between calls, so a chunk
 * may end anywhere inside a frame.
 */
#include "setuptool/frame_assembler.h"

namespace falbrek {

std::vector<std::string> FrameAssembler::Feed(std::string_view chunk) {
    std::vector<std::string> frames;
    std::size_t at = 0;
    while (at < chunk.size()) {
        if (!started_) {
            const std::size_t x = chunk.find('X', at);
            if (x == std::string_view::npos)
                break;
            started_ = true;
            text_.clear();
            at = x;
        }
        const std::size_t y = chunk.find('Y', at);
        // With "abX01Yc", at is 2 and end is 6: "X01Y" comes out and the "c" is dropped.
        const std::size_t end = y == std::string_view::npos ? chunk.size() : y + 1;
        text_.append(chunk.substr(at, end - at));
        at = end;
        if (y != std::string_view::npos) {
            // A moved-from string has unspecified content, hence the clear.
            frames.push_back(std::move(text_));
            text_.clear();
            started_ = false;
        } else if (text_.size() > kMaxFrameText) {
            Reset();
        }
    }
    return frames;
}

void FrameAssembler::Reset() {
    text_.clear();
    started_ = false;
}

} // namespace falbrek
