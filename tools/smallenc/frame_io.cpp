/*
 * Reads uncompressed pictures one by one from a file or standard input, and writes encoded
 * payloads as length-prefixed records. A source is opened first, which fixes the size for raw and
 * YUV4MPEG2 input, and is then asked for frames until it returns false; PGM images carry their own
 * size, so their headers are parsed as they come. The writer fills a temporary file beside the
 * target and renames it only after every write, the flush and the close have succeeded, so a
 * failed run leaves nothing half-written under the final name.
 */
#include "tools/smallenc/frame_io.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace smallenc {

namespace {

constexpr int kMaxSide = 8192;

bool ReadExact(std::FILE* f, std::uint8_t* dst, std::size_t n) { return std::fread(dst, 1, n, f) == n; }

// One line of text (without the newline), at most max bytes.
bool ReadLine(std::FILE* f, std::string* line, std::size_t max = 1024) {
    line->clear();
    for (;;) {
        const int c = std::fgetc(f);
        // Text that ends without a newline counts as a failure too.
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        // Binary data may run on for a long way without a newline; the limit stops it from being
        // collected in memory.
        if (line->size() >= max)
            return false;
        line->push_back(static_cast<char>(c));
    }
}

bool ParseInt(const std::string& s, int* v) {
    // Six digits give at most 999999, so r cannot overflow.
    if (s.empty() || s.size() > 6)
        return false;
    int r = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        r = r * 10 + (c - '0');
    }
    *v = r;
    return true;
}

// Next header number of a PGM file, skipping white space and comments.
bool PgmNumber(std::FILE* f, int* v) {
    int c = std::fgetc(f);
    for (;;) {
        while (c != EOF && std::isspace(c))
            c = std::fgetc(f);
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = std::fgetc(f);
            continue;
        }
        break;
    }
    std::string digits;
    // Stops at seven digits, one more than ParseInt takes, so a number that is too long is refused
    // and not cut to a shorter one.
    while (c != EOF && std::isdigit(c) && digits.size() < 7) {
        digits.push_back(static_cast<char>(c));
        c = std::fgetc(f);
    }
    // The byte is already consumed, so after maxval the file stands on the first pixel. Skipping
    // further white space here would swallow pixels with values such as 10 or 32.
    if (c == EOF || !std::isspace(c))
        return false;   // exactly one white-space byte ends the number
    return ParseInt(digits, v);
}

// Low byte first, whatever the host's byte order: 320 (0x0140) is stored as 40 01.
void PutU16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// The name "-" has no dot and gives an empty result, so standard input needs its format stated.
std::string FormatFromName(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "yuv" || ext == "i420")
        return "yuv";
    if (ext == "y4m")
        return "y4m";
    if (ext == "pgm")
        return "pgm";
    return {};
}

// Standard input is not owned by the source and stays open.
FrameSource::~FrameSource() {
    if (file_ && file_ != stdin)
        std::fclose(file_);
}

// Width and height are used for raw input only. On failure error holds the reason.
bool FrameSource::Open(const std::string& path, const std::string& format, int width, int height,
                       std::string* error) {
    format_ = format;
    if (format != "yuv" && format != "y4m" && format != "pgm") {
        *error = "unknown input format '" + format + "'";
        return false;
    }
    file_ = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file_) {
        *error = "cannot open " + path;
        return false;
    }
    if (format == "yuv") {
        // Chroma planes have half the size in both directions, hence the even sides.
        if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide || (width & 1) || (height & 1)) {
            *error = "raw input needs an even size, e.g. --size 640x480";
            return false;
        }
        width_ = width;
        height_ = height;
    } else if (format == "y4m") {
        std::string line;
        // rfind with position 0 is a test for the start of the line.
        if (!ReadLine(file_, &line) || line.rfind("YUV4MPEG2", 0) != 0) {
            *error = "not a YUV4MPEG2 file";
            return false;
        }
        std::size_t pos = 9;
        while (pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            // The last token has no space after it; min turns npos into the line's length.
            const std::size_t end = std::min(line.find(' ', pos), line.size());
            const std::string tok = line.substr(pos, end - pos);
            pos = end;
            if (tok.empty())
                continue;
            // A malformed number becomes 0, which the range check after the loop refuses. Without
            // a C token mono_ stays false and chroma is expected.
            if (tok[0] == 'W' && !ParseInt(tok.substr(1), &width_))
                width_ = 0;
            else if (tok[0] == 'H' && !ParseInt(tok.substr(1), &height_))
                height_ = 0;
            else if (tok[0] == 'C') {
                const std::string c = tok.substr(1);
                if (c == "mono")
                    mono_ = true;
                else if (c.rfind("420", 0) != 0) {
                    *error = "only 4:2:0 or mono YUV4MPEG2 input is read (got C" + c + ")";
                    return false;
                }
            }
        }
        if (width_ < 2 || height_ < 2 || width_ > kMaxSide || height_ > kMaxSide || (width_ & 1) || (height_ & 1)) {
            *error = "YUV4MPEG2 size missing, odd or out of range";
            return false;
        }
    }
    return true;
}

bool FrameSource::ReadPgm(Image* frame, std::string* error) {
    // White space before the signature is skipped, so images in one file may be separated by
    // newlines.
    int c = std::fgetc(file_);
    while (c != EOF && std::isspace(c))
        c = std::fgetc(file_);
    if (c == EOF)
        return false;   // end of input
    if (c != 'P' || std::fgetc(file_) != '5') {
        *error = "not a binary PGM (P5) image";
        return false;
    }
    int w, h, maxval;
    if (!PgmNumber(file_, &w) || !PgmNumber(file_, &h) || !PgmNumber(file_, &maxval) || w < 2 || h < 2 ||
        w > kMaxSide || h > kMaxSide || maxval < 1 || maxval > 255) {
        *error = "bad PGM header (8-bit images of at least 2 x 2 only)";
        return false;
    }
    *frame = MakeImage(w, h);
    if (!ReadExact(file_, frame->y.data(), frame->y.size())) {
        *error = "PGM image data cut short";
        return false;
    }
    // Stretches the samples to the full range: with maxval 100, a 50 becomes 127. The min catches
    // samples above maxval.
    if (maxval != 255)
        for (std::uint8_t& p : frame->y)
            p = static_cast<std::uint8_t>(std::min(255, p * 255 / maxval));
    return true;
}

// Clearing error first lets the caller tell the two false results apart: empty means the input
// ended, text means it is broken.
bool FrameSource::Next(Image* frame, std::string* error) {
    error->clear();
    if (!file_)
        return false;
    if (format_ == "pgm")
        return ReadPgm(frame, error);
    if (format_ == "y4m") {
        std::string line;
        if (!ReadLine(file_, &line))
            return false;
        if (line.rfind("FRAME", 0) != 0) {
            *error = "YUV4MPEG2 frame header missing";
            return false;
        }
    }
    *frame = MakeImage(width_, height_);
    // Raw input has no frame headers, so its end shows up here as a short read and is no error. A
    // YUV4MPEG2 frame has already announced itself with its FRAME line, so missing data is one.
    if (!ReadExact(file_, frame->y.data(), frame->y.size())) {
        if (!std::feof(file_) || format_ == "y4m")
            *error = "frame cut short";
        return false;
    }
    // Mono input holds no chroma bytes; the planes keep the fill from MakeImage.
    if (!mono_ && (!ReadExact(file_, frame->cb.data(), frame->cb.size()) ||
                   !ReadExact(file_, frame->cr.data(), frame->cr.size()))) {
        *error = "frame cut short";
        return false;
    }
    return true;
}

// Nothing is scaled and the top left corner stays in place: a 160-wide picture fitted to 640
// repeats column 159 in columns 160 to 639.
Image FitTo(const Image& in, int width, int height) {
    if (in.width == width && in.height == height)
        return in;
    Image out = MakeImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.y[y * width + x] = in.y[std::min(y, in.height - 1) * in.width + std::min(x, in.width - 1)];
    const int cw = width / 2, ch = height / 2, icw = in.width / 2, ich = in.height / 2;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const int k = std::min(y, ich - 1) * icw + std::min(x, icw - 1);
            out.cb[y * cw + x] = in.cb[k];
            out.cr[y * cw + x] = in.cr[k];
        }
    return out;
}

// A file still open here never got through Close, so the partial output is deleted.
StreamFileWriter::~StreamFileWriter() {
    if (file_) {
        std::fclose(file_);
        std::remove(temp_.c_str());
    }
}

bool StreamFileWriter::Open(const std::string& path, int width, int height, int layers, bool variantA, int fps) {
    path_ = path;
    temp_ = path + ".part";
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_)
        return false;
    // Bytes not named are zero, which covers the reserved field at 14.
    std::uint8_t h[16] = {'V', 'X', 'S', 'M'};
    PutU16(h + 4, 1);
    PutU16(h + 6, static_cast<unsigned>(width));
    PutU16(h + 8, static_cast<unsigned>(height));
    h[10] = static_cast<std::uint8_t>(layers);
    h[11] = variantA ? 1 : 0;
    PutU16(h + 12, static_cast<unsigned>(fps));
    ok_ = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    return ok_;
}

bool StreamFileWriter::Write(int kind, int quant, std::uint32_t timeMs, const std::vector<std::uint8_t>& payload) {
    if (!file_)
        return false;
    std::uint8_t r[12] = {};
    PutU32(r, static_cast<std::uint32_t>(payload.size()));
    r[4] = static_cast<std::uint8_t>(kind);
    r[5] = static_cast<std::uint8_t>(quant);
    PutU32(r + 8, timeMs);
    // Once a write has failed, ok_ stays false: later records are not attempted and Close discards
    // the file.
    ok_ = ok_ && std::fwrite(r, 1, sizeof r, file_) == sizeof r &&
          std::fwrite(payload.data(), 1, payload.size(), file_) == payload.size();
    return ok_;
}

bool StreamFileWriter::Close() {
    if (!file_)
        return false;
    // ok_ stands on the right so that the flush and the close run even after an earlier failure.
    // The close has to precede the rename, because buffered data may still fail to reach the disk.
    ok_ = std::fflush(file_) == 0 && ok_;
    ok_ = std::fclose(file_) == 0 && ok_;
    file_ = nullptr;
    if (ok_ && std::rename(temp_.c_str(), path_.c_str()) != 0)
        ok_ = false;
    if (!ok_)
        std::remove(temp_.c_str());
    return ok_;
}

} // namespace smallenc
