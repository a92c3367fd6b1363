/*
 * Turns the settings state into the bytes of a settings file and back. A file is a 4-byte header,
 * with the model code and the video type as little-endian 16-bit values, followed by the image
 * sections back to back, without the gaps the image has between them. Parsing finds the layout
 * from the length and makes its checks before it changes the state, so a refused file leaves the
 * state as it was.
 */
#include "setuptool/qm4_format.h"

#include "setuptool/model_table.h"
#include "setuptool/parameter_image.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

void putLe16(std::vector<std::uint8_t>& out, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

// The low byte comes first: 0x34 0x12 is read as 0x1234.
std::int16_t getLe16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

} // namespace

std::vector<std::uint8_t> BuildSettingsFileBytes(SetupState& s) {
    ModDownLoad::MakeParameterImage(s);
    std::vector<std::uint8_t> out;
    putLe16(out, s.Target.ModelCode);
    putLe16(out, s.CurrentVideoType);
    for (int k = 0; k < kSectionCount; ++k) {
        const std::size_t off = kSectionOffsets[static_cast<std::size_t>(k)];
        const std::int32_t size = s.SectionSizes[static_cast<std::size_t>(k)];
        // An empty result reports a section that does not fit the image; the image in s has been
        // rebuilt by then all the same.
        if (size < 0 || off + static_cast<std::size_t>(size) > kImageSize)
            return {};
        out.insert(out.end(), s.Image.begin() + static_cast<std::ptrdiff_t>(off),
                   s.Image.begin() + static_cast<std::ptrdiff_t>(off + static_cast<std::size_t>(size)));
    }
    return out;
}

OpenResult ParseSettingsFileBytes(SetupState& s, const std::uint8_t* data, std::size_t size,
                                  std::int16_t* layoutOut) {
    if (layoutOut)
        *layoutOut = kLayoutNone;
    if (size >= kMaxSettingsFileSize)
        return OpenResult::Unreadable;
    if (size < 4 || !data)
        return OpenResult::NoLayout;
    // The length is matched for the channel count now in the records, so a file written for
    // another count can be refused here.
    const std::int16_t layout = ModComFunction::GetLayoutVersion(s.Records, static_cast<std::int32_t>(size - 4));
    if (layout == kLayoutNone)
        return OpenResult::NoLayout;

    // The layout's sizes add up to the body; each section must also fit its
    // slot of the image.
    const auto sizes = SectionSizesOf(s.Records, layout);
    std::size_t at = 4;
    for (int k = 0; k < kSectionCount; ++k) {
        const std::int32_t n = sizes[static_cast<std::size_t>(k)];
        const std::size_t off = kSectionOffsets[static_cast<std::size_t>(k)];
        // The last section has no successor, so its slot ends with the image.
        const std::size_t next = k + 1 < kSectionCount ? kSectionOffsets[static_cast<std::size_t>(k + 1)] : kImageSize;
        if (n < 0 || at + static_cast<std::size_t>(n) > size || off + static_cast<std::size_t>(n) > next)
            return OpenResult::NoLayout;
        at += static_cast<std::size_t>(n);
    }
    if (at != size)
        return OpenResult::NoLayout;
    // A file of the right size but of no model the tool serves is no
    // settings file of ours either.
    if (!FindModel(getLe16(data)))
        return OpenResult::NoLayout;

    // All checks are done, so the state may change now. Clearing first keeps old bytes out of the
    // gaps that the copy does not fill.
    s.Image.fill(0);
    at = 4;
    for (int k = 0; k < kSectionCount; ++k) {
        const auto n = static_cast<std::size_t>(sizes[static_cast<std::size_t>(k)]);
        const std::size_t off = kSectionOffsets[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < n; ++i)
            s.Image[off + i] = data[at + i];
        at += n;
    }
    s.Target.ModelCode = getLe16(data);
    // Any stored value other than the NTSC code is taken as PAL.
    s.CurrentVideoType = getLe16(data + 2) == kVideoNtsc ? kVideoNtsc : kVideoPal;
    ModUpLoad::UnpackParameterImage(s, layout);
    if (layoutOut)
        *layoutOut = layout;
    return OpenResult::Opened;
}

} // namespace falbrek
