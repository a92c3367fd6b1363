/*
 * Runs the HTTP link to a web-CGI recorder. A reader thread posts the request of the current mode,
 * cuts the reply stream into packets and hands video, audio and channel info to the owning server,
 * the live recorder, the audio output or the backup files. Commands travel beside it, each on its
 * own connection and thread, and a caller that waits for one watches the busy flag. stop_ is 0
 * while the link runs, 1 when the reader ends it over a bad reply and 2 when Close does. Day lists
 * collect in dayMap_, from which PublishDayMap fills the visible window.
 */
#include "record/cgi_http_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio/live_audio.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/binfile.h"
#include "platform/clock.h"
#include "platform/uithread.h"

namespace {

constexpr const char* kPath = "/cgi-bin/webapp.cgi?";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded";
constexpr std::uint32_t kConnectTimeoutMs = 10000;

// Ticks of the platform clock: designed timings compare with them as they
// stand; real waits take scaled().
std::uint64_t nowMs() { return vx::MonotonicMs(); }

// The volatile writes keep the compiler from dropping the overwrite of a buffer that is cleared
// right afterwards.
void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

// Turns HHMMSS into seconds since midnight: 13005 is 1 * 3600 + 30 * 60 + 5 = 5405.
int secondsOfDay(int hhmmss) { return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100; }

} // namespace

// One command with its own copies of host and port and its own stream, so its thread doesn't
// depend on the link's parameters or on stream_. The thread holds a raw pointer to this object,
// which must therefore live until the thread is joined.
struct CCgiHttpLink::Command {
    std::string host;
    std::uint16_t port = 0;
    std::string body;
    bool waited = false;
    vx::http::Stream stream;
    std::thread thread;
    std::atomic<bool> done{false};
};

CCgiHttpLink::CCgiHttpLink(VXNetServer* owner) : CCgiLink(owner) {}

// Close is needed only while a reader exists. The command streams are stopped before the joins, so
// that a thread waiting on its recorder doesn't hold up the destructor.
CCgiHttpLink::~CCgiHttpLink() {
    if (reader_.joinable())
        Close(0);
    {
        std::lock_guard<std::mutex> lk(commandLock_);
        for (auto& c : commands_)
            c->stream.Stop();
    }
    reapCommands(true);
    wipeSecrets();
}

void CCgiHttpLink::Install() {
    CCgiLink::SetFactory([](VXNetServer* owner) -> CCgiLink* { return new CCgiHttpLink(owner); });
}

// Scales a real wait by the platform's time scale, with 1 ms as the floor: 10000 at a scale of
// 0.01 gives 100, and a tiny product doesn't become a zero wait.
std::uint32_t CCgiHttpLink::scaled(std::uint32_t ms) const {
    const double s = vx::timeScale();
    return std::uint32_t(std::max(1.0, double(ms) * s));
}

// Sleeps on the reader's behalf and returns true if the time passed without a stop. A stop already
// set, or one raised during the wait, returns false at once.
bool CCgiHttpLink::pause(std::uint32_t ms) {
    std::unique_lock<std::mutex> lk(waitMu_);
    waitCv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stop_.load() != 0; });
    return stop_.load() == 0;
}

void CCgiHttpLink::wipeSecrets() {
    std::lock_guard<std::mutex> lk(paramLock_);
    wipe(password_);
    wipe(id_);
}

// ---- open and close ---------------------------------------------------------------

int CCgiHttpLink::Open(const char* address, const char* port, const char* id, const char* password, int cidArg) {
    // Opening again closes the running reader first; assigning to a joinable std::thread would
    // terminate the program.
    if (reader_.joinable())
        Close(0);
    std::uint16_t p = 0;
    {
        std::lock_guard<std::mutex> lk(paramLock_);
        server_ = address ? address : "";
        // A missing or unparsable port becomes 0, which connect() and runCommand() take as "don't
        // connect".
        port_ = port && CCgiLink::ParsePort(port, &p) ? p : 0;
        id_ = id ? id : "";
        password_ = password ? password : "";
    }
    // A zero argument keeps the CID from before; packets of type 20 replace it later.
    if (cidArg)
        cid = cidArg;
    liveAudioChannel = -1;
    state = 0;
    connected_ = 0;
    stop_ = 0;
    // A start value that makes the first video header with any other code set the picture size and
    // the video standard.
    resolution_ = 255;
    std::fill(std::begin(keySeen_), std::end(keySeen_), 0);
    assembler_.Allocate();
    // Set before the thread starts, because the thread clears it on leaving; set afterwards it
    // could overwrite that clear and stay 1.
    readerRunning = 1;
    try {
        reader_ = std::thread([this] { readerThread(); });
    } catch (const std::system_error&) {
        readerRunning = 0;
        state = -1;
        return -1;
    }
    return 0;
}

// Must not run on the reader thread, which it joins. The order matters: the stop is raised first,
// then the reader is joined, and only then are the stream and the assembler released, since the
// reader uses both until it ends.
void CCgiHttpLink::Close(int) {
    liveAudioChannel = -1;
    const bool wasConnected = connected_.load() != 0;
    {
        // Taking the wait lock keeps the stop from falling between pause()'s check and its sleep,
        // where the notification would be lost.
        std::lock_guard<std::mutex> lk(waitMu_);
        stop_ = 2;   // 2: asked by Close, so the reader tells no one
    }
    waitCv_.notify_all();
    stream_.Stop();
    // The stop command goes over its own connection, so it can still be sent after stream_ has
    // been stopped. It is not waited for.
    if (wasConnected)
        post(cgi::StopBody(cid.load()), false);
    if (reader_.joinable())
        reader_.join();
    stream_.Close();
    connected_ = 0;
    state = -1;
    readerRunning = 0;
    assembler_.Free();
    wipeSecrets();
}

int CCgiHttpLink::IsOpen() { return reader_.joinable() ? 1 : 0; }

// ---- reader ----------------------------------------------------------------------------

bool CCgiHttpLink::connect() {
    vx::http::Request r;
    r.method = vx::http::Request::kPost;
    r.path = kPath;
    r.http10 = true;
    r.agent = "HTTPCONNECT";
    r.headers = {kFormType};
    r.connectTimeoutMs = scaled(kConnectTimeoutMs);
    std::string channels;
    {
        std::lock_guard<std::mutex> lk(bufferLock);
        channels = channelText;
    }
    {
        std::lock_guard<std::mutex> lk(paramLock_);
        r.host = server_;
        r.port = port_;
        switch (mode.load()) {
        case Live:
            r.body = cgi::LiveBody(id_, password_, channels);
            break;
        case Playback:
            r.body = cgi::PlaybackBody(startDate.load(), startTime.load(), endTime.load(), id_, password_, channels);
            break;
        case Control:
            r.body = cgi::ControlBody(10, id_, password_, cid.load());
            break;
        default:
            r.body = cgi::ControlBody(3, id_, password_, cid.load());
            break;
        }
    }
    ++connects_;
    const int status = r.port ? stream_.Open(r) : -1;
    // The body was built with the id and password, so it is wiped as soon as the request has been
    // made, whatever the result.
    wipe(r.body);
    if (status != 200) {
        stream_.Close();
        return false;
    }
    return true;
}

void CCgiHttpLink::readerThread() {
    bool watchdog = false;
    // An exception leaving a std::thread's function would end the program, and the clean-up below
    // would be skipped.
    try {
        watchdog = readerLoop();
    } catch (...) {
        // Leaves as any other end of the stream.
    }
    stream_.Close();
    state = -1;
    connected_ = 0;
    if (mode.load() == Live && owner_) {
        // After a silent live link the disconnect is posted at once, unless Close is already at
        // work.
        if (watchdog) {
            if (stop_.load() != 2)
                owner_->PostHttpDisconnect();
        } else {
            // The live link ended by itself: the recorder goes, 1 s later,
            // unless Close comes first.
            int self = 1;
            // Turns the reader's own stop (1) back to 0, as pause() would otherwise return at
            // once. The exchange leaves Close's 2 in place, and then nothing is posted.
            stop_.compare_exchange_strong(self, 0);
            if (stop_.load() == 0 && pause(scaled(1000)))
                owner_->PostHttpDisconnect();
        }
    }
    readerRunning = 0;
}

// Returns true only when the live watchdog ran out; a stop, a failed connect and the end of a
// backup return false.
bool CCgiHttpLink::readerLoop() {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(kReadBytes));
    if (stop_.load() || !connect())
        return false;
    int empty = 0;
    std::uint64_t lastConnect = nowMs(), lastData = nowMs();
    while (!stop_.load()) {
        const int n = stream_.Read(buf.data(), kReadBytes, scaled(kReceiveTimeoutMs));
        // Checked again after the read, which may have lasted until a stop; bytes that came with
        // it are not parsed.
        if (stop_.load())
            return false;
        if (n > 0) {
            empty = 0;
            lastData = nowMs();
            // Parsed first: whoever sees the state change finds the CID.
            ParseStream(buf.data(), n);
            connected_ = 1;
            state = 1;
            continue;
        }
        if (n < 0 && stream_.Ended() && mode.load() == Playback && !GetNetServerHost().PlaybackMode()) {
            // A backup's span was sent whole.
            vx::ui::post([] {
                if (CDVRBackupDlg* b = GetRecordWindows().backupDlg.load())
                    b->OnHttpBackupDone();
            });
            return false;
        }
        // Only live mode gives up on silence; the time counts from the last bytes received, and a
        // reconnect doesn't restart it.
        if (mode.load() == Live && nowMs() - lastData >= kWatchdogMs)
            return true;
        // The third empty read in a row reconnects. With the last connect 300 ms ago and a gap of
        // 1000 ms, the pause takes the remaining 700 ms, scaled; a stop during it ends the loop.
        if (++empty > 2) {
            // The counter stays: every further empty poll reconnects, but
            // never sooner than a second after the last connect.
            const std::uint64_t since = nowMs() - lastConnect;
            if (since < kReconnectGapMs && !pause(scaled(std::uint32_t(kReconnectGapMs - since))))
                return false;
            stream_.Close();
            if (!connect())
                return false;
            lastConnect = nowMs();
        }
    }
    return false;
}

// ---- stream ------------------------------------------------------------------------------

void CCgiHttpLink::ParseStream(const std::uint8_t* data, int count) {
    cgi::PacketView pk;
    // The first call feeds the new bytes; the calls at the loop's end feed none and draw further
    // packets from what is buffered, since one read can complete several.
    bool more = assembler_.Feed(data, count > 0 ? std::size_t(count) : 0, &pk);
    const int kind = mode.load();
    while (more) {
        switch (pk.type) {
        case 1:
            // The reply must be the single byte 10. Anything else raises stop 1 and ends the
            // stream, which in live mode leads to the delayed disconnect in readerThread().
            if (pk.length != 1 || pk.payload[0] != 10) {
                stop_ = 1;
                stream_.Stop();
                return;
            }
            break;
        case 2:
            if (kind == Live || kind == Playback || kind == Control)
                onAudioPacket(pk.payload, pk.length);
            break;
        case 3:
            if (kind == Live || kind == Playback || kind == PlaybackAudio || kind == BackupAudio)
                onAudioPacket(pk.payload, pk.length);
            break;
        // Types 10 and 13 are dropped in playback, 11 and 12 in live mode; the remaining modes let
        // all four through.
        case 10:
        case 13:
            if (kind != Playback)
                onVideoPacket(pk.type, pk.payload, pk.length);
            break;
        case 11:
        case 12:
            if (kind != Live)
                onVideoPacket(pk.type, pk.payload, pk.length);
            break;
        case 20:
            cid = pk.cid;
            if (kind == Live)
                onChannelInfo(pk.payload, pk.length);
            break;
        default:
            break;
        }
        // A stop raised while the packet was handled leaves the rest of the buffered packets
        // undelivered.
        if (stop_.load())
            return;
        more = assembler_.Feed(nullptr, 0, &pk);
    }
}

void CCgiHttpLink::onVideoPacket(int, const std::uint8_t* p, int length) {
    cgi::MediaHeader h;
    if (!cgi::ParseMediaHeader(p, length, true, &h))
        return;
    // The size is kept for deliverFrame(), which picks the parameter sets by it, so it must be
    // updated before the frame is passed on.
    if (h.resolutionCode != resolution_.load()) {
        resolution_ = h.resolutionCode;
        const char* standard = "";
        cgi::ResolutionOf(h.resolutionCode, &width_, &height_, &standard);
        if (owner_)
            owner_->SetHttpVideoStandard(standard, h.byte16);
    }
    if (h.frameKind == 0) {
        int d = 0, t = 0;
        cgi::UtcDateTime(h.time, &d, &t);
        frameDate = d;
        frameTime = t;
    }
    if (!owner_)
        return;
    // A covert camera's frame ends here with its status zeroed: mask 0x0004 and channel 2 give 1.
    // The test for 16 keeps the shift inside the mask.
    if (h.channel < 16 && (h.covertMask >> h.channel & 1)) {
        owner_->SetCameraStatus(h.channel, 0, 0, 0);
        return;
    }
    if (h.frameKind == 0)
        owner_->SetCameraStatus(h.channel, 0, 1, h.flags);
    deliverFrame(h.channel, p + h.dataOffset, h.dataLength, h.frameKind);
}

// Passes a frame on only once the channel has had a key frame (kind 0), because later frames build
// on it. Whatever breaks the chain clears keySeen_, and the channel then waits for its next key
// frame. The caller must have checked owner_.
void CCgiHttpLink::deliverFrame(int channel, const std::uint8_t* data, int length, int kind) {
    if (length <= 0 || channel < 0 || channel >= kKeyChannels)
        return;
    const int has = owner_->HasChannel(channel, mode.load());
    if (has == 0 || length > cgi::kMaxPayload) {
        keySeen_[channel] = 0;
        return;
    }
    // Allocated once, on the first frame: the largest payload plus room for the parameter sets put
    // before a key frame.
    if (frame_.empty())
        frame_.assign(std::size_t(cgi::kMaxPayload + VXNetServer::kHttpFrameRoom), 0);
    if (kind == 0)
        keySeen_[channel] = 1;
    if (has != 1) {
        keySeen_[channel] = 0;
        return;
    }
    if (!keySeen_[channel])
        return;
    int n = length;
    // A key frame gets the parameter sets of the current picture size in front, so decoding can
    // start at it: 30 bytes of sets and 5000 of data put the data at offset 30 and make n 5030.
    if (kind == 0) {
        int psLength = 0;
        const std::uint8_t* ps = cgi::ParameterSets(width_, height_, &psLength);
        if (ps)
            std::memcpy(frame_.data(), ps, std::size_t(psLength));
        std::memcpy(frame_.data() + psLength, data, std::size_t(length));
        n += psLength;
    } else if (kind == 1 || kind == 2) {
        std::memcpy(frame_.data(), data, std::size_t(length));
    } else {
        return;
    }
    const int r = mode.load() == Live ? owner_->PushHttpLiveFrame(channel, frame_.data(), n, kind)
                                      : owner_->PushHttpPlaybackFrame(channel, frame_.data(), n, kind);
    // The owner didn't take the frame, so the frames that depend on it are held back until the
    // next key frame.
    if (!r)
        keySeen_[channel] = 0;
}

void CCgiHttpLink::onAudioPacket(const std::uint8_t* p, int length) {
    cgi::MediaHeader h;
    if (!cgi::ParseMediaHeader(p, length, false, &h))
        return;
    int d = 0, t = 0;
    cgi::UtcDateTime(h.time, &d, &t);
    // The time is taken before the channel test, so packets of channels that aren't listened to
    // move the clock too. writeBackupAudio() relies on it being this packet's time.
    frameDate = d;
    frameTime = t;
    const int kind = mode.load();
    // Only the chosen channel is decoded, except in a backup, which stores every channel that
    // arrives.
    if (h.channel != liveAudioChannel.load() && kind != BackupAudio)
        return;
    const int n = decoder_.Decode(p + h.dataOffset, h.dataLength, samples_, cgi::kAudioCapacity);
    if (n < 0)
        return;
    cgi::AudioBytes(samples_, n, audioBytes_);
    if (!owner_)
        return;
    NetManager* manager = NetManager::Instance();
    const int peer = owner_->GetPeerIndex();
    if (manager)
        if (VXLiveControl* live = manager->GetLiveControl())
            if (CLiveRecorder* rec = live->GetRecorder())
                rec->WriteLiveAudio(peer, h.channel, audioBytes_, cgi::kAudioBytes, t);
    if ((kind == Control || kind == PlaybackAudio) && manager)
        if (CLiveAudio* audio = manager->GetLiveAudio())
            audio->OnAudioData(peer, 0, audioBytes_, cgi::kAudioBytes, 8, -1);
    if (kind == BackupAudio)
        writeBackupAudio(h.channel, audioBytes_);
}

// Appends one decoded block to the channel's audio file, which is opened anew for each block. An
// empty folder name means there is nowhere to store the channel.
void CCgiHttpLink::writeBackupAudio(int channel, const std::uint8_t* bytes) {
    CDVRBackupDlg* backup = GetRecordWindows().backupDlg.load();
    if (!backup || channel < 0 || channel >= kKeyChannels)
        return;
    const std::string folder = backup->ChannelFolder(channel);
    if (folder.empty())
        return;
    const int start = backup->ChannelStartTime(channel);
    char name[48];
    // Start time 93005 on channel 2 gives "/ah093005.003"; the extension counts channels from 1.
    std::snprintf(name, sizeof name, "/ah%02d%02d%02d.%03d", start / 10000 % 100, start / 100 % 100, start % 100,
                  channel + 1);
    const std::string path = folder + name;
    vx::ClearReadOnly(path);
    const std::uint32_t bit = 1u << channel;
    // fetch_and clears the channel's bit and returns the old mask in one step, so an earlier file
    // is deleted before the first block only and later blocks are appended.
    if (deleteFirstMask.fetch_and(~bit) & bit)
        vx::DeleteFile(path);
    vx::BinaryFile f;
    if (!f.Open(path, vx::BinaryFile::Mode::kOpenAlways))
        return;
    // An empty file is filled up to the first block so that sound and start time stay aligned: a
    // start of 93005 and a block at 93008 give 3 seconds, 48000 zero bytes. A gap of zero or less
    // writes none.
    if (f.Length() == 0) {
        // Silence for the seconds between the backup's start and now.
        const int gap = secondsOfDay(frameTime.load()) - secondsOfDay(start);
        static const std::uint8_t zeros[16000] = {};
        for (int s = 0; s < gap; ++s)
            if (!f.Write(zeros, sizeof zeros))
                return;
    }
    if (f.SeekEnd())
        f.Write(bytes, cgi::kAudioBytes);
}

// Reads a 6-byte head (count in byte 0, covert mask in bytes 2 and 3, high byte first) and 13
// bytes per name. It acts only until the owner is connected, so the info repeated after a
// reconnect changes nothing.
void CCgiHttpLink::onChannelInfo(const std::uint8_t* p, int length) {
    if (!owner_ || owner_->IsConnected() || length < 6)
        return;
    const std::uint16_t covert = std::uint16_t(p[2] << 8 | p[3]);
    // The count is limited by the bytes present: 16 names announced in 58 bytes give (58 - 6) / 13
    // = 4.
    const int n = std::min({int(p[0]), (length - 6) / 13, kKeyChannels});
    owner_->SetHttpChannelInfo(covert, n);
    owner_->LoadPtzTours();
    for (int i = 0; i < n; ++i) {
        const char* at = reinterpret_cast<const char*>(p + 6 + i * 13);
        // A name may fill its 13 bytes without a terminator, hence the bounded length.
        const std::string name(at, strnlen(at, 13));
        // A covert camera's name is set only through the second call.
        if (!(i < 16 && (covert >> i & 1)))
            owner_->SetCameraName(i, 0, name, 0);
        owner_->SetCameraName(i, 1, name, 1);
    }
}

// ---- commands ------------------------------------------------------------------------------

void CCgiHttpLink::post(const std::string& body, bool waited) {
    reapCommands(false);
    auto c = std::make_unique<Command>();
    {
        std::lock_guard<std::mutex> lk(paramLock_);
        c->host = server_;
        c->port = port_;
    }
    c->body = body;
    c->waited = waited;
    Command* raw = c.get();
    // Held from the thread's start until the command is listed, so the destructor can't see a
    // running command that is missing from the list. Moving the unique_ptr leaves the Command, and
    // so raw, where it is.
    std::lock_guard<std::mutex> lk(commandLock_);
    try {
        raw->thread = std::thread([this, raw] { runCommand(*raw); });
    } catch (const std::system_error&) {
        // No thread will clear the flag now, and the caller would go on waiting for it.
        if (waited)
            busy = 0;
        return;
    }
    commands_.push_back(std::move(c));
}

void CCgiHttpLink::runCommand(Command& c) {
    vx::http::Request r;
    r.method = vx::http::Request::kPost;
    r.host = c.host;
    r.port = c.port;
    r.path = kPath;
    r.http10 = true;
    r.agent = "MPEGCGITEST";
    r.headers = {kFormType};
    r.body = c.body;
    r.connectTimeoutMs = scaled(kConnectTimeoutMs);
    // Only a body that starts with "MODE=7" has its reply read; for the others the stream is
    // closed once Open returns.
    const bool dayList = c.body.rfind("MODE=7", 0) == 0;
    if (c.port && c.stream.Open(r) >= 0 && dayList) {
        std::string text;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(kReadBytes));
        int empty = 0;
        for (;;) {
            const int n = c.stream.Read(buf.data(), kReadBytes, scaled(kReceiveTimeoutMs));
            // An error or the end stops the reading, as does the third empty read in all; data in
            // between doesn't reset this count, unlike the reader's.
            if (n < 0 || (n == 0 && ++empty > 2))
                break;
            if (n > 0)
                dayMap_.AddReply(buf.data(), std::size_t(n), &text);
        }
        dayMap_.EndReply();
        // A list cut short by a stop isn't shown. The text is captured by value because the work
        // runs after this thread's copy may be gone.
        if (!c.stream.Stopped())
            vx::ui::post([text] {
                RecordWindows& w = GetRecordWindows();
                CDVRBackupDlg* backup = w.backupDlg.load();
                if (backup && backup->showState.load() == 5)
                    backup->ShowHttpDayList(0, text.c_str(), int(text.size()));
                else if (CSearchMulti* multi = w.searchMulti.load())
                    multi->ParseDayList(0, text.c_str(), int(text.size()));
                GetNetServerHost().StepProgress("");
            });
    }
    c.stream.Close();
    // Cleared whether or not the request succeeded, so a waiting caller goes on either way.
    if (c.waited)
        busy = 0;
    c.done = true;
}

// Joins the finished commands, or with "all" every one, waiting for those still running. They are
// moved out under the lock and joined outside it, so a slow command doesn't block another thread
// that uses the list.
void CCgiHttpLink::reapCommands(bool all) {
    std::list<std::unique_ptr<Command>> ended;
    {
        std::lock_guard<std::mutex> lk(commandLock_);
        for (auto it = commands_.begin(); it != commands_.end();) {
            if (all || (*it)->done.load()) {
                ended.push_back(std::move(*it));
                it = commands_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : ended)
        if (c->thread.joinable())
            c->thread.join();
}

void CCgiHttpLink::SendChannelRequest(std::uint16_t channelMask) {
    if (!connected_.load())
        return;
    // Set before the command starts: a quick one could otherwise clear the flag first and leave it
    // standing at 1. The wait below also ends when the connection is lost.
    busy = 1;
    post(cgi::ChannelBody(cid.load(), channelMask), true);
    vx::PumpUntil([this] { return !(connected_.load() && busy.load()); }, 0, 5);
}

// Returns 0 if nothing was sent for want of a connection, else 1 once the command has ended or the
// link dropped; 1 doesn't tell that the recorder accepted it.
int CCgiHttpLink::SendRecordDayRequest(int request) {
    if (!connected_.load())
        return 0;
    busy = 1;
    post(cgi::RecordDayBody(cid.load(), request), true);
    vx::PumpUntil([this] { return !(connected_.load() && busy.load()); }, 0, 5);
    return 1;
}

// The camera commands don't test for a connection and don't wait; each uses the CID known at the
// call.
void CCgiHttpLink::SendPtzGo(int channel, int preset) { post(cgi::PtzGoBody(cid.load(), channel, preset), false); }
void CCgiHttpLink::SendPtzSet(int channel, int preset) { post(cgi::PtzSetBody(cid.load(), channel, preset), false); }
void CCgiHttpLink::SendPtzMove(int channel, int moveCode, int speed) {
    post(cgi::PtzMoveBody(cid.load(), channel, moveCode, speed), false);
}
// The channel is the last parameter here but the second one of the body builder.
void CCgiHttpLink::SendPtzPreset(int tourStart, int tourEnd, int tourInterval, int channel) {
    post(cgi::PtzPresetBody(cid.load(), channel, tourStart, tourEnd, tourInterval), false);
}
void CCgiHttpLink::SendPtzStop(int channel) { post(cgi::PtzStopBody(cid.load(), channel), false); }

void CCgiHttpLink::ClearDayMap() {
    if (!connected_.load())
        return;
    // Emptied before the request goes out, so the reply builds on an empty map. The list is shown
    // later, from runCommand().
    dayMap_.Clear();
    post(cgi::DayListBody(cid.load()), false);
}

// Turns one day's minute words into a map with a preselected hour and minute and gives it to the
// backup dialog if that is shown (state 5), else to the search window. A day that isn't listed is
// still handed over, without minutes or a selection.
void CCgiHttpLink::PublishDayMap(int day) {
    RecordWindows& w = GetRecordWindows();
    CDVRBackupDlg* backup = w.backupDlg.load();
    const bool toBackup = backup && backup->showState.load() == 5;
    CSearchMulti* multi = w.searchMulti.load();
    auto map = std::make_unique<HttpDayMap>();
    map->day = day;
    std::vector<std::uint32_t> minutes;
    map->listed = dayMap_.Minutes(day, &minutes);
    if (map->listed) {
        std::copy(minutes.begin(), minutes.end(), map->minutes);
        // Any bit of a minute's word marks its hour: minute 615 marks hour 10. The minute search
        // below looks at the low 16 bits only, so it can run to its end in an hour marked by
        // higher bits alone.
        for (int m = 0; m < cgi::kDayMinutes; ++m)
            if (minutes[std::size_t(m)])
                map->hourRecorded[m / 60] = true;
        auto anyChannel = [&](int h, int m) { return (minutes[std::size_t(h * 60 + m)] & 0xFFFFu) != 0; };
        if (toBackup) {
            // The backup dialog starts at the latest recording: the last marked hour, and in it
            // the last minute with a channel, or minute 0 if there is none.
            for (int h = 23; h >= 0 && map->currentHour < 0; --h)
                if (map->hourRecorded[h])
                    map->currentHour = h;
            if (map->currentHour >= 0) {
                int m = 59;
                while (m > 0 && !anyChannel(map->currentHour, m))
                    --m;
                map->selectedMinute = map->currentHour * 60 + m;
                // The view begins five minutes before the selection but not before the hour: 14:40
                // selects 880 and shows from 875, while 14:03 selects 843 and shows from 840.
                map->firstShownMinute = map->currentHour * 60 + std::max(m, 5) - 5;
            }
        } else {
            // The search window starts at the earliest recording instead: the first marked hour
            // and its first minute with a channel, or minute 59 if there is none.
            for (int h = 0; h < 24 && map->currentHour < 0; ++h)
                if (map->hourRecorded[h])
                    map->currentHour = h;
            if (map->currentHour >= 0) {
                int m = 0;
                while (m < 59 && !anyChannel(map->currentHour, m))
                    ++m;
                map->selectedMinute = map->currentHour * 60 + m;
            }
        }
    }
    GetNetServerHost().StepProgress("");
    if (toBackup)
        backup->ShowHttpDayMap(*map);
    else if (multi)
        multi->ShowHttpDayMap(*map);
}
