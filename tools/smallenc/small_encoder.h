#pragma once
// An encoder for the recorders' small video streams, written from the rules a
// decoder follows. It makes valid streams that reach every kind of macroblock
// and block the format has, and keeps the pictures a decoder shows, so that a
// decoder can be checked against it sample by sample. Quality is no aim.
#include <cstdint>
#include <vector>

namespace smallenc {

// A YUV 4:2:0 picture, rows of the picture's width (chroma half of it).
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, cb, cr;
};

Image MakeImage(int width, int height, std::uint8_t luma = 0, std::uint8_t chroma = 128);

// How the decoder that will play the stream is set: its pictures depend on it.
struct DecoderSide {
    int brightness = 0;    // -127..127
    int contrast = 0;      // -127..127
    bool monochrome = false;
    int multiplier = 0;    // coefficient multiplier, 0 = none
};

struct Settings {
    bool variantA = true;
    int quant = 0;         // 0-7
    int layers = 1;        // 1, 2 or 4
    int keyInterval = 15;  // an intra picture every n frames; 1 = intra only
    bool copyLayer = false;  // variant A with 4 layers: layer 2 copies the base picture
    int skipThreshold = 2;   // mean difference per sample below which a macroblock is not coded
    DecoderSide decoder;
};

// What the stream holds, for checks that every path was taken.
struct Stats {
    int frames = 0, intraPictures = 0, interPictures = 0;
    int intraMbs = 0, interMbs = 0, skippedMbs = 0, intraMbsInInter = 0, copiedMbs = 0;
    int layerIntraMbs = 0, layerInterMbs = 0, layerSkippedMbs = 0;
    int dcOnlyBlocks = 0, transformedBlocks = 0, uncodedBlocks = 0;
    int tableCodes = 0, escapes = 0, longEscapes = 0, lastCodes = 0;
};

// The pictures a decoder holds after the last frame.
struct Reconstruction {
    Image base;             // the channel's picture
    Image layer2;           // layer 2 (4 layers)
    Image composition[4];   // the pictures that compose the double-size picture
};

class Encoder {
public:
    // width 320 or 336, height 224, 240, 256 or 272: the base picture.
    Encoder(int width, int height, const Settings& settings);

    // frame: the base size with 1 layer, twice the width and height with
    // layers. Returns the frame payload.
    std::vector<std::uint8_t> Encode(const Image& frame, bool forceIntra = false);
    // A frame that carries no picture.
    static std::vector<std::uint8_t> EmptyFrame();

    bool Valid() const { return valid_; }
    bool LastWasIntra() const { return lastIntra_; }
    const Reconstruction& Recon() const { return recon_; }
    const Stats& GetStats() const { return stats_; }

private:
    struct Writer;
    struct SignedImage {
        std::vector<int> y, cb, cr;
    };

    void EncodePicture(Writer& w, const Image& target, bool intra, bool layer2, Image& ref, Image& out,
                       const Image* copySource);
    void EncodeEnhancement(Writer& w, const Image& target, bool intra, const Image& pred, SignedImage& resid,
                           Image& c0, Image& c1);

    int width_, height_;
    Settings s_;
    bool valid_ = false;
    bool lastIntra_ = false;
    int frameNumber_ = 0;
    Image baseRef_, layer2Ref_;
    SignedImage resid1_, resid3_;
    Reconstruction recon_;
    Stats stats_;
};

} // namespace smallenc
