// vx_smallenc: turns raw I420, YUV4MPEG2 or PGM frames into a stream file of
// small-stream frames (layout in frame_io.h), e.g.
//   ffmpeg -i in.mp4 -vf scale=320:240 -pix_fmt yuv420p -f yuv4mpegpipe - | vx_smallenc -f y4m - -o cam.vxs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/smallenc/frame_io.h"
#include "tools/smallenc/small_encoder.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: vx_smallenc [options] INPUT... -o OUTPUT\n"
                 "  -f, --format yuv|y4m|pgm  input format (default: from the file name)\n"
                 "  -s, --size WxH            size of raw yuv input\n"
                 "  --picture WxH             base picture: 320|336 x 224|240|256|272 (default 320x240)\n"
                 "  --layers 1|2|4            enhancement layers (input is fitted to twice the size)\n"
                 "  --variant A|B             decode variant (default A)\n"
                 "  --quant 0-7               quant index (default 0)\n"
                 "  --key N                   an intra picture every N frames (default 15)\n"
                 "  --copy-layer              variant A, 4 layers: layer 2 copies the base picture\n"
                 "  --multiplier N            coefficient multiplier the decoder applies (0-255)\n"
                 "  --fps N                   frames per second (default 15)\n"
                 "  --frames N                encode at most N frames\n");
}

// For "640x480" the first strtol stops at the x and the second must reach the end of the text.
// Missing digits give 0 and are refused. The outputs are written only on success.
bool ParseSize(const char* s, int* w, int* h) {
    char* end = nullptr;
    const long a = std::strtol(s, &end, 10);
    if (!end || (*end != 'x' && *end != 'X'))
        return false;
    const long b = std::strtol(end + 1, &end, 10);
    if (!end || *end || a <= 0 || b <= 0 || a > 8192 || b > 8192)
        return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// Trailing text such as "15x" is refused. A number too big for long is clamped by strtol and then
// fails the range test.
bool ParseNumber(const char* s, int lo, int hi, int* v) {
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (!end || *end || n < lo || n > hi)
        return false;
    *v = static_cast<int>(n);
    return true;
}

} // namespace

// Exit status 2 means a bad command line or unsupported settings, 1 a failure while reading,
// encoding or writing, 0 success.
int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output, format;
    // maxFrames -1 means no limit, while 0 is a real limit that writes a stream without frames.
    // The zero raw size makes Open refuse raw input when no size was given.
    int rawW = 0, rawH = 0, picW = 320, picH = 240, fps = 15, maxFrames = -1;
    smallenc::Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // i is captured by reference, so taking a value also moves the option loop past it.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vx_smallenc: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        if (a == "-o" || a == "--output")
            output = value();
        else if (a == "-f" || a == "--format")
            format = value();
        else if (a == "-s" || a == "--size")
            ok = ParseSize(value(), &rawW, &rawH);
        else if (a == "--picture")
            ok = ParseSize(value(), &picW, &picH);
        else if (a == "--layers")
            ok = ParseNumber(value(), 1, 4, &settings.layers) && settings.layers != 3;
        else if (a == "--variant") {
            const std::string v = value();
            ok = v == "A" || v == "a" || v == "B" || v == "b";
            settings.variantA = v == "A" || v == "a";
        } else if (a == "--quant")
            ok = ParseNumber(value(), 0, 7, &settings.quant);
        else if (a == "--key")
            ok = ParseNumber(value(), 1, 100000, &settings.keyInterval);
        else if (a == "--copy-layer")
            settings.copyLayer = true;
        else if (a == "--multiplier")
            ok = ParseNumber(value(), 0, 255, &settings.decoder.multiplier);
        else if (a == "--fps")
            ok = ParseNumber(value(), 1, 1000, &fps);
        else if (a == "--frames")
            ok = ParseNumber(value(), 0, 100000000, &maxFrames);
        else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is only one character long, so it does not land here but among the
            // inputs, where it stands for standard input.
            std::fprintf(stderr, "vx_smallenc: unknown option %s\n", a.c_str());
            Usage();
            return 2;
        } else
            inputs.push_back(a);
        if (!ok) {
            std::fprintf(stderr, "vx_smallenc: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    if (inputs.empty() || output.empty()) {
        Usage();
        return 2;
    }

    // The options were checked one by one; the constructor checks the picture size and
    // combinations, such as a copy layer without four layers. This happens before an output file
    // is created.
    smallenc::Encoder encoder(picW, picH, settings);
    if (!encoder.Valid()) {
        std::fprintf(stderr, "vx_smallenc: picture size or settings not supported\n");
        return 2;
    }
    // With enhancement layers the encoder wants frames of twice the base size, so a 320x240
    // picture is fed with 640x480 frames.
    const int scale = settings.layers > 1 ? 2 : 1;
    smallenc::StreamFileWriter writer;
    // The header stores the base size, not the doubled one. On the early returns below the
    // writer's destructor removes the temporary file.
    if (!writer.Open(output, picW, picH, settings.layers, settings.variantA, fps)) {
        std::fprintf(stderr, "vx_smallenc: cannot write %s\n", output.c_str());
        return 1;
    }
    int frames = 0;
    // Encoder and frame count run on across the inputs, so several files become one continuous
    // stream with rising times.
    for (const std::string& in : inputs) {
        const std::string fmt = format.empty() ? smallenc::FormatFromName(in) : format;
        smallenc::FrameSource source;
        std::string error;
        // An unknown file name ending is passed on as "?", which Open refuses with its message
        // about the format.
        if (!source.Open(in, fmt.empty() ? "?" : fmt, rawW, rawH, &error)) {
            std::fprintf(stderr, "vx_smallenc: %s: %s\n", in.c_str(), error.c_str());
            return 1;
        }
        smallenc::Image frame;
        // The limit is tested before Next, so no frame is read only to be dropped.
        while ((maxFrames < 0 || frames < maxFrames) && source.Next(&frame, &error)) {
            const auto payload = encoder.Encode(smallenc::FitTo(frame, picW * scale, picH * scale));
            // Each time is computed from the frame count, so rounding does not add up: at 15 fps
            // the times are 0, 66, 133, 200. The product needs 64 bits, since an int would
            // overflow after about 2.1 million frames.
            const auto timeMs = static_cast<std::uint32_t>(static_cast<long long>(frames) * 1000 / fps);
            // Encode signals a refused frame with an empty payload. LastWasIntra describes the
            // latest Encode call, so it has to be asked before the next one.
            if (payload.empty() ||
                !writer.Write(encoder.LastWasIntra() ? 1 : 0, settings.quant, timeMs, payload)) {
                std::fprintf(stderr, "vx_smallenc: writing %s failed\n", output.c_str());
                return 1;
            }
            ++frames;
        }
        // The loop also ends at the end of input or at the frame limit; error is empty in both
        // cases.
        if (!error.empty()) {
            std::fprintf(stderr, "vx_smallenc: %s: %s\n", in.c_str(), error.c_str());
            return 1;
        }
    }
    // The output appears under its own name only here, so success must not be reported earlier.
    if (!writer.Close()) {
        std::fprintf(stderr, "vx_smallenc: writing %s failed\n", output.c_str());
        return 1;
    }
    std::fprintf(stderr, "vx_smallenc: %d frames written to %s\n", frames, output.c_str());
    return 0;
}
