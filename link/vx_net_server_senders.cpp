// Requests to the recorder: the plain senders, live streams, PTZ, request
// batches, search and playback requests, camera-title pictures, snapshots,
// and the wrappers around the web-CGI links.
#include "link/vx_net_server.h"

#include <QImage>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "link/cgi_link.h"
#include "link/dvr_packet.h"
#include "link/live_sinks.h"
#include "link/net_engine.h"
#include "link/net_request_host.h"
#include "link/picture_buffer.h"
#include "link/record_services.h"
#include "platform/clock.h"

namespace {

// A channel thread that neither starts nor ends within this time fails the
// stream request instead of holding its caller (often the UI thread).
constexpr std::uint32_t kChannelThreadWaitMs = 5000;
// Longest wait in openPlaybackLinks for the playback link to report success or failure.
constexpr std::uint32_t kCgiStateWaitMs = 60000;
// Longest wait for the reader threads of closed links before they are opened again.
constexpr std::uint32_t kCgiReaderWaitMs = 10000;

constexpr int kLastStartedPeer = 98;        // started flags exist for peers 0-98
constexpr int kOldStreamFirmware = 308;     // and below: no second streams
constexpr int kFirstFormFirmware = 252;     // and below: batches of the first form
constexpr int kBatchKindRange = 285;        // pieces carry their place in the whole range
// A batch record longer than this is cut into several pieces by appendPieces.
constexpr std::uint32_t kPieceBytes = 32768;
// Bounds the memory of a snapshot: 4096 x 4096 pixels of 4 bytes are 64 MiB.
constexpr int kSnapshotMaxSide = 4096;
constexpr std::uint32_t kDownloadChunk = 32768;

constexpr int kModelIpInputs = 16;   // device class 2 with IP-camera inputs
constexpr int kModelFixedA = 20;     // main stream always at 30
constexpr int kModelFixedB = 21;     // likewise; never a second stream
constexpr int kFixedModelRate = 30;
// Kept as the channel's rate on our side; the request for such an input carries 0 as its rate.
constexpr int kIpInputRate = 30;

// Main-stream frame-rate caps of the wall's split modes (16, 36, 49 and 64
// tiles); other modes keep the rate asked for.
struct SplitCap {
    int mode;
    int maxRate;
};
constexpr SplitCap kSplitCaps[] = {{7, 15}, {9, 8}, {10, 5}, {11, 2}};

// PTZ move actions and the web-CGI link's codes for them.
struct CgiMove {
    int action;
    int code;
};
constexpr CgiMove kCgiMoves[] = {{1, 8}, {2, 6}, {3, 7}, {4, 5}, {5, 4}, {14, 0}, {15, 1}, {20, 3}, {21, 2}};
// The two preset actions are missing from the move table because SendPtz gives them calls of their
// own.
constexpr int kPtzGoPreset = 26;
constexpr int kPtzSetPreset = 24;

// Requested files: 81 (the upload) and 1111-1115.
int fileRequestIndex(std::uint32_t code) {
    // Gives the slot in fileRequest_: the upload code has slot 0, 1113 has slot 3. For other codes
    // -1 makes ContinueFileDownload refuse.
    if (code == dvr::kUploadFileCode)
        return 0;
    if (code >= 1111 && code <= 1115)
        return int(code - 1110);
    return -1;
}

// The range is tested before the shift, since shifting by a negative count is undefined. Channels
// from 16 up have no bit in these masks and count as not permitted.
bool inMask(std::uint16_t mask, int channel) { return channel >= 0 && channel < 16 && ((mask >> channel) & 1u); }

// Clamped rather than merely cast: 300 becomes 255, where a cast would give 44, and -1 becomes 0
// instead of 255.
std::uint8_t rateByte(int rate) { return std::uint8_t(std::clamp(rate, 0, 255)); }
std::uint16_t rateWord(int rate) { return std::uint16_t(std::clamp(rate, 0, 65535)); }

// As atoi reads: blanks, a sign, digits; 0 without digits; saturated.
std::int32_t leadingNumber(std::string_view s) {
    std::size_t i = 0;
    // The cast is needed because isspace is undefined for negative values, which plain char can
    // hold for bytes above 127.
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long long v = 0;
    // Capping at 2^32 after every digit keeps the next multiplication far from overflow, however
    // long the text is. The final clamp then yields the int32 limits, so "99999999999" reads as
    // 2147483647.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 32);
    v = negative ? -v : v;
    return std::int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The pieces of one 16-byte record in the second form.
void appendPieces(int kind, const dvr::BatchRecord& r, int index, int count, std::vector<dvr::BatchPiece>* out) {
    // The upper 24 bits hold the length, the low 8 the kind: 0x00C80001 is a length of 51200 with
    // kind 1.
    const std::uint32_t length = r.lengthAndKind >> 8;
    dvr::BatchPiece p;
    p.tag = r.tag;
    p.kind = std::uint8_t(r.lengthAndKind & 0xFF);
    if (length <= kPieceBytes) {
        p.length = length;
        p.position = r.position;
        // In a range batch a piece is placed within the whole batch: with length 1000, index 2 and
        // count 5 the offset is 2000 and the whole 5000. This arithmetic holds for records of
        // equal length.
        if (kind == kBatchKindRange) {
            p.offset = length * std::uint32_t(index);
            p.whole = length * std::uint32_t(count);
        } else {
            p.offset = 0;
            p.whole = length;
        }
        out->push_back(p);
        return;
    }
    // A length of 51200 gives two pieces: 32768 bytes at offset 0 and 18432 at offset 32768. Both
    // carry 51200 as the whole, and the position moves on with the offset.
    for (std::uint32_t done = 0; done < length; done += kPieceBytes) {
        p.length = std::min(kPieceBytes, length - done);
        p.position = r.position + done;
        p.offset = done;
        p.whole = length;
        out->push_back(p);
    }
}

// "2024-05-01", "2024/5/1" or "20240501" as YYYYMMDD, six digits as they
// are (YYMMDD); 0 when unreadable.
int parseDate(const std::string& text) {
    int parts[3] = {0, 0, 0};
    int n = 0, digits = 0;
    std::string run;
    auto flush = [&] {
        // Stores a finished run of digits; empty runs between neighbouring separators do not
        // count, and runs after the third are dropped.
        if (!run.empty() && n < 3)
            parts[n++] = int(leadingNumber(run));
        run.clear();
    };
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            run += ch;
            ++digits;
        } else {
            flush();
        }
    }
    // The last run has no separator behind it and would be lost without this call.
    flush();
    // A single run is a date only with 8 or 6 digits. Three runs are combined instead: 2024, 5 and
    // 1 give 20240000 + 500 + 1 = 20240501.
    if (n == 1 && (digits == 8 || digits == 6))
        return parts[0];
    if (n == 3)
        return parts[0] * 10000 + parts[1] * 100 + parts[2];
    return 0;
}

// "12:30:00" or "123000" as HHMMSS.
int parseTime(const std::string& text) {
    std::string digits;
    for (char ch : text)
        if (ch >= '0' && ch <= '9')
            digits += ch;
    // Digits are joined across separators and cut after six: "12:30:00" reads as 123000. Text
    // without digits gives 0.
    return digits.empty() ? 0 : int(leadingNumber(digits.substr(0, 6)));
}

} // namespace

// ---- plain senders --------------------------------------------------------------------

bool VXNetServer::IsWebCgi() const { return deviceClass_.load() == 3 || info_.modelType == 1; }

// Asks nothing and returns -1 unless bit 0 of the rights is set and the camera is in the PTZ mask;
// SendPtz has the same condition for its packets.
int VXNetServer::RequestPtzInfo(int channel) {
    if (!(rights_.load() & 0x01) || !inMask(ptzMask_, channel))
        return -1;
    dvr::Packet p = dvr::PtzInfoRequest(std::uint8_t(channel));
    return sendPacket(p);
}

int VXNetServer::SendAlarmOut(int output, int state) {
    dvr::Packet p = dvr::AlarmOut(std::uint8_t(output), std::uint8_t(state));
    return sendPacket(p);
}

int VXNetServer::RequestKeyFrame(int channel) {
    // The stamps are reset even if no request may be sent. A last arrival of 0 means "no frame
    // yet", so the next frame is not measured against one from before the gap.
    if (ChannelState* c = Channel(channel)) {
        c->lastStamp = 0;
        c->lastArrival = 0;
    }
    if (!inMask(liveMask_, channel))
        return -1;
    dvr::Packet p = dvr::KeyFrameRequest(std::uint8_t(channel));
    return sendPacket(p);
}

int VXNetServer::RequestClock() {
    // Cleared before the request goes out: an old clock is not taken for the answer, and a quick
    // answer is not wiped afterwards.
    recorderDate_ = 0;
    recorderTime_ = 0;
    dvr::Packet p = dvr::ClockRequest();
    return sendPacket(p);
}

int VXNetServer::RequestSystemInfo() {
    dvr::Packet p = dvr::SystemInfoRequest();
    return sendPacket(p);
}

int VXNetServer::RequestCameraNames(int parameter) {
    dvr::Packet p = dvr::CameraNamesRequest(std::uint8_t(parameter));
    return sendPacket(p);
}

int VXNetServer::RequestChannelStatus() {
    dvr::Packet p = dvr::ChannelStatusRequest();
    return sendPacket(p);
}

int VXNetServer::RequestChannelMap() {
    // 16 is one past the last channel number, 15, so no entry points at a real channel until the
    // reply fills the maps. As with the clock, this must come before the send.
    for (int i = 0; i < 16; ++i) {
        channelMapA_[i] = 16;
        channelMapB_[i] = 16;
    }
    dvr::Packet p = dvr::ChannelMapRequest();
    return sendPacket(p);
}

int VXNetServer::SendSetupState(int value) {
    dvr::Packet p = dvr::SetupInfoRequest(std::uint8_t(value));
    return sendPacket(p);
}

int VXNetServer::RequestFile(std::uint32_t fileCode, std::string_view name, std::uint32_t value) {
    // The name ends at its first zero, as the text it came from.
    name = name.substr(0, name.find('\0'));
    dvr::Packet p = dvr::FileRequest(fileCode, name, value);
    return sendPacket(p);
}

int VXNetServer::SendFileDone(std::uint32_t fileCode) {
    dvr::Packet p = dvr::FileDone(fileCode);
    return sendPacket(p);
}

int VXNetServer::SendSetupRequest(std::uint16_t checksum, std::uint32_t size) {
    // The packet takes size and checksum in the opposite order to this method.
    dvr::Packet p = dvr::FileAnnounce(size, checksum);
    return sendPacket(p);
}

int VXNetServer::RequestFileChunk(std::uint32_t fileCode, std::uint32_t offset, std::uint32_t length, int flag) {
    dvr::Packet p = dvr::ChunkRequest(fileCode, offset, length, std::uint8_t(flag));
    return sendPacket(p);
}

int VXNetServer::UploadFile(std::uint32_t offset, const std::uint8_t* data, int length) {
    // The sign is tested before the conversion to size_t, which would turn a negative length into
    // a huge one. An empty chunk is accepted, and then data may be null.
    if (length < 0 || std::size_t(length) > dvr::kMaxChunkData || (length > 0 && !data))
        return -1;
    dvr::Packet p = dvr::ChunkData(dvr::kUploadFileCode, offset, data, std::size_t(length));
    return sendPacket(p);
}

int VXNetServer::SendSystemCommand(int code, int value) {
    dvr::Packet p = dvr::SystemCommand(std::uint8_t(code), std::uint8_t(value));
    return sendPacket(p);
}

int VXNetServer::RequestChannelTypes() {
    dvr::Packet p = dvr::ChannelTypesRequest();
    return sendPacket(p);
}

int VXNetServer::RequestChoiceList(int listNumber) {
    dvr::Packet p = dvr::ChoiceListRequest(std::uint8_t(listNumber));
    return sendPacket(p);
}

int VXNetServer::SendPlaybackSetting(int value) {
    // The open playback window takes the new setting at once, whether or not the send succeeds.
    if (CPlaybackDlg* pb = GetRecordWindows().playbackDlg.load())
        pb->setting = value;
    dvr::Packet p = dvr::PlaybackSetting(value);
    return sendPacket(p);
}

int VXNetServer::SendCameraName(int camera, std::string_view name) {
    dvr::Packet p = dvr::CameraName(std::uint8_t(camera), name);
    return sendPacket(p);
}

int VXNetServer::ContinueFileDownload(std::uint32_t size, std::uint32_t fileCode) {
    const int i = fileRequestIndex(fileCode);
    // A size for a file nobody asked for, or with an unknown code, starts nothing.
    if (i < 0 || !fileRequest_[i].load())
        return -1;
    fileBytesToCome_ = size;
    // The receiving side is set up before the first chunk is requested, since the answer may come
    // in while this method is still running.
    if (!BeginFileReceive(fileCode, size))
        return -1;
    return RequestFileChunk(fileCode, 0, kDownloadChunk, 0);
}

// ---- live streams -----------------------------------------------------------------------

int VXNetServer::CapRateForSplit(int splitMode, int frameRate) {
    // Mode 9 with 30 asked for gives 8, and with 5 gives 5: the table lowers a rate but never
    // raises it.
    for (const SplitCap& c : kSplitCaps)
        if (c.mode == splitMode)
            return std::min(frameRate, c.maxRate);
    return frameRate;
}

bool VXNetServer::TakeStreamStarted(int channel) {
    // The exchange reads and clears the flag in one step, so one start is reported once even if
    // two threads ask.
    return channel >= 0 && channel < kPtzChannels && streamStarted_[channel].exchange(0) != 0;
}

bool VXNetServer::IsStreamAnnounced(int channel) const {
    return channel >= 0 && channel < kServerChannels && streamAnnounced_[channel].load() != 0;
}

int VXNetServer::startChannelThread(int channel) {
    ChannelState& c = channels_[channel];
    // Set before the thread is created, because a cleared streamOn is the sign for a channel
    // thread to end.
    c.streamOn = 1;
    newThreadChannel_ = channel;
    // A thread still serving the channel goes on with the new stream.
    if (!c.threadRunning.load()) {
        std::lock_guard<std::mutex> lk(channelThreadLock_);
        std::thread& t = channelThreads_[channel];
        // Assigning to a std::thread that is still joinable would terminate the program, so the
        // finished one is joined first.
        if (t.joinable())
            t.join();   // the last stream's thread, which has ended
        // The system may refuse a new thread; streamOn is then taken back so that the channel does
        // not look active.
        try {
            t = std::thread(&VXNetServer::ChannelThread, this, channel);
        } catch (const std::system_error&) {
            c.streamOn = 0;
            return -1;
        }
    }
    // The new thread reports itself through threadRunning. Success is returned only after that, so
    // callers send their stream request with the channel already served.
    if (!vx::PumpUntil([&c] { return c.threadRunning.load() == 1; }, kChannelThreadWaitMs)) {
        c.streamOn = 0;
        LogLine("Channel %d thread did not start", channel);
        return -1;
    }
    return 0;
}

// Picks the way by device class and stream. Class 2 main streams go through StartMainStream, or
// StartIpCameraStream for channels past the cameras; the others use StreamStart here. A second
// stream starts no channel thread in this method, and web-CGI recorders are refused.
int VXNetServer::StartChannelStream(int channel, int frameRate, int secondStream) {
    if (channel < 0 || channel >= kServerChannels || IsWebCgi())
        return -1;
    // Old firmware gets the main stream in place of the second one, not an error.
    if (firmware_.load() <= kOldStreamFirmware)
        secondStream = 0;
    secondStream = secondStream ? 1 : 0;
    ChannelState& c = channels_[channel];
    NetRequestHost& host = GetNetRequestHost();
    const int deviceClass = deviceClass_.load();
    const int peer = peerIndex_.load();

    if (secondStream == 0) {
        if (deviceClass == 2) {
            const int cameras = cameraCount_.load();
            // Channels from the camera count up are IP-camera inputs: with 8 cameras, channel 9 is
            // input 1.
            if (channel >= cameras) {
                vx::Sleep(50);
                return StartIpCameraStream(channel - cameras);
            }
            // A running stream is stopped first, so StartMainStream normally begins with a fresh
            // thread and not with one still serving the old stream.
            StopChannelStream(channel);
            vx::Sleep(5);
            // Set before the request goes out, so the first frame of the new stream already finds
            // the flag through TakeStreamStarted.
            if (peer >= 0 && peer <= kLastStartedPeer && channel < kPtzChannels)
                streamStarted_[channel] = 1;
            return StartMainStream(channel, frameRate);
        }
        if (startChannelThread(channel) != 0)
            return -1;
        frameRate = CapRateForSplit(host.SplitMode(*this), frameRate);
        c.frameRate = frameRate;
    } else if (deviceClass == 2) {
        const int model = modelCode_.load();
        const int tiles = std::max(1, host.SplitCount(*this));
        // The first of these models never delivers a second stream, and the other refuses it while
        // a single tile is shown.
        if (model == kModelFixedB || (model == kModelFixedA && tiles == 1))
            return -1;
        // The cap is shared among the tiles: with 16 tiles it is 16, with the profile flag in a
        // split mode 8, and with full screen shown 4. Full screen is tested last and overrides the
        // others. The rate cap does not fall below 1, however many tiles there are.
        int limit = 256 / tiles;
        if (host.SplitMode(*this) != 0 && streamProfileFlag_.load() == 1)
            limit = 128 / tiles;
        if (host.FullScreenShown())
            limit = 64 / tiles;
        frameRate = std::min(frameRate, std::max(1, limit));
        c.secondRate = frameRate;
        c.frameRate = frameRate;
    }
    if (secondStream == 0 && peer >= 0 && peer <= kLastStartedPeer && channel < kPtzChannels)
        streamStarted_[channel] = 1;

    int result = -1;
    // A camera outside the live mask gets no request, and the result stays -1.
    if (inMask(liveMask_, channel)) {
        // A negative rate still goes out, as 0, but leaves the requested bit and the stamps as
        // they were.
        if (frameRate >= 0) {
            requestedStreams_ |= 1u << channel;
            c.lastStamp = 0;
            c.lastArrival = 0;
        }
        dvr::Packet p = dvr::StreamStart(dvr::ChannelBit(channel), rateByte(frameRate), std::uint8_t(secondStream));
        result = sendPacket(p);
    }
    vx::Sleep(1);
    return result;
}

// Starts the main stream of a class 2 camera: thread first, then the rate and profile for the
// current split, then the request.
int VXNetServer::StartMainStream(int channel, int frameRate) {
    if (channel < 0 || channel >= kServerChannels)
        return -1;
    if (startChannelThread(channel) != 0)
        return -1;
    ChannelState& c = channels_[channel];
    NetRequestHost& host = GetNetRequestHost();
    const int tiles = std::max(1, host.SplitCount(*this));
    // A single tile uses profile 1. Several tiles use 3 while the profile flag is 0, otherwise 1.
    const int profile = tiles == 1 ? 1 : (streamProfileFlag_.load() == 0 ? 3 : 1);
    // 16 tiles allow 480 / 16 = 30, 64 tiles 7, and more than 480 tiles still 1.
    frameRate = std::min(frameRate, std::max(1, 480 / tiles));
    const int model = modelCode_.load();
    // Comes after the split cap so that it overrides it: these models stay at 30 whatever was
    // asked for.
    if (model == kModelFixedA || model == kModelFixedB)
        frameRate = kFixedModelRate;
    c.frameRate = frameRate;
    c.secondRate = frameRate;
    c.profile = profile;
    if (!inMask(liveMask_, channel))
        return -1;
    if (frameRate >= 0) {
        // The bit is set before the send because the live-data side reads it for incoming frames,
        // which can follow the request at once.
        requestedStreams_ |= 1u << channel;
        c.lastStamp = 0;
        c.lastArrival = 0;
    }
    dvr::Packet p = dvr::StreamControl(dvr::ChannelBit(channel), rateWord(frameRate), std::uint8_t(profile), false, false);
    return sendPacket(p);
}

int VXNetServer::InitStreamControl(int channel) {
    if (channel < 0 || channel >= kServerChannels)
        return -1;
    dvr::Packet p = dvr::StreamControl(dvr::ChannelBit(channel), 1, 3, true, false);
    // Marked before the send, and the mark stays even if the send fails.
    streamAnnounced_[channel] = 1;
    return sendPacket(p);
}

int VXNetServer::StartIpCameraStream(int input) {
    if (deviceClass_.load() != 2 || modelCode_.load() != kModelIpInputs)
        return -1;
    const int channel = cameraCount_.load() + input;
    if (input < 0 || channel < 0 || channel >= kServerChannels)
        return -1;
    // The recorder addresses the input by its own bit, while our state sits at the channel after
    // the cameras: with 8 cameras, input 1 is sent as bit 1 and kept in channel 9.
    dvr::Packet p = dvr::StreamControl(dvr::ChannelBit(input), 0, 0, false, true);
    ChannelState& c = channels_[channel];
    c.frameRate = kIpInputRate;
    c.lastStamp = 0;
    c.lastArrival = 0;
    return sendPacket(p);
}

int VXNetServer::StopChannelStream(int channel) {
    if (channel < 0 || channel >= kServerChannels)
        return -1;
    ChannelState& c = channels_[channel];
    const int cameras = cameraCount_.load();
    // This way returns early: it neither touches the requested bits nor waits for a channel
    // thread.
    if (channel >= cameras) {
        // An IP-camera input: its stream is addressed by the input's bit.
        const std::uint16_t bit = dvr::ChannelBit(channel - cameras);
        int result = -1;
        if (bit) {
            dvr::Packet p = dvr::StreamStop(bit, true);
            result = sendPacket(p);
        }
        c.lastKeyId = -1;
        return result;
    }
    if (inMask(liveMask_, channel)) {
        // Cleared before the stop goes out, so frames still on their way no longer belong to a
        // requested stream.
        requestedStreams_ &= ~(1u << channel);
        dvr::Packet p = dvr::StreamStop(dvr::ChannelBit(channel), false);
        sendPacket(p);
    }
    c.lastKeyId = -1;
    // CountFrame turns a negative counter into 1, so the next stream starts counting afresh.
    c.frameCounter = -1;
    c.streamOn = 0;
    c.secondRate = 1;
    // Wakes a thread that waits for frames; it must follow the cleared streamOn, or the thread
    // could wake and find the stream still on.
    c.wake.Set();
    // One pass: 1 ms and then 5 ms.
    const bool ended = vx::PumpUntil([&c] { return c.threadRunning.load() == 0; }, kChannelThreadWaitMs, 6);
    vx::Sleep(1);
    // A thread that is late is not joined here, as that would block the caller without limit. A
    // later start or joinChannelThreads deals with it.
    if (!ended) {
        LogLine("Channel %d thread did not end", channel);
        return -1;
    }
    joinChannelThread(channel);
    return 0;
}

// Joins only a thread that has reported its end, so the join is short; a running one is left
// alone. The lock keeps two callers from joining the same thread.
void VXNetServer::joinChannelThread(int channel) {
    if (channel < 0 || channel >= kServerChannels)
        return;
    std::lock_guard<std::mutex> lk(channelThreadLock_);
    std::thread& t = channelThreads_[channel];
    if (t.joinable() && channels_[channel].threadRunning.load() == 0)
        t.join();
}

// Ends the channel threads one after another, allowing waitMs for each, so the whole call can take
// that time once per channel.
void VXNetServer::joinChannelThreads(std::uint32_t waitMs) {
    for (int ch = 0; ch < kServerChannels; ++ch) {
        ChannelState& c = channels_[ch];
        c.streamOn = 0;
        {
            // The lock covers the test alone. Holding it through the wait would block others that
            // start or join channel threads.
            std::lock_guard<std::mutex> lk(channelThreadLock_);
            if (!channelThreads_[ch].joinable())
                continue;
        }
        // Pumping: a thread may be waiting for the UI thread.
        if (!vx::PumpUntil([&c] { return c.threadRunning.load() == 0; }, waitMs)) {
            LogLine("Channel %d thread did not end", ch);
            // After detaching, the std::thread object no longer counts as joinable and can be
            // destroyed or reused without terminating the program.
            std::lock_guard<std::mutex> lk(channelThreadLock_);
            channelThreads_[ch].detach();   // left running rather than hang the caller
            continue;
        }
        joinChannelThread(ch);
    }
}

// One request stops the permitted cameras together; the loop then resets the channels and waits
// for their threads. Failures of single channels are not reported, the result is 0.
int VXNetServer::StopAllStreams() {
    dvr::Packet p = dvr::StreamStop(liveMask_.load(), false);
    sendPacket(p);
    for (int ch = 0; ch < kServerChannels; ++ch)
        StopChannelStream(ch);
    return 0;
}

// ---- PTZ ---------------------------------------------------------------------------------

int VXNetServer::CgiMoveCode(int action) {
    for (const CgiMove& m : kCgiMoves)
        if (m.action == action)
            return m.code;
    return -1;
}

// Web-CGI recorders get the action through the live link, others as a packet. On the link, 0 means
// handed over, not confirmed by the recorder.
int VXNetServer::SendPtz(int channel, int action, int value, int speed) {
    if (IsWebCgi()) {
        CCgiLink* link = liveLink_.get();
        if (!link || !link->IsOpen())
            return -1;
        // For presets the number comes in the speed argument. Moves take their speed from the
        // host's setting, and value goes unused on this way.
        if (action == kPtzGoPreset) {
            link->SendPtzGo(channel, speed);
        } else if (action == kPtzSetPreset) {
            link->SendPtzSet(channel, speed);
        } else {
            const int code = CgiMoveCode(action);
            if (code < 0)
                return -1;
            link->SendPtzMove(channel, code, GetNetRequestHost().PtzSpeedIndex());
        }
        return 0;
    }
    if (!(rights_.load() & 0x01) || !inMask(ptzMask_, channel))
        return -1;
    dvr::Packet p = dvr::PtzControl(std::uint8_t(channel), std::uint8_t(action), std::uint8_t(value), std::uint8_t(speed));
    return sendPacket(p);
}

void VXNetServer::BeginPtzAction(int channel) {
    if (channel < 0 || channel >= kPtzChannels)
        return;
    // Set whatever the kind of recorder and even when not connected; the link call below is an
    // addition for web-CGI recorders.
    tourRunning_[channel] = 1;
    // A web-CGI recorder runs the tour itself.
    if (connected_ && IsWebCgi() && liveLink_ && liveLink_->IsOpen())
        liveLink_->SendPtzPreset(tourStart_[channel], tourEnd_[channel], tourInterval_[channel], channel);
}

void VXNetServer::EndPtzAction(int channel) {
    if (channel < 0 || channel >= kPtzChannels)
        return;
    // Cleared before the connection is looked at, so a tour also ends on our side when the link is
    // gone.
    tourRunning_[channel] = 0;
    if (connected_ && IsWebCgi() && liveLink_ && liveLink_->IsOpen())
        liveLink_->SendPtzStop(channel);
}

// ---- request batches -------------------------------------------------------------------------

std::vector<dvr::Packet> VXNetServer::BuildBatchFirst(int kind, const dvr::BatchRecord* records, int count) {
    std::vector<dvr::Packet> out;
    if (count < 0 || (count > 0 && !records))
        return out;
    int done = 0;
    // The loop body runs at least once: a count of 0 yields one packet without records, not an
    // empty list. One record more than a packet holds gives two packets.
    do {
        const int n = std::min(count - done, dvr::kMaxBatchFirst);
        out.push_back(dvr::BatchFirst(kind, std::vector<dvr::BatchRecord>(records + done, records + done + n)));
        done += n;
    } while (done < count);
    return out;
}

std::vector<dvr::Packet> VXNetServer::BuildBatchSecond(int kind, const dvr::BatchRecord* records, int count) {
    std::vector<dvr::Packet> out;
    // An empty list is the answer to bad arguments alone; a valid batch gives at least one packet.
    if (count < 0 || (count > 0 && !records))
        return out;
    // Whole records stay in one packet where their pieces fit; only a record
    // of more pieces than a packet holds spreads over several.
    std::vector<dvr::BatchPiece> packet, pieces;
    auto flush = [&] {
        out.push_back(dvr::BatchSecond(kind, packet));
        packet.clear();
    };
    for (int i = 0; i < count; ++i) {
        pieces.clear();
        appendPieces(kind, records[i], i, count, &pieces);
        // If the packet has room for one piece and the next record has two, the packet is sent as
        // it is and the record starts a new one.
        if (!packet.empty() && packet.size() + pieces.size() > std::size_t(dvr::kMaxBatchSecond))
            flush();
        for (const dvr::BatchPiece& p : pieces) {
            packet.push_back(p);
            // Sent as soon as it is full, which is what spreads a record with more pieces than a
            // packet holds.
            if (packet.size() == std::size_t(dvr::kMaxBatchSecond))
                flush();
        }
    }
    // Sends the remainder; for a count of 0 this makes the single packet without pieces.
    if (!packet.empty() || out.empty())
        flush();
    return out;
}

// Chooses one of three ways: old firmware gets the first form, range batches and kinds below 100
// the second form at once, and other kinds wait in the queue for the batch sender.
int VXNetServer::SendBatch(const dvr::BatchRecord* records, int count, int kind) {
    if (count < 0 || (count > 0 && !records))
        return -1;
    std::vector<dvr::Packet> packets;
    if (firmware_.load() <= kFirstFormFirmware) {
        packets = BuildBatchFirst(kind, records, count);
    } else if (kind == kBatchKindRange || kind < 100) {
        packets = BuildBatchSecond(kind, records, count);
    } else {
        // The batch sender merges and sends these; a batch above one
        // element's size takes several.
        int done = 0;
        do {
            auto batch = std::make_unique<RequestBatch>();
            batch->count = std::min(count - done, RequestBatch::kMaxRecords);
            batch->kind = kind;
            std::copy(records + done, records + done + batch->count, batch->records);
            done += batch->count;
            // Taken anew for each element, so the batch sender can fetch the first ones while
            // later ones are still being queued.
            vx::CriticalSectionLock lk(batchLock_);
            batchQueue_.push_back(std::move(batch));
        } while (done < count);
        vx::Sleep(1);
        // Here 0 means queued, not sent.
        return 0;
    }
    int result = 0;
    // A failed packet does not stop the rest; the result is -1 if at least one failed.
    for (dvr::Packet& p : packets)
        if (sendPacket(p) != 0)
            result = -1;
    return result;
}

// ---- search, playback and pictures ---------------------------------------------------------------

int VXNetServer::SendSearchRequest(const SearchRequest& request) {
    // The short pause is left out inside a reply handler, where it would hold up the handling of
    // replies.
    if (!InReplyHandler())
        vx::Sleep(5);
    const std::string& t = request.timeText;
    // Empty text, "0" and text beginning with x do not count as a time, and b18 is then 0.
    const bool realTime = !t.empty() && t != "0" && t[0] != 'x';
    dvr::SearchRequestFields f;
    f.requestId = request.requestId;
    f.value = request.value;
    f.b16 = request.first;
    f.b17 = request.second;
    f.b18 = realTime ? 1 : 0;
    f.b19 = request.third;
    f.v20 = leadingNumber(request.number);
    // Skips the first character and reads up to six after it: "x123000" gives 123000, although b18
    // is 0 for it. The size test keeps substr within the text.
    f.v24 = t.size() > 1 ? leadingNumber(std::string_view(t).substr(1, 6)) : 0;
    f.v28 = request.value2;
    f.v32 = request.value3;
    dvr::Packet p = dvr::SearchRequest(f);
    // The record names the recorder's peer; only engine peers carry it.
    const int peer = request.peerIndex;
    // Sent straight to the peer named in the request, not through sendPacket, so the connection
    // and the peer's range are checked here.
    if (!connected_ || peer < 0 || peer >= kPseudoPeerBase)
        return -1;
    const int n = int(p.size());
    // The engine returns the number of bytes it took; anything but the full packet counts as a
    // failure.
    return NetEngineSend(peer, p.data(), n) == n ? 0 : -1;
}

int VXNetServer::SendPlaybackRequest(int a, int b, int c, int d, int e, int f) {
    int source = 0;
    if (CPlaybackDlg* pb = GetRecordWindows().playbackDlg.load())
        source = pb->source.load();
    // The PC source is not passed to the recorder as such: it goes out as 0, the same as with no
    // playback window.
    if (source == kPcSource)
        source = 0;
    dvr::Packet p = dvr::PlaybackRequest(std::uint16_t(a), b, c, std::uint16_t(d), std::uint8_t(e), std::uint8_t(f),
                                         std::uint16_t(source));
    return sendPacket(p);
}

int VXNetServer::SendPicture(int width, int height, std::string_view character, int length,
                             const std::uint8_t* pixels) {
    // Width and height travel as one byte each, so 256 would arrive as 0 without this test.
    if (width < 0 || width > 255 || height < 0 || height > 255 || length < 0 ||
        std::size_t(length) > dvr::kMaxPicturePixels || (length > 0 && !pixels))
        return -1;
    // The text ends at its first zero byte, and what remains may have at most three bytes.
    character = character.substr(0, character.find('\0'));
    if (character.size() > 3)
        return -1;
    dvr::Packet p = dvr::CameraNamePicture(std::uint8_t(width), std::uint8_t(height), character, pixels,
                                           std::size_t(length));
    return sendPacket(p);
}

// Saves a picture in the recorder item's folder: the one passed in or, with null, what the tile of
// that number shows. A missing or too small tile picture gives a black image and still returns 0.
int VXNetServer::SaveSnapshot(int channel, int width, int height, const std::uint8_t* picture,
                              std::size_t pictureBytes) {
    if (channel < 0 || channel >= kDecoderChannelCount || width <= 0 || height <= 0 || width > kSnapshotMaxSide ||
        height > kSnapshotMaxSide)
        return E_FAIL;
    // The recorder item's folder; an item name that is no plain name has none.
    const std::string folder = ptzFolder();
    if (folder.empty())
        return E_FAIL;
    std::error_code ec;
    // The error is not looked at here: an unusable folder shows when the file is opened below.
    std::filesystem::create_directories(folder, ec);

    // Four bytes a pixel: 640 x 480 gives rows of 2560 bytes and 1228800 bytes in all. Both
    // sources are measured against this before copying.
    const std::size_t row = std::size_t(width) * 4;
    const std::size_t need = row * std::size_t(height);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return E_FAIL;
    image.fill(Qt::black);
    auto copyFrom = [&](const std::uint8_t* src) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), src + row * std::size_t(y), row);
    };
    if (picture) {
        // A picture passed in must be complete; unlike a tile picture, a short one is an error and
        // not a black image.
        if (pictureBytes < need)
            return E_FAIL;
        copyFrom(picture);
    } else if (LiveFrameSink* live = live_.load(); live && channel < kLiveTileCount) {
        // Held during the copy so that the tile's picture is not changed halfway through.
        vx::CriticalSectionLock lk(live->GetTileLock(channel));
        const PictureBuffer& pb = live->TilePicture(channel);
        if (pb.Data() && pb.Capacity() >= need)
            copyFrom(pb.Data());
    }

    char name[32];
    std::snprintf(name, sizeof name, "cam%d.bmp", channel);
    // Written beside and renamed over the old picture, which stays until then.
    QSaveFile file(QString::fromStdString(folder + "/" + name));
    // The three steps run in order and stop at the first failure; without the commit the old file
    // stays in place.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "BMP") || !file.commit()) {
        LogLine("Snapshot not saved: %s", name);
        return E_FAIL;
    }
    return 0;
}

// ---- web-CGI wrappers --------------------------------------------------------------------------

int VXNetServer::HttpUpdateChannels() {
    if (!connected_ || !liveLink_ || !liveLink_->IsOpen())
        return 0;
    std::uint16_t mask = 0;
    for (int camera : GetNetRequestHost().LiveCameras(*this))
        mask |= dvr::ChannelBit(camera);
    // Without a live camera no request is sent, and the result is 0 as for a closed link.
    if (!mask)
        return 0;
    liveLink_->SendChannelRequest(mask);
    return 1;
}

int VXNetServer::HttpSendCommand(int request) {
    if (!connected_ || !playbackLinkInUse_.load() || !playbackLink_ || !playbackLink_->IsOpen())
        return 0;
    {
        // The old reply is removed before the new request starts, so its text cannot be mixed with
        // or mistaken for the new one.
        std::lock_guard<std::mutex> lk(playbackLink_->bufferLock);
        playbackLink_->replyBuffer.clear();
    }
    // The link posts it on a thread of its own and waits while it runs.
    playbackLink_->SendRecordDayRequest(request);
    return 1;
}

int VXNetServer::HttpPassRequest(int value) {
    if (!connected_ || !liveLink_)
        return 0;
    liveLink_->PublishDayMap(value);
    return 1;
}

int VXNetServer::HttpStop() {
    if (!connected_ || !liveLink_)
        return 0;
    liveLink_->ClearDayMap();
    return 1;
}

// Both open procedures call this first, because the link objects are reused and a reader of the
// last session must not run into the next one.
void VXNetServer::closePlaybackAndControlLinks() {
    for (auto* link : {&playbackLink_, &controlLink_}) {
        if (!*link || !(*link)->IsOpen())
            continue;
        // The control link's audio is stopped while the link is still open.
        if (link == &controlLink_)
            stopControlLinkAudio();
        (*link)->Close(0);
    }
    // The readers of the links just closed end before they are opened again.
    vx::PumpUntil(
        [this] {
            return (!playbackLink_ || playbackLink_->readerRunning.load() == 0) &&
                   (!controlLink_ || controlLink_->readerRunning.load() == 0);
        },
        kCgiReaderWaitMs);
}

int VXNetServer::HttpOpenControlLink() {
    if (!connected_ || !controlLink_)
        return E_FAIL;
    closePlaybackAndControlLinks();
    playbackLinkInUse_ = 0;
    vx::Sleep(1000);
    // Copied under the lock and used after it, so textLock_ is not held while the link opens.
    std::string address, id, password;
    {
        std::lock_guard<std::mutex> lk(textLock_);
        address = resolvedAddress_;
        id = useId_;
        password = usePassword_;
    }
    const std::string port = std::to_string(info_.port);
    // The mode is set before Open, which starts the link's work with it.
    controlLink_->mode = CCgiLink::Control;
    // The control link joins the live link's session by its cid, or passes 0 when there is no live
    // link.
    controlLink_->Open(address.c_str(), port.c_str(), id.c_str(), password.c_str(),
                       liveLink_ ? liveLink_->cid.load() : 0);
    return 0;
}

// Opens the playback link, waits for its answer and then opens the control link for the sound with
// the cid of the playback session. Returns 1 when playback runs and 0 otherwise.
int VXNetServer::openPlaybackLinks(int startDate, int startTime, int endTime, const std::string& channelText,
                                   int audioKind) {
    if (!connected_ || !playbackLink_ || !controlLink_)
        return 0;
    closePlaybackAndControlLinks();
    playbackLinkInUse_ = 0;
    vx::Sleep(1000);
    std::string address, id, password;
    {
        std::lock_guard<std::mutex> lk(textLock_);
        address = resolvedAddress_;
        id = useId_;
        password = usePassword_;
    }
    const std::string port = std::to_string(info_.port);
    CCgiLink& pb = *playbackLink_;
    pb.mode = CCgiLink::Playback;
    pb.startDate = startDate;
    pb.startTime = startTime;
    pb.endTime = endTime;
    {
        std::lock_guard<std::mutex> lk(pb.bufferLock);
        pb.channelText = channelText;
    }
    // Must be 0 before Open: a value left from the last session would end the wait below at once.
    pb.state = 0;
    pb.Open(address.c_str(), port.c_str(), id.c_str(), password.c_str());
    const bool answered = vx::PumpUntil([&pb] { return pb.state.load() != 0; }, kCgiStateWaitMs);
    vx::Sleep(1000);
    // Nonzero means answered, and -1 means refused. The state is read again after the extra
    // second, so a failure in that time is noticed too.
    if (!answered || pb.state.load() == -1) {
        if (pb.IsOpen())
            pb.Close(0);
        return 0;
    }
    // HttpSendCommand works only while this is set, so it waits until the link has answered.
    playbackLinkInUse_ = 1;
    CCgiLink& audio = *controlLink_;
    audio.mode = audioKind;
    // Set before the audio link opens, so the mask is in place when its first data arrives.
    if (audioKind == CCgiLink::BackupAudio)
        audio.deleteFirstMask = 0xFFFFFu;
    audio.Open(address.c_str(), port.c_str(), id.c_str(), password.c_str(), pb.cid.load());
    return 1;
}

int VXNetServer::HttpStartPlayback(const std::string& dateText, const std::string& startText,
                                   const std::string& endText, const std::string& maskText) {
    // Both times are "HHMM00" texts; anything else is no time.
    const int start = parseTime(startText), end = parseTime(endText);
    if (start < 0 || end < 0)
        return 0;
    return openPlaybackLinks(parseDate(dateText), start, end, maskText, CCgiLink::BackupAudio);
}

// Returns 0 for success and E_FAIL otherwise, the opposite sense to HttpStartPlayback, where 0 is
// the failure.
int VXNetServer::HttpStartPlaybackChannels(int date, int time, std::uint16_t channelMask, int request) {
    if (!playbackLink_)
        return E_FAIL;
    // A 16-bit mask has at most four hex digits, so text and terminator fit: 0x9 becomes "0009".
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(channelMask));
    GetNetServerHost().StepProgress("");
    if (!openPlaybackLinks(date, time, -1, text, CCgiLink::PlaybackAudio))
        return E_FAIL;
    // The day request needs the control link that openPlaybackLinks has just opened; 0 means that
    // none is wanted.
    if (request != 0 && controlLink_)
        controlLink_->SendRecordDayRequest(request);
    return 0;
}

void VXNetServer::SetCameraName(int camera, int on, const std::string& name, int info) {
    if (camera < 0 || camera >= kServerChannels)
        return;
    {
        std::lock_guard<std::mutex> lk(textLock_);
        cameraNames_[camera] = name;
    }
    // The lambda holds copies of its values, so it does not depend on the caller's name string
    // still existing when it runs.
    onUi([camera, on, name, info](VXNetServer& s) {
        GetNetRequestHost().SetCameraItem(s, camera, on, name, info, "korvath");
    });
}

void VXNetServer::SetCameraStatus(int camera, int skip, int video, int flags) {
    if (skip || camera < 0 || camera >= kServerChannels)
        return;
    onUi([camera, video, flags](VXNetServer& s) {
        // Flags 0x28 give true, false, true for the bits 0x20, 0x10 and 0x08. The video value goes
        // along twice, as the number and as a yes or no.
        GetNetRequestHost().SetCameraItemStatus(s, camera, video, (flags & 0x20) != 0, (flags & 0x10) != 0,
                                                (flags & 0x08) != 0, video != 0);
    });
}

void VXNetServer::LoadPtzTours() {
    const int count = std::clamp(cameraCount_.load(), 0, kServerChannels);
    std::vector<std::string> names;
    // The names count from 1: channel 0 is "Camera1".
    for (int i = 0; i < count; ++i)
        names.push_back("Camera" + std::to_string(i + 1));
    onUi([names](VXNetServer& s) { GetNetRequestHost().BuildCameraItems(s, names); });
    readPtzConf();
}

// ---- accessors -----------------------------------------------------------------------------------

int VXNetServer::GetPtzInfo(int channel) const {
    return channel >= 0 && channel < kPtzChannels ? ptzInfo_[channel].load() : 0;
}

int VXNetServer::GetChannelCodecParam(int channel) const {
    return channel >= 0 && channel < kServerChannels ? decoderOption_[channel] : 0;
}

int VXNetServer::GetCodecParam() const { return codecVersionFlag_.load(); }

// Tells whether a channel is wanted: kind 0 asks the live cameras, kind 1 the selection for
// playback or backup, and other kinds accept every channel.
int VXNetServer::HasChannel(int channel, int kind) {
    NetRequestHost& host = GetNetRequestHost();
    if (kind == 0) {
        for (int camera : host.LiveCameras(*this))
            if (camera == channel)
                return 1;
        return 0;
    }
    if (kind == 1) {
        CDVRBackupDlg* backup = GetRecordWindows().backupDlg.load();
        // While an HTTP backup runs, the selection in the backup window counts instead of the
        // playback list.
        if (backup && backup->backupMode.load() == 5)
            return backup->IsChannelSelected(channel);
        return host.ChannelListSelected(channel) ? 1 : 0;
    }
    return 1;
}

// ---- live audio at disconnect --------------------------------------------------------------------

// The channel listened to, whichever camera it was: the connection ends, so
// the channel is forgotten on every kind of recorder.
void VXNetServer::StopLiveAudio() {
    // This model type keeps its audio channel in the control link and gets no packet.
    if (info_.modelType == 1) {
        if (controlLink_)
            controlLink_->liveAudioChannel = -1;
        return;
    }
    // Read and cleared in one step, so a second call finds -1 and sends no further request.
    const int ch = liveAudioChannel_.exchange(-1);
    audioAssemblyCount_ = 0;
    // The off request goes to device class 0 alone and names the channel by its bit: channel 3 is
    // sent as 8.
    if (deviceClass_ == 0 && ch >= 0 && ch <= 15) {
        dvr::Packet p = dvr::LiveAudioOff(std::uint16_t(1u << ch));
        sendPacket(p);
    }
}
