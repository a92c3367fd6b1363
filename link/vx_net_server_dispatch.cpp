// The receive dispatcher, on the socket-engine thread: every packet a native
// recorder sends. The recorder is outside our control, so every field is read
// through the bounded reader (bytes past the packet read as 0) and every
// count and index is clamped to the table it addresses.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/dvr_packet.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr int kMaxCameras = 16;     // camera inputs; 4 IP inputs may follow
constexpr int kIpInputs = 4;
constexpr int kChoiceLists = 5;
constexpr int kChoiceEntries = 99;
// Length of both copies of the system information block, into sysInfo_ in onSystemInfo and out of
// it in GetSystemInfoBytes, whose out parameter is declared with the same 104. Change them
// together.
constexpr std::size_t kSystemInfoKept = 104;
constexpr std::size_t kDiskBlockSize = 208;
constexpr std::uint32_t kConfigFileCode = 81;
constexpr std::uint32_t kFirstLogCode = 1111;
constexpr std::uint32_t kLastLogCode = 1115;
constexpr const char* kConfigFileName = "conf/setup.ini";
// Changed camera names are saved after this, whatever comes meanwhile.
constexpr std::uint32_t kNamesSaveGapMs = 1000;
// A channel thread that does not end lets the login go on after this.
constexpr std::uint32_t kChannelThreadWaitMs = 2000;

// A tick count ms from now, never 0 (0 marks "nothing due").
std::uint32_t dueIn(std::uint32_t ms) {
    // The sum may wrap past 32 bits, which the signed comparison in RunDueWork allows for. If it
    // lands exactly on 0, as with tick 0xFFFFFF9C plus 100, 1 is returned and the work falls due a
    // millisecond later.
    const std::uint32_t due = vx::GetTickCount() + ms;
    return due ? due : 1;
}

// The range test keeps the shift defined for every n. Most masks here are 16 bits wide and are
// widened with zeros, so a channel of 16 or more reads as off.
bool bit(std::uint32_t word, int n) { return n >= 0 && n < 32 && ((word >> n) & 1u) != 0; }

// A camera name of reply 47 as UTF-8, which is what the program keeps. A
// character that the full 15-byte field cut short is dropped; a name that is
// no UTF-8 even then came from an older recorder in the legacy code page.
std::string cameraNameText(const std::string& entry, std::size_t field) {
    std::size_t keep = entry.size();
    // Only an entry that fills the whole field can have lost the end of its last character. The
    // loop steps back over at most three continuation bytes to find the byte that leads them.
    if (entry.size() == field) {
        std::size_t lead = keep;
        while (lead > 0 && keep - lead < 3 && (std::uint8_t(entry[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto c = std::uint8_t(entry[lead - 1]);
            // The lead byte tells how long the character should be. With 15 bytes ending in E2 82,
            // lead stops at 14, the E2 at index 13 needs 3 bytes but only 2 are there, so keep
            // becomes 13. ASCII gives 0 and cuts nothing.
            const std::size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (need > keep - (lead - 1))
                keep = lead - 1;
        }
    }
    const std::string_view cut(entry.data(), keep);
    // The legacy conversion gets the whole entry, not the shortened one, because the cut is only
    // meaningful if the bytes were UTF-8.
    return vx::text::isUtf8(cut) ? std::string(cut) : vx::text::toUtf8(entry);
}

// Index of a transfer code in the request flags: 81 -> 0, 1111-1115 -> 1-5.
int fileFlagIndex(std::uint32_t code) {
    // Other codes give -1, which must not be used as an index. onFileStep checks the log range
    // before it calls this, so 1113 gives slot 3 there and -1 cannot occur.
    if (code == kConfigFileCode)
        return 0;
    if (code >= kFirstLogCode && code <= kLastLogCode)
        return int(code - kFirstLogCode) + 1;
    return -1;
}

} // namespace

// ---- model ids ------------------------------------------------------------------

VXNetServer::ModelInfo VXNetServer::TranslateModelId(std::uint8_t id, std::uint8_t id73, std::uint8_t audioMode) {
    // Ids below 16 are taken as the model code directly and return before any sub-model is worked
    // out. The four marked unsupported make onSystemInfo drop the connection.
    ModelInfo m;
    if (id < 16) {
        m.modelCode = id;
        m.supported = !(id == 5 || id == 10 || id == 11 || id == 15);
        return m;
    }
    // Ids 16 to 175 repeat in groups of 16: 38 folds to 6, which gives device class 2, model code
    // 15 and 8-bit audio. Id 255 takes its sub-model from byte 73 instead, and 176 to 254 pass
    // unchanged to the default case.
    int s = id;
    if (id <= 175)
        s = id % 16;
    else if (id == 255)
        s = id73;
    m.subModel = s;
    // Only sub-models 8 and 9 let the audio mode decide this; the other cases either fix 8-bit
    // audio or leave the default.
    const int audio8 = audioMode == 3 ? 1 : 0;
    switch (s) {
    case 0: m.modelCode = 16; break;
    case 1: m.modelCode = 7; break;
    case 2: m.modelCode = 4; break;
    case 3:
    case 4: m.modelCode = 14; break;
    case 5: m.deviceClass = 1; m.modelCode = 1; break;
    case 6: m.deviceClass = 2; m.modelCode = 15; m.audio8Bit = 1; break;
    case 7: m.deviceClass = 2; m.modelCode = 16; m.audio8Bit = 1; break;
    case 8: m.deviceClass = 2; m.modelCode = 17; m.audio8Bit = audio8; break;
    case 9: m.deviceClass = 2; m.modelCode = 18; m.audio8Bit = audio8; break;
    case 10: m.deviceClass = 2; m.modelCode = 17; break;
    case 11: m.deviceClass = 2; m.modelCode = 17; m.audio8Bit = 1; break;
    case 12: m.modelCode = 12; break;
    case 13:
    case 14: m.deviceClass = 2; m.modelCode = 19; break;
    case 15: m.deviceClass = 2; m.modelCode = 20; break;
    case 16:
        // Only reachable through byte 73: values 16-175 fold below 16.
        m.deviceClass = 2;
        m.modelCode = 21;
        break;
    default: m.modelCode = s; break;
    }
    return m;
}

// ---- the dispatcher -----------------------------------------------------------------

namespace {

// One counter per thread, so InReplyHandler answers for the calling thread alone. It counts rather
// than flags, so nested marks do not end the outer one early.
thread_local int t_replyHandlers = 0;

// Marks the reply handlers' calls, which may send the next request.
struct InReplyHandlers {
    // The count is tied to the scope, so the early returns in the routing methods restore it too.
    // Copying is deleted because a copy would decrement without having incremented.
    InReplyHandlers() { ++t_replyHandlers; }
    ~InReplyHandlers() { --t_replyHandlers; }
    InReplyHandlers(const InReplyHandlers&) = delete;
    InReplyHandlers& operator=(const InReplyHandlers&) = delete;
};

} // namespace

// Chooses the handler by byte 6 of the header. The result is 1 on every path, also for short
// packets and unknown types, so callers cannot learn from it whether a packet was understood.
int VXNetServer::DispatchPacket(std::uint8_t* packet, int length) {
    if (!packet || length < int(kDvrHeaderSize))
        return 1;
    const std::size_t len = std::size_t(length);
    // -1 means that no packet has arrived yet, so only the first one stamps the time.
    if (firstPacketTime_.load() == -1)
        firstPacketTime_ = std::int64_t(vx::GetTickCount());
    const dvr::PacketReader r(packet, len);
    // Read once, so every test in this call sees the same answer. The login, clock, system
    // information and camera name replies are handled without it.
    const bool connected = connected_.load();
    NetServerHost& host = GetNetServerHost();

    switch (packet[6]) {
    case dvr::kLoginReply:
        onLoginReply(r, len);
        break;

    case dvr::kPtzProtocol: {
        dvr::PtzProtocolReply reply;
        if (!dvr::ReadPtzProtocol(packet, len, &reply))
            break;
        // Cuts the name at its first zero byte. Without one, find returns npos, the largest size,
        // so min keeps the full length; "ABC" followed by two zeros shrinks from 5 to 3.
        reply.name.resize(std::min(reply.name.size(), reply.name.find('\0')));
        // Compares only the first four characters, so a longer name that begins with NONE is
        // dropped as well. Model code 20 is let through even then.
        if (reply.name.compare(0, 4, "NONE") == 0 && modelCode_ != 20)
            break;
        const int ch = reply.channel;
        if (host.HasCameraItem(*this, ch)) {
            host.SetCameraPtzInfo(*this, ch, reply.name);
            if (ch < kPtzChannels) {
                // A new tour starts stopped, cleared before its thread runs so
                // that a tour begun once this reply is answered is not lost.
                // A tour thread that runs keeps serving: starting another
                // would wait for it here, on the engine thread.
                const bool running = (workers_.kinds.load() & (1u << (kTourWorker + ch))) != 0;
                if (!running) {
                    tourRunning_[ch] = 0;
                    startWorker(kTourWorker + ch, [this, ch] { PtzTourThread(ch); });
                }
            }
            // Answered after a pause that lets the tour start, on a later
            // engine pass; replies meanwhile for the channel share it.
            std::uint32_t none = 0;
            // The exchange succeeds only while nothing is due, so a stream of replies cannot keep
            // pushing the answer back. RunDueWork sends it and sets the slot to 0 again.
            ptzAnswerDue_[reply.channel].compare_exchange_strong(none, dueIn(100));
            break;
        }
        SendPtz(ch, 61, 0, 0);
        break;
    }

    case dvr::kPtzReply: {
        dvr::PtzReply reply;
        // Action 61 is the one sent from here and from RunDueWork. Replies to other actions, or
        // for channels beyond the table, are dropped.
        if (dvr::ReadPtzReply(packet, len, &reply) && reply.action == 61 && reply.channel < kPtzChannels)
            ptzInfo_[reply.channel] = reply.value;
        break;
    }

    case dvr::kFileDone:
    case dvr::kFileAnnounce:
    case dvr::kChunkRequest:
    case dvr::kChunkData:
        if (connected) {
            noteTransferReply();
            onFileStep(packet, len);
        }
        break;

    case dvr::kSetupResult: {
        std::uint8_t result = 0;
        if (dvr::ReadSetupResult(packet, len, &result)) {
            noteTransferReply();
            // The apply is answered: a drop after it is no success of its own.
            rebootPending_ = 0;
            host.StepProgress(result != 0 ? "Remote Setup Fail" : "Remote Setup Success");
        }
        break;
    }

    case dvr::kSystemInfo:
        onSystemInfo(packet, len);
        break;

    case dvr::kSearchRequest:   // 32 from the recorder: a search reply
    case dvr::kSearchReply:
        if (connected)
            routeSearchReply(packet, len);
        break;

    case dvr::kChannelPresence: {
        // Nothing is read from the packet's payload: the on state and the video state both come
        // from the live mask that the login reply left.
        const std::uint16_t live = liveMask_;
        for (int i = 0; i < kServerChannels; ++i) {
            if (!host.HasCameraItem(*this, i))
                continue;
            CameraUpdate u;
            u.on = bit(live, i) ? 1 : 0;
            u.video = *u.on;
            u.refreshIcon = true;
            host.UpdateCamera(*this, i, u);
        }
        // Opens the gate of the channel status case below, which from now on also accepts reports
        // whose byte 8 is not 1.
        statusCount_ = 1;
        break;
    }

    case dvr::kChannelStatus:
        // A report with byte 8 other than 1 is ignored until a report with 1, or a presence
        // packet, has set statusCount_.
        if (r.U8(7) == 0 && (r.U8(8) == 1 || statusCount_ == 1))
            onChannelStatus(r, len);
        break;

    case dvr::kLiveData:
        if (connected)
            OnLiveData(packet, length);
        break;

    case dvr::kRecorderClock: {
        dvr::ClockReply clock;
        // The system information is requested even if the clock could not be read, because it is
        // the next link of the login sequence: login reply, clock, system information, channel
        // types on newer firmware, camera names, channel status.
        if (dvr::ReadRecorderClock(packet, len, &clock))
            setRecorderClock(clock.date, clock.time);
        RequestSystemInfo();
        break;
    }

    case dvr::kCameraNames:
        onCameraNames(r, len);
        break;

    case dvr::kPlaybackFrame:
        if (connected)
            if (CSearchView* view = GetRecordWindows().SearchingView(r.U8(8))) {
                const InReplyHandlers mark;
                view->OnPlaybackFrame(packet, length);
            }
        break;

    case dvr::kChoiceListsSkipped:
        if (!connected)
            break;
        {
            // The lock has its own block so that it is released before the request below is sent.
            // With the lists skipped, the sequence goes straight to the configuration file, where
            // onChoiceList would also end.
            std::lock_guard<std::mutex> lk(textLock_);
            for (auto& list : choiceLists_)
                list.clear();
        }
        noteTransferReply();
        RequestFile(kConfigFileCode, kConfigFileName, 0);
        break;

    case dvr::kChoiceList:
        if (connected) {
            noteTransferReply();
            onChoiceList(r, len);
        }
        break;

    case dvr::kSetupInfoReply: {
        if (!connected)
            break;
        dvr::SetupInfoReply info;
        if (!dvr::ReadSetupInfo(packet, len, &info))
            break;
        // The reply has two forms. One carries the quality table and only updates the level count;
        // the other carries the disk block and starts the chain of choice lists 1 to 5 followed by
        // the configuration file.
        if (info.qualityTable) {
            int count = 0;
            // Takes the highest index with a nonzero entry, not the number of such entries. If
            // index 5 is the last one filled, count is 5, and a limit of 3 lowers it to 3. An
            // empty table gives 0, which the clamp raises to 1; index 12 without a limit becomes
            // 9.
            for (int n = 14; n >= 0; --n)
                if (info.quality[n] > 0) {
                    count = n;
                    break;
                }
            if (info.limit >= 1 && info.limit <= count)
                count = info.limit;
            qualityLevels_ = std::clamp(count, 1, 9);
        } else {
            // A shorter reply leaves the rest of the block zero.
            noteTransferReply();
            host.SetDiskBlock(*this, info.disk, kDiskBlockSize);
            RequestChoiceList(1);
        }
        break;
    }

    case dvr::kSearchData:
        if (connected)
            routeSearchData(packet, len);
        break;

    case dvr::kIdentityChannelMap:
        for (int n = 0; n < 16; ++n) {
            channelMapA_[n] = n;
            channelMapB_[n] = n;
        }
        break;

    case dvr::kChannelMap: {
        // Both maps are emptied first, because the loop below ends with the packet and skips
        // values out of range. Entries it does not reach stay -1.
        for (int n = 0; n < 16; ++n) {
            channelMapA_[n] = -1;
            channelMapB_[n] = -1;
        }
        const int cameras = cameraCount_;
        for (int i = 0; i < 16 && r.Has(12 + std::size_t(i), 1); ++i) {
            int v = r.U8(12 + std::size_t(i));
            // Map A goes from position to value, map B back from value to position. With 8
            // cameras, a 5 at position 2 gives A[2] = 5 and B[5] = 2, while a 9 there gives A[2] =
            // 16 and no entry in B. If a value repeats, the last position wins in B.
            if (v >= cameras)
                v = 16;
            channelMapA_[i] = v;
            if (v < 16)
                channelMapB_[v] = i;
        }
        break;
    }

    case dvr::kChannelTypes: {
        std::vector<std::uint8_t> types;
        if (!dvr::ReadChannelTypes(packet, len, &types))
            break;
        const int n = std::min(int(types.size()), kServerChannels);
        for (int i = 0; i < n; ++i) {
            const int t = types[std::size_t(i)];
            // Types 4, 5 and 6 become kinds 1, 2 and 3; every other type becomes 0, the value that
            // onSystemInfo also resets to.
            channelKinds_[i] = t >= 4 && t <= 6 ? t - 3 : 0;
        }
        // Resumes the sequence that onSystemInfo left at the channel types request; older firmware
        // is asked for the names directly.
        RequestCameraNames(0);
        break;
    }

    case dvr::kCameraName:
        if (r.U8(7) == 0)
            SendSystemCommand(7, 0);
        break;

    default:
        break;
    }
    return 1;
}

// ---- login reply ----------------------------------------------------------------------

void VXNetServer::onLoginReply(const dvr::PacketReader& r, std::size_t len) {
    // A refusal sets only the result: rights, masks and the pending clock request are left alone,
    // so the login sequence does not go on.
    if (r.U8(7) != 0) {
        loginResult_ = -1;
        return;
    }
    LogLine("Login ID : %.259s", GetDvrInfo().id);
    // The byte is read as signed, so 0x80 and above turn negative and end as a failed login below.
    const int rights = r.I8(20);
    rights_ = rights;
    // Right 0x02 gives audio on all 16 channels or none. Right 0x10 replaces that with the masks
    // in the packet, so rights 0x03 give 0xFFFF while 0x13 take the words at 26 and 28.
    const std::uint16_t audio = (rights & 0x02) ? 0xFFFF : 0;
    if (len >= 22) {
        liveMask_ = r.U16(22);
        ptzMask_ = r.U16(24);
        audioMask1_ = (rights & 0x10) ? r.U16(26) : audio;
        audioMask2_ = (rights & 0x10) ? r.U16(28) : audio;
    } else {
        liveMask_ = 0xFFFF;
        if (rights & 0x01)
            ptzMask_ = 0xFFFF;
        audioMask1_ = audio;
        audioMask2_ = audio;
    }
    deviceClass_ = 0;
    // Zero rights are still a successful login and are stored as 1, so this line writes a negative
    // value for failure and a positive one for success, never 0.
    loginResult_ = rights < 0 ? -1 : (rights == 0 ? 1 : rights);
    // The clock request follows 10 ms later, on a later engine pass.
    clockDue_ = dueIn(10);
}

// ---- system information ------------------------------------------------------------------

void VXNetServer::onSystemInfo(const std::uint8_t* packet, std::size_t len) {
    dvr::SystemInfoReply info;
    if (!dvr::ReadSystemInfo(packet, len, &info))
        return;
    NetServerHost& host = GetNetServerHost();
    // Cleared before the model is judged, so that values from an earlier connection do not survive
    // when an unsupported model returns early.
    byteOrderFlag_ = 0;
    frameNumbersFlag_ = 0;
    secondStreams_ = 0;

    const ModelInfo model = TranslateModelId(info.modelId, info.modelId73, info.audioMode);
    if (info.modelId < 16) {
        deviceClass_ = 0;
        if (info.modelId == 15) {
            LogLine("Unknown DVR Model ID %d", int(info.modelId));
        } else {
            LogLine("Model : %d", int(info.modelId));
        }
        // Going through the manager is preferred; the direct call serves when there is none. The
        // return keeps workers, camera items and further requests from being started for this
        // recorder.
        if (!model.supported) {
            if (NetManager* m = NetManager::Instance())
                m->Disconnect(this);
            else
                Disconnect();
            return;
        }
    } else {
        deviceClass_ = model.deviceClass;
    }
    audio8Bit_ = model.audio8Bit;
    subModel_ = model.subModel;

    // Packs the version into one number for the comparisons below: major 3 and minor 12 give 312,
    // which meets the thresholds 253, 258, 309 and 312.
    firmware_ = info.firmwareMajor * 100 + info.firmwareMinor;
    if (deviceClass_ == 2) {
        frameNumbersFlag_ = (info.flags44 & 0x80) ? 1 : 0;
        if (model.subModel != 11)
            byteOrderFlag_ = (info.flags46 & 0x01) ? 1 : 0;
        SendSetupState(1);
    } else {
        qualityLevels_ = 4;
    }
    // Any positive count turns on all four IP inputs, and only for model code 16. The count in the
    // reply is not used as such.
    ipInputs_ = model.modelCode == 16 && info.ipInputs70 > 0 ? kIpInputs : 0;
    // A signed byte on the wire; the tables hold 16 cameras.
    cameraCount_ = std::clamp(int(info.cameraCount), 0, kMaxCameras);
    modelCode_ = model.modelCode;

    if (deviceClass_ == 2) {
        startWorker(kAudioInWorker, [this] { AudioInThread(); });
        startWorker(kTalkWorker, [this] { TalkThread(); });
    }
    for (auto& k : channelKinds_)
        k = 0;

    // Needs the camera count, IP inputs, model code and device class set above. If the recorder
    // already has camera items they are kept, and the stream setup, PTZ requests and workers that
    // buildCameraItems starts are skipped.
    if (host.CameraItemCount(*this) == 0)
        buildCameraItems();

    LogLine("Number of camera : %d", cameraCount_.load());
    secondBatchForm_ = firmware_ >= 253 ? 1 : 0;
    secondStreams_ = firmware_ >= 309 ? 1 : 0;
    channelTypesRequest_ = firmware_ >= 312 ? 1 : 0;

    const std::uint32_t codec = info.codecVersion;
    // The version is a signed 24-bit number. 0xFFFFFF gives -1, 41200 up to 0x7FFFFF gives 1, and
    // the rest, other negative values included, gives 0.
    const int codecFlag = codec == 0xFFFFFF ? -1 : (codec >= 41200 && codec < 0x800000 ? 1 : 0);
    codecVersionFlag_ = codecFlag;
    // Extends the sign from bit 23 for the log: 0xFFFFFE prints as -2.
    const int signedCodec = (codec & 0x800000) ? int(codec) - 0x1000000 : int(codec);
    LogLine("Codec Ver %d %d", signedCodec, codecFlag);

    if (info.hasRelayCount && info.relayCount > 0)
        host.SetRelayCount(*this, info.relayCount);
    host.SetAudioCount(*this, 0);
    if (info.hasAudio) {
        host.SetAudioCount(*this, info.audioCount);
        audioMode_ = info.audioMode;
    } else {
        audioMode_ = 0;
    }

    // Firmware below 258 is not asked for a map and gets the identity in both directions. Newer
    // firmware fills the maps when its reply reaches DispatchPacket.
    if (firmware_ < 258) {
        for (int n = 0; n < 16; ++n) {
            channelMapA_[n] = n;
            channelMapB_[n] = n;
        }
    } else {
        RequestChannelMap();
    }
    {
        std::lock_guard<std::mutex> lk(textLock_);
        std::memcpy(sysInfo_, info.firstBytes, kSystemInfoKept);
    }
    streamProfileFlag_ = 0;
    // Exactly one request goes out here. The reply to the channel types asks for the names itself,
    // so sending both would fetch the names twice.
    if (firmware_ < 312)
        RequestCameraNames(0);
    else
        RequestChannelTypes();
}

// Holds a camera back while a channel thread is still running. Without such a thread it is present
// at once; an unknown channel is ignored.
void VXNetServer::waitCameraPresent(int channel) {
    ChannelState* c = Channel(channel);
    if (!c)
        return;
    if (c->threadRunning.load() == 0) {
        c->cameraPresent = 1;
        return;
    }
    // The camera counts as present once its old thread ended (or after the
    // longest wait), seen on a later engine pass.
    c->cameraPresent = 0;
    // Armed only after the flag was cleared. In the other order, a pass that finished the wait in
    // between would have its 1 overwritten, and the camera would stay absent.
    presentDue_[std::size_t(channel)] = dueIn(kChannelThreadWaitMs);
}

// Drops everything that RunDueWork would still do. The two locks are taken one after the other,
// never nested.
void VXNetServer::clearDueWork() {
    clockDue_ = 0;
    workerDue_ = 0;
    namesSaveDue_ = 0;
    {
        std::lock_guard<std::mutex> lk(workers_.lock);
        for (auto& body : workers_.deferred)
            body = nullptr;
    }
    {
        std::lock_guard<std::mutex> lk(textLock_);
        // Forgotten so that the next names reply counts as changed and is saved, even if it
        // repeats the last one.
        lastNamesReply_.clear();
    }
    for (auto& d : ptzAnswerDue_)
        d = 0;
    // Cameras still waiting are marked present instead of being dropped, since no later pass would
    // do it once their deadline is gone. The exchange takes each deadline just once.
    for (std::size_t ch = 0; ch < presentDue_.size(); ++ch)
        if (presentDue_[ch].exchange(0) != 0)
            if (ChannelState* c = Channel(int(ch)))
                c->cameraPresent = 1;
}

// Runs on the engine's passes and does whatever has fallen due. Returns the milliseconds until the
// next look is needed, 0 for at once, or -1 if nothing is waiting.
int VXNetServer::RunDueWork() {
    const std::uint32_t now = vx::GetTickCount();
    std::int64_t next = -1;
    const auto wait = [&](std::uint32_t due) {
        // The signed difference stays right across the wrap of the tick count: due 5 at now
        // 0xFFFFFFFB gives 10. Deadlines must therefore lie less than about 24 days away.
        const std::int64_t left = std::int32_t(due - now);
        if (next < 0 || left < next)
            next = left < 0 ? 0 : left;
    };
    // The exchange claims the deadline before acting. If clearDueWork took it, or it was set anew
    // since the load, nothing is sent; the other deadlines below are claimed the same way.
    if (std::uint32_t due = clockDue_.load()) {
        if (!isDue(due, now))
            wait(due);
        else if (clockDue_.compare_exchange_strong(due, 0))
            RequestClock();
    }
    // Unlike the others, this deadline stays set until the posted function runs, so names arriving
    // meanwhile join the same save. namesSavePosted_ stops each pass from posting it again.
    if (std::uint32_t due = namesSaveDue_.load()) {
        if (!isDue(due, now))
            wait(due);
        else if (!namesSavePosted_.exchange(true))
            onUi([](VXNetServer& s) {
                // Both marks are cleared before saving, so a name that changes during the save can
                // arm a new deadline and is not missed.
                s.namesSavePosted_ = false;
                s.namesSaveDue_ = 0;
                NetServerHost& h = GetNetServerHost();
                h.RepaintTree();
                h.SaveTreeConfig();
            });
    }
    if (std::uint32_t due = workerDue_.load()) {
        if (!isDue(due, now))
            wait(due);
        else if (workerDue_.compare_exchange_strong(due, 0))
            startDeferredWorkers();
    }
    for (std::size_t ch = 0; ch < ptzAnswerDue_.size(); ++ch) {
        std::uint32_t due = ptzAnswerDue_[ch].load();
        if (!due)
            continue;
        if (!isDue(due, now))
            wait(due);
        else if (ptzAnswerDue_[ch].compare_exchange_strong(due, 0))
            SendPtz(int(ch), 61, 0, 0);
    }
    for (std::size_t ch = 0; ch < presentDue_.size(); ++ch) {
        std::uint32_t due = presentDue_[ch].load();
        if (!due)
            continue;
        ChannelState* c = Channel(int(ch));
        // Ends the wait when the thread has stopped, the channel is gone or the time is up.
        // Otherwise the next look comes in 5 ms, or sooner if the deadline is nearer: 3 ms left
        // means 3, 2000 left means 5.
        if ((!c || c->threadRunning.load() == 0 || isDue(due, now)) && presentDue_[ch].compare_exchange_strong(due, 0)) {
            if (c)
                c->cameraPresent = 1;
        } else {
            // The thread's end is not signalled: look again soon.
            wait(isDue(due, now + 5) ? due : now + 5);
        }
    }
    return int(next);
}

void VXNetServer::buildCameraItems() {
    NetServerHost& host = GetNetServerHost();
    const int cameras = cameraCount_;
    host.SetRecorderCameraCount(*this, cameras);
    // Ten for each camera, so 16 cameras start with 160.
    frameBudget_ = cameras * 10;
    frameBudgetCounter_ = 0;
    const std::uint16_t live = liveMask_;
    for (int j = 0; j < cameras; ++j) {
        host.AddCameraItem(*this, j, "Camera");
        CameraUpdate u;
        u.video = 1;
        host.UpdateCamera(*this, j, u);
        // Only cameras in the live mask get a stream and a wait for their old thread, while PTZ
        // information is requested for all.
        if (bit(live, j)) {
            InitStreamControl(j);
            waitCameraPresent(j);
        }
        RequestPtzInfo(j);
    }
    if (deviceClass_ == 2)
        startWorker(kRateWorker, [this] { RateAdaptThread(); });
    startWorker(kBatchWorker, [this] { BatchSenderThread(); });
    // IP inputs are numbered directly after the other cameras: with 16 of them, IPCAM_1 is camera
    // 16 and IPCAM_4 is camera 19. The live mask does not cover them and is not consulted.
    for (int k = 1; k <= ipInputs_; ++k) {
        const int camera = cameras + k - 1;
        char name[24];
        std::snprintf(name, sizeof name, "IPCAM_%d", k);
        host.AddCameraItem(*this, camera, name);
        waitCameraPresent(camera);
    }
}

// ---- channel status ----------------------------------------------------------------------

void VXNetServer::onChannelStatus(const dvr::PacketReader& r, std::size_t len) {
    NetServerHost& host = GetNetServerHost();
    const std::uint16_t gate = r.U16(12), motion = r.U16(14), sensor = r.U16(16), relays = r.U16(22);
    const std::uint16_t on = r.U16(24), video = r.U16(26), covert = r.U16(28);
    // Users with all of the first three rights see every camera.
    const std::uint16_t hidden = (rights_ & 0x07) == 0x07 ? 0 : r.U16(30);
    const std::string recorder = host.ItemName(*this);

    for (int i = 0; i < kServerChannels; ++i) {
        if (!host.HasCameraItem(*this, i))
            continue;
        CameraUpdate u;
        int m = 0, s = 0;
        u.on = bit(on, i) ? 1 : 0;
        if (*u.on) {
            // A nonzero gate word withholds motion and sensor for all cameras: the two fields stay
            // unset in the update, and the popup gets 0 for both.
            if (gate == 0) {
                m = bit(motion, i) ? 1 : 0;
                s = bit(sensor, i) ? 1 : 0;
                u.motion = m;
                u.sensor = s;
            }
            u.video = bit(video, i) ? 1 : 0;
        } else {
            u.video = 1;
        }
        u.covert = bit(covert, i) ? 1 : 0;
        host.UpdateCamera(*this, i, u);
        host.SetCameraHidden(*this, i, bit(hidden, i) ? 1 : 0);
        // Sent as a separate update after the state and the hidden mark, so that the icon is
        // refreshed with both already in place.
        CameraUpdate icon;
        icon.refreshIcon = true;
        host.UpdateCamera(*this, i, icon);
        host.OnEventPopup(recorder, i, m, s, host.FindLiveCameo(*this, i));
    }

    // Audio bits are ordered by the recorder's numbering, so map B leads from bit to camera: with
    // B[5] = 2, bit 5 updates camera 2. Unmapped entries are -1 and are skipped.
    if (len > 32) {
        const std::uint16_t audio = r.U16(32);
        for (int k = 0; k < 16; ++k) {
            const int camera = channelMapB_[k];
            if (camera < 0 || camera >= kServerChannels || !host.HasCameraItem(*this, camera))
                continue;
            CameraUpdate u;
            u.audio = bit(audio, k) ? 1 : 0;
            host.UpdateCamera(*this, camera, u);
        }
    }
    for (int n = 0; n < 8; ++n)
        host.SetRelayState(*this, n, bit(relays, n) ? 1 : 0);
    if (modelCode_ == 16 && ipInputs_ > 0) {
        const std::uint8_t inputs = r.U8(40);
        // Bit k of byte 40 belongs to the camera k places after the last ordinary one, so with 16
        // cameras bit 2 is camera 18.
        const int first = cameraCount_;
        for (int k = 0; k < ipInputs_ && first + k < kServerChannels; ++k) {
            if (!host.HasCameraItem(*this, first + k))
                continue;
            CameraUpdate u;
            u.on = bit(inputs, k) ? 1 : 0;
            u.refreshIcon = true;
            host.UpdateCamera(*this, first + k, u);
        }
    }
    if (deviceClass_ == 2) {
        const int profile = r.U8(42);
        // Live streams are restarted only when the profile changes, not on every status report.
        // Model codes 17 and 19 hold it at 0 and never restart here.
        if (profile != streamProfileFlag_) {
            if (modelCode_ == 17 || modelCode_ == 19) {
                streamProfileFlag_ = 0;
            } else {
                streamProfileFlag_ = profile;
                onUi([](VXNetServer&) { GetNetServerHost().RestartLiveStreams(); });
            }
        }
    }
    if (r.U8(8) == 1)
        statusCount_ = 1;
}

// ---- camera names ---------------------------------------------------------------------------

void VXNetServer::onCameraNames(const dvr::PacketReader& r, std::size_t len) {
    NetServerHost& host = GetNetServerHost();
    const int cameras = std::min(cameraCount_.load(), kServerChannels);
    // A reply that repeats the last one changes no name: nothing to redraw
    // or save (a recorder flooding them costs no save each).
    bool changed = true;
    {
        // Covers only the entries of existing cameras and only bytes that arrived. The test on len
        // avoids an unsigned underflow for packets shorter than 12 bytes.
        const std::size_t span = std::min<std::size_t>(len > 12 ? len - 12 : 0, 16 * std::size_t(std::max(cameras, 0)));
        const std::string names(r.Bytes(12, span));
        std::lock_guard<std::mutex> lk(textLock_);
        // An empty reply counts as changed, since it would otherwise equal the cleared text that
        // clearDueWork leaves.
        changed = names != lastNamesReply_ || names.empty();
        lastNamesReply_ = names;
    }
    for (int i = 0; i < cameras; ++i) {
        const std::size_t off = 12 + 16 * std::size_t(i);
        if (!r.Has(off, 16))
            break;
        if (!host.HasCameraItem(*this, i))
            continue;
        // The 16th byte is not part of the name. The system's code page is
        // UTF-8 here: the name is kept as it came, for every device class.
        const std::string entry = cameraNameText(r.Text(off, 15), 15);
        std::string name = entry;
        if (modelCode_ == 20)
            name += "-IP";
        // Device class 2 keeps its own copy for GetCameraName and shows the name with the suffix;
        // the other classes hand the plain entry to the host and leave cameraNames_ alone.
        if (deviceClass_ == 2) {
            {
                std::lock_guard<std::mutex> lk(textLock_);
                cameraNames_[i] = name;
            }
            host.SetCameraName(*this, i, name);
        } else {
            host.SetCameraName(*this, i, entry);
        }
    }
    if (r.U8(8) == 0) {
        // Saved on a later engine pass: names that keep changing are saved
        // once a second at most.
        std::uint32_t none = 0;
        // Only the first change sets the deadline; later ones do not move it, so names that change
        // all the time still get saved.
        if (changed)
            namesSaveDue_.compare_exchange_strong(none, dueIn(kNamesSaveGapMs));
        startWorker(kKeepAliveWorker, [this] { KeepAliveThread(); });
    }
    RequestChannelStatus();
}

// ---- choice lists and file transfer -----------------------------------------------------------

void VXNetServer::onChoiceList(const dvr::PacketReader& r, std::size_t len) {
    const int list = r.U8(12);
    // A list number of 0 or above 5 has to be caught here, because list - 1 is the index into
    // choiceLists_ below.
    bool broken = r.U8(7) != 0 || list < 1 || list > kChoiceLists || len < 14;
    if (!broken) {
        const int count = std::min<int>(r.U8(13), kChoiceEntries);
        std::vector<std::string> entries;
        std::size_t off = 14;
        for (int i = 0; i < count; ++i) {
            const std::size_t n = r.U8(off);
            // Each entry is a length byte followed by its text. A length read past the end is 0,
            // so the first test is needed to tell a missing entry from an empty one.
            if (!r.Has(off, 1) || !r.Has(off + 1, n)) {
                broken = true;
                break;
            }
            entries.emplace_back(r.Bytes(off + 1, n));
            off += 1 + n;
        }
        std::lock_guard<std::mutex> lk(textLock_);
        choiceLists_[std::size_t(list - 1)] = std::move(entries);
    }
    // Each list asks for the next. The last list, or a broken one, moves on to the configuration
    // file, so one bad list does not stop the setup.
    if (!broken && list < kChoiceLists)
        RequestChoiceList(list + 1);
    else
        RequestFile(kConfigFileCode, kConfigFileName, 0);
}

void VXNetServer::onFileStep(const std::uint8_t* packet, std::size_t len) {
    dvr::FileReply f;
    if (!dvr::ReadFileReply(packet, len, &f))
        return;
    NetServerHost& host = GetNetServerHost();
    switch (packet[6]) {
    case dvr::kFileDone:
        // The same code ends both directions. With the request flag set it answers a download;
        // without it, it confirms that an upload is finished.
        if (f.fileCode == kConfigFileCode && fileRequest_[0].load()) {
            // Asked for the configuration, the recorder has none.
            std::lock_guard<std::mutex> lk(transferLock_);
            failTransferLocked();
        } else if (f.fileCode == kConfigFileCode) {
            onUi([](VXNetServer& s) { GetNetServerHost().FinishUpload(s); });
        } else if (f.fileCode >= kFirstLogCode && f.fileCode <= kLastLogCode) {
            // The recorder has no such file: the old local one stays.
            fileRequest_[fileFlagIndex(f.fileCode)] = 0;
            finishLogFile(f.fileCode, nullptr);
        }
        break;
    case dvr::kFileAnnounce:
        // Codes below 64 are asked for a first chunk with fixed values, codes above 80 continue as
        // file downloads, and 64 to 80 are ignored.
        if (f.fileCode < 64)
            RequestFileChunk(f.fileCode, 0, 512, 0);
        else if (f.fileCode > 80)
            ContinueFileDownload(f.sizeOrOffset, f.fileCode);
        break;
    case dvr::kChunkRequest:
        // During an upload the recorder asks for each piece by offset and length. A nonzero status
        // sends nothing and at most moves the wait box on a step.
        if (f.status == 0)
            host.SendUploadChunk(*this, f.sizeOrOffset, f.length);
        else if (host.WaitBoxCountsSteps())
            host.StepProgress("");
        break;
    case dvr::kChunkData:
        if (f.fileCode > 80) {
            const std::size_t n = std::min<std::size_t>(f.dataLength, dvr::kMaxChunkData);
            OnFileChunk(f.data, int(n), f.sizeOrOffset, f.fileCode);
        }
        break;
    default:
        break;
    }
}

// ---- search, playback and backup replies -------------------------------------------------------

bool VXNetServer::InReplyHandler() { return t_replyHandlers > 0; }

void VXNetServer::routeSearchReply(std::uint8_t* packet, std::size_t len) {
    // Receivers read their payload from byte 28.
    if (len < dvr::kSearchReplyHead)
        return;
    const InReplyHandlers mark;
    RecordWindows& w = GetRecordWindows();
    const int length = int(len);
    const std::uint8_t requester = packet[8];
    const std::uint8_t* data = packet + dvr::kSearchReplyHead;
    if (requester == 99) {
        if (CSearchMulti* multi = w.searchMulti.load())
            multi->OnSearchReply(packet, length, data);
        return;
    }
    if (requester == 98) {
        if (CDVRBackupDlg* backup = w.backupDlg.load())
            backup->OnSearchData(packet, length, data);
        return;
    }
    CSearchView* view = nullptr;
    CDVRBackupDlg* backup = nullptr;
    // Byte 8 names the window that asked: below 80 a search view by its number, 85 the shared
    // view, anything else the backup list. Just one of the two pointers is looked up, and a closed
    // window drops the reply.
    if (requester < 80)
        view = w.SearchingView(requester);
    else if (requester == 85)
        view = w.sharedView.load();
    else
        backup = w.backupDlg.load();
    if (!view && !backup)
        return;
    // The views and the backup list read the part of kinds 18 and 19 at 19.
    if (packet[6] == dvr::kSearchReply && (packet[16] == 18 || packet[16] == 19))
        packet[19] = packet[12];
    if (view)
        view->OnSearchData(packet, length, data);
    else
        backup->OnSearchData(packet, length, data);
}

void VXNetServer::routeSearchData(const std::uint8_t* packet, std::size_t len) {
    // Receivers read their payload from byte 36.
    if (len < dvr::kSearchDataHead)
        return;
    const InReplyHandlers mark;
    RecordWindows& w = GetRecordWindows();
    const dvr::PacketReader r(packet, len);
    const int length = int(len);
    const std::uint8_t* data = packet + dvr::kSearchDataHead;
    const int cls = deviceClass_;
    // Other device classes have no request id: byte 8 picks the view and all data goes to it as a
    // stream.
    if (cls != 1 && cls != 2) {
        if (CSearchView* view = w.SearchingView(r.U8(8)))
            view->OnStreamData(packet, length, data);
        return;
    }
    const std::uint32_t id = r.U32(12);
    if (id == 185) {
        if (CSearchView* shared = w.sharedView.load())
            shared->OnFrameIndex(packet, length, data);
    } else if (id == 285) {
        if (CSearchView* shared = w.sharedView.load())
            shared->OnFrameData(packet, length, data);
    } else if (id >= 100 && id < 100 + kTileSearchViews) {
        // The id is a base plus the view number, and the base tells the kind of data. Id 203 is
        // view 3: OnTimeList for device class 1, OnFrameData for class 2. Ids outside the listed
        // ranges are dropped.
        if (CSearchView* view = w.SearchingView(int(id - 100))) {
            if (cls == 1)
                view->OnDayList(packet, length, data);
            else
                view->OnFrameIndex(packet, length, data);
        }
    } else if (id >= 200 && id < 200 + kTileSearchViews) {
        if (CSearchView* view = w.SearchingView(int(id - 200))) {
            if (cls == 1)
                view->OnTimeList(packet, length, data);
            else
                view->OnFrameData(packet, length, data);
        }
    } else if (id >= 300 && id < 380) {
        if (CDVRBackupDlg* backup = w.backupDlg.load())
            backup->OnBackupIndex(packet, length, data);
    } else if (id >= 400 && id < 480) {
        if (CDVRBackupDlg* backup = w.backupDlg.load())
            backup->OnBackupData(packet, length, data);
    }
}

// ---- kept description ------------------------------------------------------------------------

int VXNetServer::GetChannelKind(int channel) const {
    return channel >= 0 && channel < kServerChannels ? channelKinds_[channel].load() : 0;
}

int VXNetServer::GetChannelMap(int which, int index) const {
    // -1 is also the value of an unmapped entry, so callers cannot tell the two apart. Any which
    // other than 0 reads map B.
    if (index < 0 || index >= 16)
        return -1;
    return which == 0 ? channelMapA_[index].load() : channelMapB_[index].load();
}

// Lists are numbered from 1, as on the wire. The result is a copy made under the lock, so it stays
// valid when a later reply replaces the list.
std::vector<std::string> VXNetServer::GetChoiceList(int list) const {
    if (list < 1 || list > kChoiceLists)
        return {};
    std::lock_guard<std::mutex> lk(textLock_);
    return choiceLists_[std::size_t(list - 1)];
}

std::string VXNetServer::GetCameraName(int camera) const {
    if (camera < 0 || camera >= kServerChannels)
        return {};
    std::lock_guard<std::mutex> lk(textLock_);
    return cameraNames_[camera];
}

// The size in the parameter is not enforced by the language: the caller must provide room for the
// full 104 bytes.
void VXNetServer::GetSystemInfoBytes(std::uint8_t out[104]) const {
    std::lock_guard<std::mutex> lk(textLock_);
    std::memcpy(out, sysInfo_, kSystemInfoKept);
}

void VXNetServer::GetRecorderClock(int* date, int* time) const {
    if (date)
        *date = recorderDate_.load();
    if (time)
        *time = recorderTime_.load();
}
