// The setup tool's settings-file reader, image unpackers, reply readers and
// the read's reply table on any bytes.
// Byte 0 picks the channel count, byte 1 how the rest is shaped: cut or
// padded to the size of layout 0..3 (so every layout is reached without a
// corpus), or taken as it is.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "setuptool/byte_helpers.h"
#include "setuptool/hex_frames.h"
#include "setuptool/parameter_image.h"
#include "setuptool/qm4_format.h"
#include "setuptool/setup_state.h"
#include "setuptool/upload_reply.h"

using namespace falbrek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    {
        // The bytes as one reply: every reader stays inside them.
        const std::string_view reply(reinterpret_cast<const char*>(data), size);
        (void)Hex::Code(reply);
        for (std::size_t n = 0; n < 300; n += 7)
            (void)Hex::SumHolds(reply, n);
        (void)ReadLanguageList(reply);
        if (reply.size() > 2) {
            ParameterImage image{};
            (void)ModUpLoad::CheckBlockText(reply.substr(1));
            (void)ModUpLoad::DecodeBlockText(reply.substr(1), image);
        }
    }
    static const std::int16_t kHighest[] = {3, 7, 15, 0};
    SetupState s;
    s.Target.HighestChannel = kHighest[data[0] % 4];
    if (!SelectModel::ReDimChannelArrays(s))
        std::abort();
    {
        // The rest as the lines of a read: the reply table, then the blocks
        // checked and unpacked when an end frame completes it.
        TransferState& t = s.Transfer;
        const int count = ModComFunction::GetBlockCount(s.Records);
        t.ReceivedBlocks.assign(static_cast<std::size_t>(count) + 1, std::string());
        std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            const std::string_view line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
            if (ModUpLoad::TakeReadReply(t, line).kind != ModUpLoad::ReadReply::kComplete)
                continue;
            ParameterImage image{};
            if (ModUpLoad::DecodeReadBlocks(t, count, image)) {
                s.Image = image;
                ModUpLoad::UnpackParameterImage(s, kLayoutCurrent);
            }
        }
    }
    const int shape = data[1] % 5;
    std::vector<std::uint8_t> file(data + 2, data + size);
    if (shape < 4) {
        const auto sizes = SectionSizesOf(s.Records, static_cast<std::int16_t>(shape));
        std::size_t total = 4;
        for (std::int32_t n : sizes)
            total += static_cast<std::size_t>(n);
        file.resize(total, 0);
    }

    std::int16_t layout = kLayoutNone;
    const OpenResult r = ParseSettingsFileBytes(s, file.data(), file.size(), &layout);
    if (r == OpenResult::Opened && layout == kLayoutCurrent) {
        // A current-layout body comes back byte for byte.
        const std::vector<std::uint8_t> again = BuildSettingsFileBytes(s);
        if (again.size() != file.size() || !std::equal(again.begin() + 4, again.end(), file.begin() + 4))
            std::abort();
    }

    // Every unpacker, whatever the layout number, on an image of these bytes.
    for (std::int16_t l = -1; l <= 4; ++l) {
        s.Image.fill(0);
        for (std::size_t i = 0; i < file.size() && i < kImageSize; ++i)
            s.Image[i] = file[i];
        ModUpLoad::UnpackParameterImage(s, l);
        ModDownLoad::MakeParameterImage(s);
    }
    return 0;
}
