#pragma once
#include <cstddef>
#include <cstdint>

// A 32-bit picture: blue, green, red and one byte drawing ignores per pixel,
// rows top to bottom without gaps. The block may be larger than
// width x height x 4 bytes (it always holds at least that).
class PictureBuffer {
public:
    PictureBuffer() = default;
    ~PictureBuffer();
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;

    std::uint8_t* Data() const { return data_; }
    std::size_t Capacity() const { return capacity_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // A new zeroed block of max(bytes, width x height x 4) bytes for a
    // picture of width x height. When memory runs out the old block and
    // size stay and the result is false.
    bool Reallocate(int width, int height, std::size_t bytes);
    // Records a new size within the block and zeroes that picture.
    bool Resize(int width, int height);
    void Clear();   // the picture turns black

private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    int width_ = 0;
    int height_ = 0;
};
