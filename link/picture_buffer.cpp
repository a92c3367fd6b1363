/*
 * Owns one heap block for a picture. Reallocate swaps in a new block and Resize reuses the present
 * one; both keep capacity_ at or above the picture's bytes, which keeps Clear inside the block.
 */
#include "link/picture_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

std::size_t pictureBytes(int w, int h) {
    return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 : 0;
}

} // namespace

PictureBuffer::~PictureBuffer() { std::free(data_); }

bool PictureBuffer::Reallocate(int width, int height, std::size_t bytes) {
    if (width < 0 || height < 0)
        return false;
    bytes = std::max(bytes, pictureBytes(width, height));
    // calloc: fresh pages stay untouched until a picture lands in them.
    auto* block = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!block)
        return false;
    // Pointers taken earlier from Data() are invalid from here on.
    std::free(data_);
    data_ = block;
    capacity_ = bytes;
    width_ = width;
    height_ = height;
    return true;
}

bool PictureBuffer::Resize(int width, int height) {
    // Before the first Reallocate the capacity is 0, so only a size with a zero side passes.
    if (width < 0 || height < 0 || pictureBytes(width, height) > capacity_)
        return false;
    width_ = width;
    height_ = height;
    Clear();
    return true;
}

void PictureBuffer::Clear() {
    if (data_)
        std::memset(data_, 0, pictureBytes(width_, height_));
}
