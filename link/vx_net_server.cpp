/*
 * Runs one recorder connection from name lookup to disconnect, either as a peer of the network
 * engine or, for model type 1, over CGI links with a pseudo peer index. busy_ admits one connect
 * or disconnect at a time, and connected_ tells whether peerIndex_ means anything. A connect
 * resolves the address, asks for an ID or password marked as absent, opens the link and may retry
 * once with a fallback DDNS name. A disconnect ends the link, clears the connection state and may
 * queue a reconnect. Window steps run at once on the UI thread and go through a shared queue from
 * elsewhere.
 */
#include "link/vx_net_server.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

#include "link/cgi_link.h"
#include "link/dvr_packet.h"
#include "link/live_sinks.h"
#include "link/net_engine.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "platform/ini.h"
#include "platform/msgbox.h"   // IDOK, IDCANCEL
#include "platform/netdb.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/uithread.h"

namespace {

constexpr const char* kDdnsSection = "DDNS";
constexpr const char* kMakerDomainEntry = "MakerDomain";
constexpr const char* kAltDomainEntry = "AltDomain";
// The maker's DDNS service; both are settings, these are the defaults.
constexpr const char* kDefaultMakerDomain = ".ddns.vtx-dvr.example";
constexpr const char* kDefaultAltDomain = ".ddns2.vtx-dvr.example";

constexpr const char* kPtzSection = "PTZ Conf";

// Waits without an end of their own end after these, so that a link or a
// thread that never answers cannot hang its caller.
constexpr std::uint32_t kCgiStateWaitMs = 60000;
constexpr std::uint32_t kCgiReaderWaitMs = 10000;
constexpr std::uint32_t kChannelThreadWaitMs = 5000;
constexpr std::uint32_t kWorkerEndWaitMs = 1000;

// Guards only the pointer. ResolveAddress copies the shared_ptr and calls the resolver outside the
// lock, so a slow lookup blocks nobody and a replaced resolver lives until its last call returns.
std::mutex g_resolverMu;
std::shared_ptr<VXNetServer::AddressResolver> g_resolver;

// Window work of all connections, in posting order. It travels through this
// queue under its own lock, so that what a job reads was handed over by it.
std::mutex g_uiWorkMu;
std::deque<std::function<void()>> g_uiWork;

// Runs jobs until the queue is empty. One drain is posted per job, so an earlier drain may take
// several jobs and a later one may find nothing to do.
void drainUiWork() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lk(g_uiWorkMu);
            if (g_uiWork.empty())
                return;
            job = std::move(g_uiWork.front());
            g_uiWork.pop_front();
        }
        // Runs outside the lock, because a job may post further work and would otherwise deadlock
        // on g_uiWorkMu.
        job();
    }
}

void postUiWork(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lk(g_uiWorkMu);
        g_uiWork.push_back(std::move(job));
    }
    vx::ui::post(drainUiWork);
}

// Cuts the text to kDvrTextField - 1 bytes and zeroes the rest, so the field is terminated and
// ToBytes writes out no remains of a longer earlier text.
void copyField(char (&dst)[kDvrTextField], std::string_view src) {
    const std::size_t n = std::min(src.size(), kDvrTextField - 1);
    std::memset(dst, 0, kDvrTextField);
    std::memcpy(dst, src.data(), n);
}

std::string fieldText(const char (&f)[kDvrTextField]) { return std::string(f, strnlen(f, kDvrTextField)); }

// An empty suffix matches nothing, so an empty maker domain gives no DDNS fallback. The casts
// matter because tolower is undefined for negative char values.
bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (suffix.empty() || s.size() < suffix.size())
        return false;
    const std::size_t off = s.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[off + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// Civil date arithmetic, so that the recorder's clock offset needs no time
// zone: both clocks are local times.
std::int64_t daysFromCivil(int y, int m, int d) {
    // Counts years from March, which puts the leap day last. For 1970-01-01, y becomes 1969, era
    // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives day 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// The inverse of daysFromCivil, over the same March-based years. Day 0 gives era 4, yoe 369, doy
// 306 and mp 10, which is January 1; the year gets its 1 back because the month is at most 2.
void civilFromDays(std::int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(std::int64_t(yoe) + era * 400 + (*m <= 2));
}

std::int64_t localNowMs() {
    vx::SYSTEMTIME st{};
    vx::GetLocalTime(&st);
    return (daysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 +
            st.wSecond) * 1000 + st.wMilliseconds;
}

} // namespace

// ---- connection record -------------------------------------------------------

void DvrConnectInfo::SetAddress(std::string_view text) { copyField(address, text); }
void DvrConnectInfo::SetId(std::string_view text) { copyField(id, text); }
void DvrConnectInfo::SetPassword(std::string_view text) { copyField(password, text); }

// The buffer must hold kDvrConnectInfoSize bytes. The port goes low byte first: 8000 is 0x1F40, so
// byte 260 gets 0x40 and byte 261 gets 0x1F. FromBytes relies on the same offsets.
void DvrConnectInfo::ToBytes(std::uint8_t out[kDvrConnectInfoSize]) const {
    std::memset(out, 0, kDvrConnectInfoSize);
    std::memcpy(out, address, kDvrTextField);
    out[260] = std::uint8_t(port & 0xFF);
    out[261] = std::uint8_t(port >> 8);
    std::memcpy(out + 262, id, kDvrTextField);
    std::memcpy(out + 522, password, kDvrTextField);
    out[782] = modelType;
}

// A null pointer or a short record returns false and leaves *out untouched; bytes beyond
// kDvrConnectInfoSize are ignored.
bool DvrConnectInfo::FromBytes(const std::uint8_t* p, std::size_t len, DvrConnectInfo* out) {
    if (!p || !out || len < kDvrConnectInfoSize)
        return false;
    std::memcpy(out->address, p, kDvrTextField);
    out->port = std::uint16_t(p[260] | (p[261] << 8));
    std::memcpy(out->id, p + 262, kDvrTextField);
    std::memcpy(out->password, p + 522, kDvrTextField);
    out->modelType = p[782];
    // The record may come without terminators, so the last byte of each text is forced to zero at
    // the cost of a character in a completely filled field.
    out->address[kDvrTextField - 1] = 0;
    out->id[kDvrTextField - 1] = 0;
    out->password[kDvrTextField - 1] = 0;
    return true;
}

// ---- construction --------------------------------------------------------------

struct VXNetServer::Claim {
    // A try-lock on the flag: it never waits, and the caller must test the result. Only the claim
    // that set the flag clears it, so a failed attempt cannot release another thread's claim.
    explicit Claim(std::atomic<bool>& f) : flag(f) {
        bool expected = false;
        owned = flag.compare_exchange_strong(expected, true);
    }
    ~Claim() {
        if (owned)
            flag = false;
    }
    explicit operator bool() const { return owned; }
    std::atomic<bool>& flag;
    bool owned = false;
};

// Clears the bookkeeping but stops no thread. threadRunning is what anyChannelThreadRunning polls,
// so this belongs between connections, which is why ResetState refuses while connected.
void VXNetServer::ChannelState::Reset() {
    streamOn = 0;
    threadRunning = 0;
    cameraPresent = 0;
    frameRate = 0;
    secondRate = 0;
    profile = 0;
    lastKeyId = 0;
    lastStamp = 0;
    lastArrival = 0;
    frameCounter = 0;
    liveRecording = 0;
    snapshotDue = false;
}

// In the tile and map arrays -1 means none, since 0 is a usable index. The tour values 1, 1 and 5
// match the defaults readPtzConf falls back to.
VXNetServer::VXNetServer() {
    for (auto& t : droppedTiles_)
        t = -1;
    for (auto& k : channelKinds_)
        k = 0;
    for (int i = 0; i < 16; ++i) {
        channelMapA_[i] = -1;
        channelMapB_[i] = -1;
    }
    for (auto& f : fileRequest_)
        f = 0;
    for (int ch = 0; ch < kPtzChannels; ++ch) {
        ptzInfo_[ch] = 0;
        tourStart_[ch] = 1;
        tourEnd_[ch] = 1;
        tourInterval_[ch] = 5;
        tourRunning_[ch] = 0;
    }
}

VXNetServer::~VXNetServer() {
    // A connect or disconnect of this connection (a worker's, the engine
    // thread's) ends first; then no callback can reach it any more.
    vx::PumpUntil([this] {
        // A failed exchange writes true into expected, so it must start as false in every round.
        // The claim is never given back: a connect or disconnect tried from here on fails.
        bool expected = false;
        return busy_.compare_exchange_strong(expected, true);
    });
    if (NetManager* m = NetManager::Instance())
        m->Forget(this);
    vx::PumpUntil([this] { return callbackUsers_.load() == 0; });
    // Jobs that onUi has queued hold only a weak reference to life_; once it is gone they skip
    // their work instead of using a destroyed connection.
    life_.reset();
    // Going while connected leaves no peer behind in the engine.
    if (connected_.exchange(false) && peerIndex_ < kPseudoPeerBase)
        NetEngineClose(peerIndex_);
    joinChannelThreads(kChannelThreadWaitMs);
    // Order matters for each link: audio stops while controlLink_ still exists, then the link
    // closes, then its request buffer is freed, and the object goes last.
    for (auto* link : {&liveLink_, &playbackLink_, &controlLink_}) {
        if (!*link)
            continue;
        if ((*link)->IsOpen()) {
            if (link == &controlLink_)
                stopControlLinkAudio();
            (*link)->Close(0);
        }
        (*link)->FreeRequestBuffer();
        link->reset();
    }
}

// A null info keeps the previous record, while liveEngine replaces the sink even when it is null.
int VXNetServer::Init(LiveFrameSink* liveEngine, const DvrConnectInfo* info) {
    // A connected connection keeps its link; only the record is replaced.
    if (!connected_)
        ResetState();
    live_ = liveEngine;
    if (info)
        info_ = *info;
    return 0;
}

void VXNetServer::ResetState() {
    if (connected_)
        return;
    loginResult_ = 0;
    statusCount_ = 0;
    // Index 0 does not mean "no peer", since the engine reports failure with negative values only;
    // test connected_ instead.
    peerIndex_ = 0;
    peerEnded_ = false;
    requestedStreams_ = 0;
    liveAudioChannel_ = -1;
    audioAssemblyCount_ = 0;
    for (auto& c : channels_)
        c.Reset();
}

// ---- addresses --------------------------------------------------------------------

void VXNetServer::SetAddressResolver(AddressResolver resolver) {
    // An empty resolver restores the system lookup. Setting one affects all connections of the
    // process.
    std::lock_guard<std::mutex> lk(g_resolverMu);
    g_resolver = resolver ? std::make_shared<AddressResolver>(std::move(resolver)) : nullptr;
}

std::string VXNetServer::ResolveAddress(const std::string& host) {
    if (host.empty())
        return {};
    if (vx::net::ParseIPv4(host.c_str(), nullptr))
        return host;
    std::shared_ptr<AddressResolver> r;
    {
        std::lock_guard<std::mutex> lk(g_resolverMu);
        r = g_resolver;
    }
    // A resolver's answer must itself be a numeric IPv4 address; anything else becomes an empty
    // string, the same result as for an empty host.
    std::string out = r ? (*r)(host) : vx::net::ResolveIPv4(host);
    return vx::net::ParseIPv4(out.c_str(), nullptr) ? out : std::string();
}

std::string VXNetServer::DdnsFallback(const std::string& address) {
    const std::string maker = vx::GetProfileString(kDdnsSection, kMakerDomainEntry, kDefaultMakerDomain);
    const std::string alt = vx::GetProfileString(kDdnsSection, kAltDomainEntry, kDefaultAltDomain);
    // Only names under the maker's domain have a second chance. The part before the suffix is
    // kept, so "shop" + maker domain becomes "shop" + alternative domain.
    if (alt.empty() || !endsWithNoCase(address, maker))
        return {};
    return address.substr(0, address.size() - maker.size()) + alt;
}

std::string VXNetServer::GetResolvedAddress() const {
    std::lock_guard<std::mutex> lk(textLock_);
    return resolvedAddress_;
}

std::string VXNetServer::GetUserId() const {
    std::lock_guard<std::mutex> lk(textLock_);
    return useId_;
}

// ---- connect ------------------------------------------------------------------------

int VXNetServer::ConnectDvr(const std::function<void(VXNetServer&)>& onConnected) {
    // Held until the method returns, through the login prompt and onConnected too. A Disconnect on
    // this connection from inside that callback therefore fails with E_FAIL.
    Claim claim(busy_);
    if (!claim || connected_)
        return E_FAIL;
    firstPacketTime_ = -1;
    clearDueWork();
    loginResult_ = 0;
    statusCount_ = 0;

    const DvrConnectInfo info = info_;
    const std::string address = fieldText(info.address);
    const std::string fallback = DdnsFallback(address);
    const std::string resolved = ResolveAddress(address);

    std::string id = fieldText(info.id);
    std::string password = fieldText(info.password);
    // kNullData marks a text the user has to supply. If only one of the two is marked, the prompt
    // opens with the other already filled in.
    if (id == kNullData || password == kNullData) {
        // The prompt is a window: it opens on the UI thread while this
        // worker waits. The lock hands the request over and back.
        struct Prompt {
            std::mutex mu;
            vx::dialogs::Request req;
            int answer = vx::IDCANCEL;
        } prompt;
        {
            std::lock_guard<std::mutex> lk(prompt.mu);
            prompt.req.kind = vx::dialogs::kPrompt;
            prompt.req.caption = vx::text::fromCodePage("Login - " + address);
            // IDs, passwords and addresses are 8-bit texts of the code page.
            prompt.req.values = {id == kNullData ? QString() : vx::text::fromCodePage(id),
                                 password == kNullData ? QString() : vx::text::fromCodePage(password)};
        }
        const bool ran = vx::ui::call([&prompt] {
            std::lock_guard<std::mutex> lk(prompt.mu);
            prompt.answer = GetNetServerHost().AskLogin(prompt.req);
        });
        std::lock_guard<std::mutex> lk(prompt.mu);
        // Both values are indexed below, so a shorter list counts as a cancel. Leaving here
        // happens before any link is opened and keeps the stored ID and password.
        if (!ran || prompt.answer != vx::IDOK || prompt.req.values.size() < 2)
            return E_FAIL;
        id = vx::text::toCodePage(prompt.req.values[0]);
        password = vx::text::toCodePage(prompt.req.values[1]);
    }
    {
        std::lock_guard<std::mutex> lk(textLock_);
        useId_ = id;
        usePassword_ = password;
        resolvedAddress_ = resolved;
    }

    int r;
    if (info.modelType == 1) {
        r = httpConnectResolved();
        if (r != 0 && !fallback.empty()) {
            // httpConnectResolved reads resolvedAddress_ itself, so the second address must be
            // stored before the retry.
            std::string second = ResolveAddress(fallback);
            {
                std::lock_guard<std::mutex> lk(textLock_);
                resolvedAddress_ = second;
            }
            r = httpConnectResolved();
        }
    } else {
        r = connectNative(info, fallback);
    }
    // Runs on the connecting thread, not necessarily the UI thread, and only after success.
    if (r == 0 && onConnected)
        onConnected(*this);
    return r;
}

// Expects the caller to hold busy_ and to have stored the first resolved address. The fallback
// name is looked up only after the first connect failed, and resolvedAddress_ then keeps the
// address tried last.
int VXNetServer::connectNative(const DvrConnectInfo& info, const std::string& fallback) {
    std::string resolved = GetResolvedAddress();
    int peer = NetEngineConnect(resolved.c_str(), info.port);
    if (peer < 0 && !fallback.empty()) {
        resolved = ResolveAddress(fallback);
        {
            std::lock_guard<std::mutex> lk(textLock_);
            resolvedAddress_ = resolved;
        }
        peer = NetEngineConnect(resolved.c_str(), info.port);
    }
    if (peer < 0)
        return E_FAIL;
    peerIndex_ = peer;
    peerEnded_ = false;
    deviceClass_ = 0;
    // Set after peerIndex_ and deviceClass_, because sendPacket tests connected_ first and then
    // uses both.
    connected_ = true;
    LogLine("Connect");
    onUi([](VXNetServer& s) { GetNetServerHost().UpdateIcon(s); });
    readPtzConf();
    return 0;
}

// Uses the address, ID and password already stored under textLock_: no prompt, no lookup and no
// fallback name.
int VXNetServer::HttpConnect() {
    Claim claim(busy_);
    if (!claim)
        return E_FAIL;
    return httpConnectResolved();
}

// The caller must hold busy_. ConnectDvr may call this twice in a row, so each attempt starts by
// closing whatever links are still open.
int VXNetServer::httpConnectResolved() {
    if (connected_)
        return E_FAIL;
    playbackLinkInUse_ = 0;
    loginResult_ = 0;
    statusCount_ = 0;
    // The link objects are created once and reused by later connects; closeLinks closes them but
    // only the destructor frees them.
    for (auto* link : {&liveLink_, &playbackLink_, &controlLink_})
        if (!*link)
            link->reset(CCgiLink::Create(this));
    closeLinks();

    std::string address, id, password;
    {
        std::lock_guard<std::mutex> lk(textLock_);
        address = resolvedAddress_;
        id = useId_;
        password = usePassword_;
    }
    const std::string port = std::to_string(info_.port);
    // Mind the names: the local "control" is the live link, and controlLink_ is opened further
    // down as "data".
    CCgiLink& control = *liveLink_;
    // Cleared before Open because the wait below ends at the first nonzero state; a value left
    // from an earlier connect would end it at once.
    control.state = 0;
    control.mode = CCgiLink::Live;
    {
        std::lock_guard<std::mutex> lk(control.bufferLock);
        control.channelText = "FFFF";
    }
    control.Open(address.c_str(), port.c_str(), id.c_str(), password.c_str());
    if (!vx::PumpUntil([&] { return control.state.load() != 0; }, kCgiStateWaitMs)) {
        closeLinks();
        return E_FAIL;
    }
    // The state is read again after this pause, so a link that has turned to -1 by then counts as
    // a failed connect.
    vx::Sleep(1000);
    if (control.state.load() == -1)
        return E_FAIL;

    // The slot gives a link without an engine peer an index of its own: slot 2 becomes
    // kPseudoPeerBase + 2. No manager or no slot ends the connect.
    NetManager* manager = NetManager::Instance();
    const int slot = manager ? manager->TakePseudoSlot() : -1;
    if (slot < 0) {
        closeLinks();
        return E_FAIL;
    }
    // Set here because SendLogin sends nothing for this device class.
    loginResult_ = 1;
    statusCount_ = 1;
    qualityLevels_ = 1;
    peerIndex_ = kPseudoPeerBase + slot;
    deviceClass_ = 3;
    peerEnded_ = false;
    connected_ = true;
    onUi([](VXNetServer& s) { GetNetServerHost().UpdateIcon(s); });
    CCgiLink& data = *controlLink_;
    // Opened second because it is given the cid of the live link. Nothing waits for its state, so
    // a return of 0 vouches for the live link only.
    data.mode = CCgiLink::Control;
    data.Open(address.c_str(), port.c_str(), id.c_str(), password.c_str(), control.cid.load());
    return 0;
}

// A channel of -1 means nothing is being listened to. It is set back to -1 here, so a repeated
// call does not stop audio that another source has started since.
void VXNetServer::stopControlLinkAudio() {
    if (!controlLink_ || controlLink_->liveAudioChannel.load() == -1)
        return;
    if (NetManager* m = NetManager::Instance())
        if (LiveAudioSink* audio = m->GetAudioSink())
            audio->StopListen();
    controlLink_->liveAudioChannel = -1;
}

void VXNetServer::closeLinks() {
    for (auto* link : {&liveLink_, &playbackLink_, &controlLink_}) {
        if (!*link || !(*link)->IsOpen())
            continue;
        if (link == &controlLink_)
            stopControlLinkAudio();
        (*link)->Close(0);
    }
}

// ---- login ---------------------------------------------------------------------------

int VXNetServer::SendLogin() {
    // A return of 0 means the packet was handed over in full, not that the recorder accepted it;
    // callers read the outcome through GetLoginState.
    if (!connected_)
        return -1;
    // A web-CGI recorder logged in through its control link; its pseudo
    // peer index is no engine peer.
    if (deviceClass_ == 3 || peerIndex_ >= kPseudoPeerBase)
        return 0;
    std::string id, password;
    {
        std::lock_guard<std::mutex> lk(textLock_);
        id = useId_;
        password = usePassword_;
    }
    dvr::Packet packet = dvr::Login(id, password);
    if (sendPacket(packet) != 0) {
        loginResult_ = -1;
        return -1;
    }
    return 0;
}

void VXNetServer::GetLoginState(int* loginResult, int* statusCount) const {
    if (loginResult)
        *loginResult = loginResult_.load();
    if (statusCount)
        *statusCount = statusCount_.load();
}

// Class 3 is refused because its pseudo index names no engine peer. A partial send counts as
// failure.
int VXNetServer::sendPacket(std::vector<std::uint8_t>& packet) {
    if (packet.empty() || !connected_ || deviceClass_ == 3)
        return -1;
    const int n = int(packet.size());
    return NetEngineSend(peerIndex_, packet.data(), n) == n ? 0 : -1;
}

// ---- recorder clock -------------------------------------------------------------------

void VXNetServer::setRecorderClock(int date, int time) {
    recorderDate_ = date;
    recorderTime_ = time;
    // Both numbers are packed decimals: 20240305 splits into 2024, 3 and 5, and 143015 into 14, 30
    // and 15.
    const int y = date / 10000, mo = date / 100 % 100, d = date % 100;
    const int h = time / 10000, mi = time / 100 % 100, s = time % 100;
    const std::int64_t recorderMs = (daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000;
    // Positive when the recorder is behind: local 14:30:20.250 against recorder 14:30:15 gives
    // 5250, which GetDvrTime subtracts from the local clock.
    clockOffsetMs_ = localNowMs() - recorderMs;
}

void VXNetServer::GetDvrTime(vx::SYSTEMTIME* out) const {
    if (!out)
        return;
    const std::int64_t ms = localNowMs() - clockOffsetMs_.load();
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Division truncates toward zero, so times before 1970 leave a negative rest. For -1 ms this
    // gives day -1 and 86399999, the last millisecond of 1969-12-31.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    out->wYear = std::uint16_t(y);
    out->wMonth = std::uint16_t(m);
    out->wDay = std::uint16_t(d);
    // Sunday is 0. Day 0 gives 11 % 7 = 4, Thursday; adding 11 also keeps the sum positive for
    // days before 1970, as day -1 gives 10 % 7 = 3.
    out->wDayOfWeek = std::uint16_t(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
    out->wHour = std::uint16_t(rest / 3600000);
    out->wMinute = std::uint16_t(rest / 60000 % 60);
    out->wSecond = std::uint16_t(rest / 1000 % 60);
    out->wMilliseconds = std::uint16_t(rest % 1000);
}

// ---- disconnect -------------------------------------------------------------------------

int VXNetServer::Disconnect() {
    if (!connected_)
        return E_FAIL;
    Claim claim(busy_);
    // connected_ is tested again under the claim, since another thread may have finished a
    // disconnect after the first test.
    if (!claim || !connected_)
        return E_FAIL;
    statusCount_ = 0;
    if (deviceClass_ == 3)
        return disconnectHttp();
    return disconnectNative();
}

int VXNetServer::HttpDisconnect() {
    if (!connected_)
        return E_FAIL;
    Claim claim(busy_);
    if (!claim || !connected_)
        return E_FAIL;
    return disconnectHttp();
}

namespace {

// Steps of a disconnect that touch windows and tree rows.
void releaseTiles(VXNetServer& s, int peer, std::atomic<int>* dropped) {
    // The host fills plain ints, which are then copied into the atomics GetDroppedTile reads.
    // Entries the host leaves alone stay -1.
    int tiles[kDroppedTileCount];
    for (int& t : tiles)
        t = -1;
    GetNetServerHost().ReleaseTiles(s, peer, tiles);
    for (int i = 0; i < kDroppedTileCount; ++i)
        dropped[i] = tiles[i];
}

// Reads the tiles that releaseTiles stored, so releaseTiles has to run first.
void queueReconnect(VXNetServer& s, bool restorePlayback) {
    int tiles[kDroppedTileCount];
    for (int i = 0; i < kDroppedTileCount; ++i)
        tiles[i] = s.GetDroppedTile(i);
    GetNetServerHost().QueueConnect(s, tiles, restorePlayback);
}

} // namespace

int VXNetServer::disconnectNative() {
    NetServerHost& host = GetNetServerHost();
    const int peer = peerIndex_;
    bool restorePlayback = false;
    if (host.PlaybackMode())
        if (CPlaybackDlg* pb = GetRecordWindows().playbackDlg.load()) {
            // Detaches the playback window only if it still shows this peer, in one atomic step,
            // so a source chosen meanwhile is kept. Success also tells the reconnect to restore
            // playback.
            int expected = peer;
            restorePlayback = pb->source.compare_exchange_strong(expected, -1);
        }

    writePtzConf();
    for (int ch = 0; ch < kPtzChannels; ++ch)
        EndPtzAction(ch);
    if (rebootPending_ == 1)
        host.StepProgress("Remote Setup Success");
    LogLine("Disconnect");

    // Off the UI thread the window steps are handed over in one piece, in
    // their order, after the link is down.
    const bool ui = vx::ui::isUiThread();
    if (ui)
        releaseTiles(*this, peer, droppedTiles_);

    StopLiveAudio();
    // Must precede the change of connected_ below, since sendPacket refuses everything once it is
    // false.
    StopAllStreams();
    vx::Sleep(100);

    // After the engine reported the peer's end there is nothing to send or
    // close: the index may already belong to the next peer.
    const bool ended = peerEnded_.exchange(false);
    if (!ended) {
        dvr::Packet bye = dvr::Disconnect();
        NetEngineSend(peer, bye.data(), int(bye.size()));
    }
    // Cleared before the engine closes the peer, so that new sends are refused before the index is
    // given up.
    connected_ = false;
    if (!ended)
        NetEngineClose(peer);

    if (ui)
        host.RemoveCameraItems(*this);
    cameraCount_ = -1;
    peerIndex_ = 0;

    vx::Sleep(10);
    vx::PumpUntil(
        [this] {
            // Cleared in every round of the wait, so a mark set by a channel thread that is still
            // running does not remain.
            for (auto& c : channels_)
                c.cameraPresent = 0;
            return !anyChannelThreadRunning();
        },
        kChannelThreadWaitMs);

    requestedStreams_ = 0;
    {
        // The wait above can end by timeout with a thread still running, so the buffers are
        // dropped under the locks that guard them.
        vx::CriticalSectionLock lk(videoLock_);
        videoBuffer_.reset();
    }
    {
        vx::CriticalSectionLock lk(audioLock_);
        audioStaging_.reset();
    }

    // The workers end within their pause; joined here, nothing of theirs
    // runs on when the hosts they ask go (elsewhere: at the next login or
    // when the connection goes).
    if (ui)
        joinWorkersAfterDisconnect(kWorkerEndWaitMs);
    // Read and cleared in one step, so one request leads to at most one reconnect.
    const bool reconnect = reconnectWhenDropped_.exchange(0) != 0;
    if (ui) {
        host.UpdateIcon(*this);
        if (reconnect)
            queueReconnect(*this, restorePlayback);
    } else {
        // The peer travels as a copy because peerIndex_ is already 0 when this job runs.
        onUi([peer, reconnect, restorePlayback](VXNetServer& s) {
            releaseTiles(s, peer, s.droppedTiles_);
            GetNetServerHost().RemoveCameraItems(s);
            GetNetServerHost().UpdateIcon(s);
            if (reconnect)
                queueReconnect(s, restorePlayback);
        });
    }
    return 0;
}

int VXNetServer::disconnectHttp() {
    NetServerHost& host = GetNetServerHost();
    const int peer = peerIndex_;
    // Unlike the native path, this one only compares the playback source and leaves it as it is.
    bool restorePlayback = false;
    if (host.PlaybackMode())
        if (CPlaybackDlg* pb = GetRecordWindows().playbackDlg.load())
            restorePlayback = pb->source.load() == peer;

    closeLinks();
    // The reader of the live link gets up to ten seconds to end; after that the disconnect goes on
    // regardless.
    if (liveLink_)
        vx::PumpUntil([this] { return liveLink_->readerRunning.load() == 0; }, kCgiReaderWaitMs);
    vx::Sleep(1000);

    const bool ui = vx::ui::isUiThread();
    if (ui) {
        releaseTiles(*this, peer, droppedTiles_);
        host.RemoveCameraItems(*this);
    }
    // Takes the saved index, which gives the pseudo slot back for another CGI connection.
    if (NetManager* m = NetManager::Instance())
        m->ReleasePseudoSlot(peer);
    peerIndex_ = 0;
    connected_ = false;
    const bool reconnect = reconnectWhenDropped_.exchange(0) != 0;
    if (ui) {
        host.UpdateIcon(*this);
        host.RedrawAll();
        if (reconnect)
            queueReconnect(*this, restorePlayback);
    } else {
        onUi([peer, reconnect, restorePlayback](VXNetServer& s) {
            releaseTiles(s, peer, s.droppedTiles_);
            GetNetServerHost().RemoveCameraItems(s);
            GetNetServerHost().UpdateIcon(s);
            GetNetServerHost().RedrawAll();
            if (reconnect)
                queueReconnect(s, restorePlayback);
        });
    }
    return 0;
}

bool VXNetServer::anyChannelThreadRunning() {
    for (auto& c : channels_)
        if (c.threadRunning.load())
            return true;
    return false;
}

// On the UI thread the work is done before this returns; from other threads it is only queued, so
// the caller must not count on its effect.
void VXNetServer::onUi(std::function<void(VXNetServer&)> work) {
    if (vx::ui::isUiThread()) {
        work(*this);
        return;
    }
    std::weak_ptr<int> alive = life_;
    // The raw this pointer may be stale when the job runs and is used only after the weak
    // reference proves the connection still exists.
    postUiWork([this, alive, work = std::move(work)] {
        if (alive.lock())
            work(*this);
    });
}

// ---- engine control records ----------------------------------------------------------------

void VXNetServer::OnControlMessage(const std::uint8_t* record, int length) {
    // Byte 0 must be 1, and byte 1 is not examined. Byte 2 = 255 sets login result -2; bytes 2 and
    // 3 = 0 and 1 are a disconnect order; other records are ignored.
    if (!record || length < 4 || record[0] != 1)
        return;
    if (record[2] == 255) {
        loginResult_ = -2;
    } else if (record[2] == 0 && record[3] == 1) {
        LogLine("Receive disconnect command from server");
    } else {
        return;
    }
    // Set before the disconnect is requested: disconnectNative then sends no farewell and does not
    // close an index that may have a new owner.
    peerEnded_ = true;
    if (NetManager* m = NetManager::Instance())
        m->Disconnect(this);
    else
        Disconnect();
    GetNetServerHost().RedrawAll();
}

// ---- program log ----------------------------------------------------------------------------

void VXNetServer::LogLine(const char* format, ...) {
    // Longer lines are cut to kDvrTextField - 1 characters. Text from outside belongs in an
    // argument for %s, not in the format, where a percent sign would be interpreted.
    char text[kDvrTextField] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    NetServerHost& host = GetNetServerHost();
    NetLogRecord rec;
    rec.address = fieldText(info_.address);
    rec.itemName = host.ItemName(*this);
    rec.peerIndex = peerIndex_;
    rec.text = text;
    host.Log(rec);
}

// ---- PTZ tours ---------------------------------------------------------------------------------

std::string VXNetServer::ptzFolder() const {
    NetServerHost& host = GetNetServerHost();
    // The const_cast is needed because the host takes a non-const reference. An empty result makes
    // readPtzConf use defaults and writePtzConf save nothing.
    const std::string name = host.ItemName(const_cast<VXNetServer&>(*this));
    // The item's name becomes a folder: "." and ".." and separators never do.
    if (!vx::paths::isSafeName(name))
        return {};
    return vx::paths::resolve(host.InstallDir() + "BACKUP\\Config\\" + name);
}

// Runs at each native connect and overwrites the tours in memory. A missing key gives 1, 1 or 5;
// channel 3 reads TourStart3, TourEnd3 and TourInterval3.
void VXNetServer::readPtzConf() {
    const std::string folder = ptzFolder();
    const std::string file = folder.empty() ? std::string() : folder + "/ptz.ini";
    for (int ch = 0; ch < kPtzChannels; ++ch) {
        if (file.empty()) {
            tourStart_[ch] = 1;
            tourEnd_[ch] = 1;
            tourInterval_[ch] = 5;
            continue;
        }
        char key[32];
        std::snprintf(key, sizeof key, "TourStart%d", ch);
        tourStart_[ch] = vx::GetPrivateProfileInt(kPtzSection, key, 1, file.c_str());
        std::snprintf(key, sizeof key, "TourEnd%d", ch);
        tourEnd_[ch] = vx::GetPrivateProfileInt(kPtzSection, key, 1, file.c_str());
        std::snprintf(key, sizeof key, "TourInterval%d", ch);
        tourInterval_[ch] = vx::GetPrivateProfileInt(kPtzSection, key, 5, file.c_str());
    }
}

void VXNetServer::writePtzConf() {
    const std::string folder = ptzFolder();
    if (folder.empty())
        return;
    std::error_code ec;
    // The error_code overloads keep a file system failure from throwing in the middle of a
    // disconnect; it shows up as a failed write below.
    std::filesystem::create_directories(folder, ec);
    const std::string file = folder + "/ptz.ini";
    // Adds owner access to an existing file, so a read-only ptz.ini can be updated; its other
    // permissions stay.
    if (std::filesystem::exists(file, ec))
        std::filesystem::permissions(file,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
    bool ok = true;
    for (int ch = 0; ch < kPtzChannels && ok; ++ch) {
        const struct {
            const char* stem;
            int value;
        } keys[] = {{"TourStart%d", tourStart_[ch]}, {"TourEnd%d", tourEnd_[ch]}, {"TourInterval%d", tourInterval_[ch]}};
        for (const auto& k : keys) {
            char key[32], value[16];
            std::snprintf(key, sizeof key, k.stem, ch);
            std::snprintf(value, sizeof value, "%d", k.value);
            // After the first failure the short circuit skips further writes and the outer loop
            // ends. Keys already written stay, and one log line reports it.
            ok = ok && vx::WritePrivateProfileString(kPtzSection, key, value, file.c_str());
        }
    }
    if (!ok)
        LogLine("PTZ tours not saved: %s", file.c_str());
}

// A channel out of range gets the default instead of an error, here and in the two getters below.
int VXNetServer::GetTourStart(int ch) const { return ch >= 0 && ch < kPtzChannels ? tourStart_[ch].load() : 1; }
int VXNetServer::GetTourEnd(int ch) const { return ch >= 0 && ch < kPtzChannels ? tourEnd_[ch].load() : 1; }
int VXNetServer::GetTourInterval(int ch) const { return ch >= 0 && ch < kPtzChannels ? tourInterval_[ch].load() : 5; }

// Changes memory only, without checking the values; the file is written at the next native
// disconnect.
void VXNetServer::SetTour(int ch, int start, int end, int interval) {
    if (ch < 0 || ch >= kPtzChannels)
        return;
    tourStart_[ch] = start;
    tourEnd_[ch] = end;
    tourInterval_[ch] = interval;
}

bool VXNetServer::IsTourRunning(int ch) const { return ch >= 0 && ch < kPtzChannels && tourRunning_[ch].load() != 0; }

// -1 covers both a camera number out of range and a camera that had no tile.
int VXNetServer::GetDroppedTile(int camera) const {
    return camera >= 0 && camera < kDroppedTileCount ? droppedTiles_[camera].load() : -1;
}

// Null for a number out of range. The pointer refers to a member, so it is valid only as long as
// the connection exists.
VXNetServer::ChannelState* VXNetServer::Channel(int channel) {
    return channel >= 0 && channel < kServerChannels ? &channels_[channel] : nullptr;
}
