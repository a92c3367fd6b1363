/*
 * Turns live-data packets into whole video frames and audio blocks and hands them to a sink.
 * OnPacket parses the header and picks the video or the audio path; each path has its own buffer,
 * and fragments gather there until the header's frame length is reached. A finished video frame is
 * checked, paced and queued, while audio is unpacked by device class and partly regrouped into
 * fixed blocks. Fill counts and the header size carry over between packets, so packets must come
 * in order and calls on one receiver must not overlap; Reset drops that state.
 */
#include "link/live_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace live {
namespace {

// Bytes beyond the packet read as 0: the fields past a 32-byte header
// overlap the data and may be missing in a short packet.
struct Reader {
    const std::uint8_t* p;
    int n;
    std::uint8_t U8(int off) const { return off >= 0 && off < n ? p[off] : 0; }
    std::uint16_t U16(int off) const { return static_cast<std::uint16_t>(U8(off) | (U8(off + 1) << 8)); }
    std::uint32_t U32(int off) const {
        return static_cast<std::uint32_t>(U8(off)) | (static_cast<std::uint32_t>(U8(off + 1)) << 8) |
               (static_cast<std::uint32_t>(U8(off + 2)) << 16) | (static_cast<std::uint32_t>(U8(off + 3)) << 24);
    }
    std::int32_t I32(int off) const { return static_cast<std::int32_t>(U32(off)); }
};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kAudioMarker = 0xA00100;
constexpr std::uint32_t kTagPcm = 0x6C70636D;    // bytes "mcpl"
constexpr std::uint32_t kTagMulaw = 0x756C6177;  // bytes "walu"
constexpr int kInterleavedBytes = 16384;
constexpr int kInterleavedRow = 512;

// Reverses the bytes of each 4-byte group in place, so 1 2 3 4 becomes 4 3 2 1. A tail shorter
// than four bytes stays as it is.
void swapWords(std::uint8_t* p, int length) {
    for (int i = 0; i + 4 <= length; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

} // namespace

// Bit 0x40 changes the test: with it, bit 0x10 alone marks audio (0x50); without it, bits 0x10 and
// 0x01 must both be set, so 0x11 is audio and 0x10 is not.
bool LiveHeader::IsAudio() const {
    if (flags & 0x40)
        return (flags & 0x10) != 0;
    return (flags & 0x11) == 0x11;
}

// The header size depends on earlier packets too: once *longSeen is true, every later header is
// read as long, whatever its own flags. On false, *out is untouched, but *longSeen may already
// have been set.
bool ParseLiveHeader(const std::uint8_t* packet, int length, bool* longSeen, LiveHeader* out) {
    if (!packet || length < kShortHeader)
        return false;
    const Reader r{packet, length};
    const std::uint8_t flags = r.U8(12);
    if (flags & 0xC0)
        *longSeen = true;
    LiveHeader h;
    h.headerSize = *longSeen ? kLongHeader : kShortHeader;
    if (length < h.headerSize)
        return false;
    h.statusByte = r.U8(7);
    h.flags = flags;
    h.keyId = r.U8(13);
    // The sign matters: a channel byte of 0xFF becomes -1, which the video path refuses by its
    // range check.
    h.channel = static_cast<std::int8_t>(r.U8(14));
    h.frameType = r.U8(15);
    h.frameLength = r.I32(16);
    h.offset = r.I32(20);
    h.time = r.I32(24);
    h.date = r.I32(28);
    h.wideStamp = h.headerSize == kLongHeader && (flags & 0x40);
    // A wide stamp fills bytes 32-35 and so also covers byte 34, which is read below as the audio
    // codec; a narrow one takes only bytes 32-33.
    h.stamp = h.wideStamp ? r.U32(32) : r.U16(32);
    h.audioCodec = r.U8(34);
    h.byte36 = r.U8(36);
    h.mask36 = r.U16(36);
    h.frameNumber = r.U8(38);
    h.byte39 = r.U8(39);
    *out = h;
    return true;
}

// Accepts three openings: 06 01 00 00, 00 00 01 06, and 00 00 00 01 followed by a byte other than
// 01. The last needs five bytes, so a bare 00 00 00 01 is refused.
bool StartsWithQueuedCode(const std::uint8_t* f, int length) {
    if (!f || length < 4)
        return false;
    if (f[0] == 0x06 && f[1] == 0x01 && f[2] == 0 && f[3] == 0)
        return true;
    if (f[0] == 0 && f[1] == 0 && f[2] == 0x01 && f[3] == 0x06)
        return true;
    return length >= 5 && f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0x01 && f[4] != 0x01;
}

// Narrow stamps are cut back to 16 bits after the subtraction: last 65530 and stamp 4 give 10.
std::uint32_t StampDistance(std::uint32_t stamp, std::uint32_t last, bool wide) {
    // Unsigned arithmetic: a stamp below the last one has wrapped.
    return wide ? stamp - last : static_cast<std::uint16_t>(stamp - last);
}

// Gives the wanted gap to the previous frame, 1 when there is none. Class 0 stamps count sixtieths
// of a second and are converted with integer division: d = 2 gives 1000 / 30 = 33, d = 7 gives
// 1000 / 8 = 125, and 31 to 60 all give 1000. Classes 1 and 2 use the distance itself, capped so
// that it fits an int.
int PacingTarget(int deviceClass, std::uint32_t d, bool hasPrevious) {
    if (!hasPrevious)
        return 1;
    switch (deviceClass) {
    case 0:
        return d >= 1 && d <= 60 ? 1000 / (60 / static_cast<int>(d)) : 0;
    case 1:
        return static_cast<int>(std::min<std::uint32_t>(d, 0x7FFFFFFF));
    case 2:
        return d != 0 ? static_cast<int>(std::min<std::uint32_t>(d, 0x7FFFFFFF)) : 0;
    default:
        return 0;
    }
}

LiveDataReceiver::LiveDataReceiver() = default;
LiveDataReceiver::~LiveDataReceiver() = default;

// Needed before a stream that may use short headers again, since a remembered long size would cut
// into its data. The buffers stay allocated; only their fill counts are cleared.
void LiveDataReceiver::Reset() {
    longSeen_ = false;
    videoFill_ = 0;
    stagingFill_ = 0;
    accFill_ = 0;
}

void LiveDataReceiver::OnPacket(const std::uint8_t* packet, int length, LiveDataSink& sink) {
    LiveHeader h;
    if (!ParseLiveHeader(packet, length, &longSeen_, &h))
        return;
    if (h.frameLength <= 0)
        return;
    // Byte 36 equal to 1 overrides the audio flags: such a packet takes the video path, which
    // hands it on as playback data or drops it.
    if (h.IsAudio() && h.byte36 != 1)
        onAudio(h, packet, length, sink);
    else
        onVideo(h, packet, length, sink);
}

// ---- video ------------------------------------------------------------------------

void LiveDataReceiver::onVideo(const LiveHeader& hIn, const std::uint8_t* packet, int length, LiveDataSink& sink) {
    LiveHeader h = hIn;
    const int fragment = length - h.headerSize;
    if (fragment <= 0)
        return;
    const std::uint8_t* data = packet + h.headerSize;
    if (h.byte36 == 1) {
        if (h.flags == 0x41)
            sink.PlaybackData(packet, length, data, fragment);
        return;
    }
    const int ch = h.channel;
    if (ch < 0 || ch >= kChannels || !sink.StreamOn(ch))
        return;
    const int deviceClass = sink.DeviceClass();
    if (h.frameLength < kEmptyFrameLimit && deviceClass != 2)
        h.frameType = 2;
    // Offset 0 opens a new frame and discards an unfinished one. The buffer is shared by all
    // channels, so fragments of two channels cannot be collected side by side.
    if (h.offset == 0)
        videoFill_ = 0;
    // While the channel has no key id yet (-1), frames of type 0 are not collected. The test
    // follows the change to type 2 above, so short frames outside class 2 pass it.
    if (sink.LastKeyId(ch) == -1 && h.frameType == 0)
        return;
    if (h.frameLength >= kReassemblyBytes)
        return;
    if (!video_) {
        video_.reset(new (std::nothrow) std::uint8_t[kReassemblyBytes]);
        if (!video_)
            return;
    }
    if (videoFill_ != h.offset) {
        char text[64];
        std::snprintf(text, sizeof text, "Live Data Offset Error %d != %d", videoFill_, h.offset);
        sink.Trace(text);
    }
    // A fragment that would carry the frame past its length drops the frame
    // before anything is written; the frame length is below the buffer's size.
    if (fragment > h.frameLength - videoFill_) {
        videoFill_ = 0;
        return;
    }
    // Bytes are appended at the running fill, not at the header's offset; a mismatch is only
    // traced. The check above keeps the fill from passing the frame length, so a complete frame
    // ends exactly on it.
    std::memcpy(video_.get() + videoFill_, data, static_cast<std::size_t>(fragment));
    videoFill_ += fragment;
    if (videoFill_ < h.frameLength)
        return;
    videoFill_ = 0;
    completeFrame(h, sink);
}

// Runs with the header of the fragment that completed the frame, so stamp, key id and flags come
// from that last packet. The frame stays in video_ until it is copied into the queue entry, and
// the next fragment may overwrite it.
void LiveDataReceiver::completeFrame(const LiveHeader& h, LiveDataSink& sink) {
    const int ch = h.channel;
    const int deviceClass = sink.DeviceClass();
    const std::uint8_t* frame = video_.get();
    const int frameLength = h.frameLength;

    // When TakeStarted reports true, classes other than 2 give up this frame without recording its
    // stamp; class 2 goes on with it after SnapshotDue.
    if (sink.TakeStarted(ch)) {
        if (deviceClass != 2)
            return;
        sink.SnapshotDue(ch);
    }

    const std::uint32_t now = sink.Now();
    const std::uint32_t lastArrival = sink.LastArrival(ch);
    const bool hasPrevious = lastArrival != 0;
    int target = 0;
    int elapsed = 0;
    // 1000 stands whenever no usable distance exists: no previous frame, equal stamps, or a gap
    // above 1000 ms. For class 0, d = 2 gives 2000 / 60 = 33.
    int stampDistance = 1000;
    if (hasPrevious) {
        const std::uint32_t d = StampDistance(h.stamp, sink.LastStamp(ch), h.wideStamp);
        const std::uint32_t ms = deviceClass == 0 ? d * 1000 / 60 : d;
        // The product d * 1000 can wrap for a wide stamp; the limit on d rejects those results.
        if (d < 0x10000 && ms >= 1 && ms <= 1000)
            stampDistance = static_cast<int>(ms);
    }
    if (longSeen_) {
        elapsed = hasPrevious ? static_cast<int>(std::min<std::uint32_t>(now - lastArrival, 0x7FFFFFFF)) : 0;
        const std::uint32_t d = hasPrevious ? StampDistance(h.stamp, sink.LastStamp(ch), h.wideStamp) : 0;
        target = PacingTarget(deviceClass, d, hasPrevious);
    }
    // Records stamp and arrival for a frame that is not queued, so the next frame's distance is
    // measured from this one and not from the last queued one.
    auto skip = [&] { sink.SetLastFrame(ch, h.stamp, now); };

    if (!sink.CameraPresent(ch) || !sink.ThreadRunning(ch))
        return;

    int queuedLength = frameLength;
    if (deviceClass == 1) {
        // The low 20 bits give the picture length without its 104 leading bytes; the upper 12 bits
        // must be nonzero for audio to be looked for.
        const std::uint32_t word = frameLength >= 24 ? le32(frame + 20) : 0;
        const int low = static_cast<int>(word & 0xFFFFF);
        const int audioChannel = sink.LiveAudioChannel();
        if (low != 0 && (word >> 20) != 0 && audioChannel >= 0) {
            // The audio of the selected channel sits after the picture; only
            // what lies inside the frame is handed on.
            const long long at = static_cast<long long>(low) - static_cast<long long>(audioChannel) * 512 + 1640;
            if (at >= 0 && at + 512 <= frameLength) {
                const int mapped = sink.MapB(audioChannel);
                sink.LiveAudio(mapped >= 0 ? mapped : audioChannel, frame + at, 512, 5);
            }
        }
        // The audio above has already been handed on, so a frame without a usable picture still
        // delivers its sound.
        if (low == 0 || (frameLength > 31 && (frame[31] & 0x10))) {
            skip();
            return;
        }
        queuedLength = low + 104;
        if (queuedLength > frameLength) {
            skip();
            return;
        }
    }

    if (!sink.Requested(ch)) {
        sink.StopChannel(ch);
        return;
    }
    if (deviceClass == 2 && !StartsWithQueuedCode(frame, frameLength)) {
        skip();
        return;
    }

    std::unique_ptr<QueuedFrame> q(new (std::nothrow) QueuedFrame);
    if (!q) {
        skip();
        return;
    }
    try {
        // The whole frame is copied, while length below holds the queued part; for class 1 the
        // payload can therefore be longer than length.
        q->payload.assign(frame, frame + frameLength);
    } catch (const std::bad_alloc&) {
        skip();
        return;
    }
    q->peerIndex = sink.PeerIndex();
    q->channel = ch;
    q->length = queuedLength;
    q->frameType = h.frameType;
    q->keyId = h.keyId;
    q->fullSizeHint = (h.statusByte & 0x10) ? 1 : 0;
    q->date = h.date;
    q->time = h.time;
    q->hold = h.byte39 & 0x01;
    // Class 1 passes the full target on. Otherwise the time already elapsed is taken off: target
    // 33 and elapsed 10 leave 23, elapsed 40 gives 1, and the result stays within 1 to 1000. Until
    // a long header has been seen, target and elapsed are both 0.
    if (deviceClass == 1)
        q->frameInterval = target;
    else if (q->hold)
        q->frameInterval = 1;
    else
        q->frameInterval = target > elapsed ? std::min(target - elapsed, 1000) : 1;
    q->stampDistance = stampDistance;
    q->timeStamp = h.stamp;
    q->codec = static_cast<std::uint8_t>(deviceClass);
    q->frameNumber = sink.FrameNumbersAnnounced() && sink.ModelCode() >= 20 ? h.frameNumber : 0;

    sink.CountFrame(ch);
    sink.SetLastFrame(ch, h.stamp, now);
    // Ownership moves to the sink here, so q must not be used afterwards.
    sink.QueueFrame(std::move(q));
    sink.AfterQueued();
}

// ---- audio ------------------------------------------------------------------------

template <typename Out>
void LiveDataReceiver::accumulate(const std::uint8_t* data, int length, int block, Out out) {
    // Callers share acc_ but use different block sizes; a remainder left by a larger block could
    // make the room below zero or negative, so it is dropped.
    if (accFill_ >= block)
        accFill_ = 0;
    while (length > 0) {
        const int take = std::min(length, block - accFill_);
        std::memcpy(acc_ + accFill_, data, static_cast<std::size_t>(take));
        accFill_ += take;
        data += take;
        length -= take;
        if (accFill_ >= block) {
            out(acc_, block);
            accFill_ = 0;
        }
    }
}

void LiveDataReceiver::onAudio(const LiveHeader& h, const std::uint8_t* packet, int length, LiveDataSink& sink) {
    const int dataLength = length - h.headerSize;
    if (dataLength < 0)
        return;
    const int selected = sink.LiveAudioChannel();
    int camera = 0;
    if (selected >= 0) {
        // A negative mapping means none, and the selected number itself is used; with nothing
        // selected the camera stays 0.
        const int mapped = sink.MapB(selected);
        camera = mapped >= 0 ? mapped : selected;
    }
    if (!staging_) {
        staging_.reset(new (std::nothrow) std::uint8_t[kStagingBytes]);
        if (!staging_)
            return;
    }
    const std::uint8_t* data = packet + h.headerSize;
    if (sink.DeviceClass() == 2)
        onAudioClass2(h, data, dataLength, camera, sink);
    else
        onAudioOther(h, data, dataLength, camera, sink);
}

// Handles each packet as a complete block and tells the layouts apart by marker first, then by
// frame length. The marker must be tested first, because a marked block can have any length,
// including 344.
void LiveDataReceiver::onAudioClass2(const LiveHeader& h, const std::uint8_t* data, int dataLength, int camera,
                                     LiveDataSink& sink) {
    const bool selected = sink.LiveAudioChannel() >= 0;
    stagingFill_ = 0;
    if (dataLength >= 8 && le32(data) == kAudioMarker) {
        // The block's own length must lie inside the packet and the staging area.
        const int n = h.frameLength - 24;
        if (n <= 0 || n > kStagingBytes || n > dataLength - 24)
            return;
        std::memcpy(staging_.get(), data + 24, static_cast<std::size_t>(n));
        if (!selected)
            return;
        const std::uint32_t tag = le32(data + 4);
        // A block of another tag has no codec the receiver knows.
        const int codec = tag == kTagPcm ? 6 : (tag == kTagMulaw ? 4 : -1);
        if (codec < 0)
            return;
        accumulate(staging_.get(), n, kBlockBytes,
                   [&](const std::uint8_t* b, int len) { sink.QueueAudioBlock(camera, b, len, codec); });
        return;
    }
    if (h.frameLength == 344) {
        if (dataLength < 24 + 320)
            return;
        if (sink.TileRecords(camera))
            sink.WriteLiveAudio(camera, data + 24, 320, h.time);
        sink.QueueAudioBlock(camera, data + 24, 320, 9);
        return;
    }
    const bool eightBit = sink.Audio8Bit();
    const bool pcOrder = (h.byte39 & 0x02) != 0;
    int frameLength;
    int codec;
    if (h.frameLength > 1024) {
        if (dataLength < 28 + 1024)
            return;
        frameLength = 1024;
        std::memcpy(staging_.get(), data + 28, 1024);
        if (eightBit)
            for (int i = 0; i < 1024; ++i)
                staging_[i] = static_cast<std::uint8_t>(staging_[i] + 128);
        if (!pcOrder)
            swapWords(staging_.get(), 1024);
        if (sink.TileRecords(camera)) {
            if (eightBit) {
                sink.WriteLiveAudio(camera, staging_.get(), 512, h.time);
                sink.WriteLiveAudio(camera, staging_.get() + 512, 512, h.time);
            } else {
                sink.WriteLiveAudio(camera, staging_.get(), 1024, h.time);
            }
        }
        codec = eightBit ? 6 : 4;
    } else {
        if (dataLength < 16 + 512)
            return;
        frameLength = 512;
        std::memcpy(staging_.get(), data + 16, 512);
        for (int i = 0; i < 512; ++i)
            staging_[i] = static_cast<std::uint8_t>(staging_[i] + 128);
        if (!(pcOrder && !eightBit))
            swapWords(staging_.get(), 512);
        // Writing for the tile comes before the test for a selected channel, so it does not depend
        // on that test.
        if (sink.TileRecords(camera))
            sink.WriteLiveAudio(camera, staging_.get(), 512, h.time);
        codec = 6;
    }
    stagingFill_ = frameLength;
    if (selected)
        accumulate(staging_.get(), frameLength, kBlockBytes,
                   [&](const std::uint8_t* b, int len) { sink.QueueAudioBlock(camera, b, len, codec); });
    stagingFill_ = 0;
}

// Collects fragments until the frame length is reached, then tells the layouts apart by the total
// size: above 16384 bytes, exactly 1020, or anything else, which is passed on whole as codec 0.
void LiveDataReceiver::onAudioOther(const LiveHeader& h, const std::uint8_t* data, int dataLength, int camera,
                                    LiveDataSink& sink) {
    // A frame longer than the staging area is never collected.
    if (h.frameLength > kStagingBytes) {
        stagingFill_ = 0;
        return;
    }
    // Also catches a new frame that is shorter than what is already collected, since the
    // difference is then negative.
    if (dataLength > h.frameLength - stagingFill_) {
        char text[80];
        std::snprintf(text, sizeof text, "Live Audio Data Size Error... %d > %d", stagingFill_ + dataLength,
                      h.frameLength);
        sink.Trace(text);
        stagingFill_ = 0;
        return;
    }
    std::memcpy(staging_.get() + stagingFill_, data, static_cast<std::size_t>(dataLength));
    stagingFill_ += dataLength;
    if (stagingFill_ < h.frameLength)
        return;
    const int fill = stagingFill_;
    stagingFill_ = 0;
    const std::uint8_t* s = staging_.get();
    const int selected = sink.LiveAudioChannel();

    if (fill > kInterleavedBytes) {
        if (selected < 0 || selected > 15 || !(h.mask36 & (1u << selected)))
            return;
        // n counts the channels in the mask and k those before the selected one. Mask 0x000D with
        // channel 2 selected gives n = 3 and k = 1. The selected bit is known to be set, so n is
        // at least 1 and the inner loop moves forward.
        int n = 0, k = 0;
        for (int b = 0; b < 16; ++b)
            if (h.mask36 & (1u << b)) {
                if (b < selected)
                    ++k;
                ++n;
            }
        std::uint8_t part[kInterleavedRow];
        for (int row = 0; row < kInterleavedBytes; row += kInterleavedRow) {
            int got = 0;
            // Channels alternate in 4-byte groups within each 512-byte row. With n = 3 and k = 1
            // the groups start at 4, 16, 28 up to 508, which makes 43 groups or 172 bytes; a lone
            // channel fills part exactly.
            for (int at = k * 4; at + 4 <= kInterleavedRow; at += n * 4) {
                std::memcpy(part + got, s + row + at, 4);
                got += 4;
            }
            accumulate(part, got, kBlockBytes,
                       [&](const std::uint8_t* b, int len) { sink.LiveAudio(camera, b, len, h.audioCodec); });
        }
        return;
    }
    if (fill == 1020) {
        const int codec = h.audioCodec;
        if (codec == 0 || codec == 1) {
            sink.LiveAudio(camera, s + 20, 1000, codec);
        } else if (codec == 2) {
            // With mask 15 four channels alternate byte by byte after the 20-byte head, so each
            // frame yields 1000 / 4 = 250 bytes and eight frames fill one 2000-byte block.
            if (selected >= 0 && selected < 4 && h.mask36 == 15) {
                std::uint8_t part[250];
                int got = 0;
                for (int at = 20 + selected; at < 1020; at += 4)
                    part[got++] = s[at];
                accumulate(part, got, 2000,
                           [&](const std::uint8_t* b, int len) { sink.LiveAudio(camera, b, len, 2); });
            } else {
                sink.LiveAudio(camera, s + 20, 1000, 2);
            }
        } else {
            sink.LiveAudio(camera, s + 20, 1000, 0);
        }
        return;
    }
    sink.LiveAudio(camera, s, fill, 0);
}

} // namespace live
