// The remote-setup transfers of one connection: how the configuration and
// the system log are asked for, and the received side of their chunks.
// A chunk is taken only where the file stands so far and within the size
// the recorder announced; anything else ends the transfer as failed and
// writes nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "link/dvr_packet.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "platform/binfile.h"
#include "platform/clock.h"
#include "platform/file_stamp.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace {

constexpr std::uint32_t kConfigCode = 81;
constexpr std::uint32_t kFirstLog = 1111;
constexpr std::uint32_t kLastLog = 1115;
constexpr int kLogFlags = 5;
constexpr const char* kLogNames[] = {"zemalog", "zemalog.1", "zemalog.2", "zemalog.3", "zemalog.4"};
constexpr const char* kFailText = "Remote Setup Fail";
constexpr std::uint32_t kDownloadChunk = 32768;

int flagOf(std::uint32_t code) {
    if (code == kConfigCode)
        return 0;
    if (code >= kFirstLog && code <= kLastLog)
        return int(code - kFirstLog) + 1;
    return -1;
}

} // namespace

int VXNetServer::StartConfigDownload() {
    fileRequest_[0] = 1;   // code 81
    return SendSetupState(0);
}

int VXNetServer::StartLogDownload() {
    fileRequest_[1] = 1;   // code 1111
    for (int k = 2; k <= kLogFlags; ++k)
        fileRequest_[k] = 0;
    return RequestFile(kFirstLog, kLogNames[0], 0);
}

int VXNetServer::StartUpload(std::uint32_t size) { return RequestFile(kConfigCode, "conf/setup.ini", size); }

bool VXNetServer::BeginFileReceive(std::uint32_t fileCode, std::uint32_t size) {
    std::lock_guard<std::mutex> lk(transferLock_);
    transfer_.clear();
    if (size == 0 || size > kMaxTransferSize) {
        failTransferLocked();
        return false;
    }
    transferCode_ = fileCode;
    transferSize_ = size;
    return true;
}

void VXNetServer::failTransferLocked() {
    for (auto& f : fileRequest_)
        f = 0;
    transfer_.clear();
    transfer_.shrink_to_fit();
    transferSize_ = 0;
    LogLine("File transfer refused");
    NetServerHost& host = GetNetServerHost();
    if (host.WaitBoxCountsSteps())
        host.StepProgress(kFailText);
}

void VXNetServer::OnFileChunk(const std::uint8_t* data, int length, std::uint32_t offset, std::uint32_t fileCode) {
    const int flag = flagOf(fileCode);
    if (flag < 0 || !fileRequest_[flag].load())
        return;   // nothing of this code was asked for
    std::unique_lock<std::mutex> lk(transferLock_);
    if (fileCode != transferCode_ || transferSize_ == 0 || length < 0 || (length > 0 && !data) ||
        offset != transfer_.size() || std::uint64_t(offset) + std::uint64_t(length) > transferSize_) {
        failTransferLocked();
        return;
    }
    transfer_.insert(transfer_.end(), data, data + length);
    const std::uint32_t remaining = transferSize_ - std::uint32_t(transfer_.size());
    if (remaining > 0) {
        if (length == 0) {
            failTransferLocked();   // a chunk that brings nothing would ask for itself again
            return;
        }
        lk.unlock();
        RequestFileChunk(fileCode, offset + std::uint32_t(length), std::min<std::uint32_t>(remaining, kDownloadChunk),
                         0);
        return;
    }
    std::string bytes(transfer_.begin(), transfer_.end());
    transfer_.clear();
    transfer_.shrink_to_fit();
    transferSize_ = 0;
    lk.unlock();
    fileRequest_[flag] = 0;
    SendFileDone(fileCode);
    if (fileCode == kConfigCode)
        finishConfigDownload(bytes);
    else
        finishLogFile(fileCode, &bytes);
}

void VXNetServer::finishLogFile(std::uint32_t fileCode, const std::string* bytes) {
    NetServerHost& host = GetNetServerHost();
    if (bytes) {
        const std::string path = host.InstallDir() + "zemalog" + std::to_string(fileCode - kFirstLog) + ".log";
        if (!vx::detail::replaceFile(vx::paths::resolve(path), *bytes, nullptr)) {
            std::lock_guard<std::mutex> lk(transferLock_);
            failTransferLocked();
            return;
        }
    }
    if (fileCode < kLastLog) {
        const std::uint32_t next = fileCode + 1;
        fileRequest_[flagOf(next)] = 1;
        RequestFile(next, kLogNames[next - kFirstLog], 0);
        return;
    }
    if (host.WaitBoxCountsSteps())
        host.StepProgress("");
    onUi([](VXNetServer&) { GetNetServerHost().ScheduleSystemLog(); });
}

// Where the additions come from in the kept system information: the
// product date is the text at [16-31], the MAC address the six bytes at
// [35-40], the audio-input count the signed byte [98] and the CPU type bit 0
// of [46]; the camera types are the channel kinds of reply 153.
bool VXNetServer::writeDownloadAdditions(const std::string& file) {
    std::uint8_t info[104];
    GetSystemInfoBytes(info);
    std::string date;
    for (int i = kProductDateAt; i < kProductDateAt + kProductDateLength && info[i] >= 0x20; ++i)
        date += char(info[i]);
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", info[kMacAt], info[kMacAt + 1],
                  info[kMacAt + 2], info[kMacAt + 3], info[kMacAt + 4], info[kMacAt + 5]);
    const int model = modelCode_.load();
    const char* modelText = model == 19 ? "7" : model == 17 ? "2" : model == 18 ? "3" : "1";
    const std::string f = vx::paths::toNative(file);
    bool ok = vx::WritePrivateProfileString("SYSINFO", "productdate", date.c_str(), f.c_str()) &&
              vx::WritePrivateProfileString("SYSINFO", "maxAudio",
                                            std::to_string(int(std::int8_t(info[kAudioInputsAt]))).c_str(),
                                            f.c_str()) &&
              vx::WritePrivateProfileString("SYSINFO", "macAddress", mac, f.c_str()) &&
              vx::WritePrivateProfileString("SYSINFO", "Model", modelText, f.c_str()) &&
              vx::WritePrivateProfileString("SYSINFO", "CPUTYPE", (info[kCpuTypeAt] & 0x01) ? "1" : "0", f.c_str());
    // The item's name becomes a folder of the pictures: one that would leave
    // it names no picture.
    NetServerHost& host = GetNetServerHost();
    const std::string name = host.ItemName(*this);
    const bool safe = vx::paths::isSafeName(name);
    for (int n = 0; n < kServerCameraTypes && ok; ++n) {
        const std::string i = std::to_string(n);
        const std::string image = safe ? host.InstallDir() + "BACKUP\\Config\\" + name + "\\cam" + i + ".bmp" : "";
        ok = vx::WritePrivateProfileString("CAMARAGRID", ("cameraType" + i).c_str(),
                                           std::to_string(GetChannelKind(n)).c_str(), f.c_str()) &&
             vx::WritePrivateProfileString("CAMERA_IMG", ("ImagePath" + i).c_str(), image.c_str(), f.c_str());
    }
    return ok;
}

void VXNetServer::finishConfigDownload(const std::string& bytes) {
    NetServerHost& host = GetNetServerHost();
    const std::string download = host.InstallDir() + "DOWNLOAD.ini";
    // The file takes its place whole, additions and all, or not at all.
    const std::string target = vx::paths::resolve(download);
    const std::string part = target + ".part";
    vx::ClearReadOnly(download);
    std::error_code ec;
    const bool written = vx::detail::replaceFile(part, bytes, nullptr) && writeDownloadAdditions(part);
    if (written)
        std::filesystem::rename(part, target, ec);
    if (!written || ec) {
        std::filesystem::remove(part, ec);
        std::lock_guard<std::mutex> lk(transferLock_);
        failTransferLocked();
        return;
    }
    // The library is called on the UI thread; the plain copy follows it.
    onUi([download, bytes](VXNetServer& s) {
        NetServerHost& h = GetNetServerHost();
        h.LoadConfigFile(download);
        const std::string plain = h.InstallDir() + "DownTemp.ini";
        vx::ClearReadOnly(plain);
        if (!vx::detail::replaceFile(vx::paths::resolve(plain), bytes, nullptr)) {
            std::lock_guard<std::mutex> lk(s.transferLock_);
            s.failTransferLocked();
            return;
        }
        if (h.WaitBoxCountsSteps())
            h.StepProgress("");
    });
}

void VXNetServer::EndTransfer() {
    std::lock_guard<std::mutex> lk(transferLock_);
    for (auto& f : fileRequest_)
        f = 0;
    transfer_.clear();
    transfer_.shrink_to_fit();
    transferSize_ = 0;
}

void VXNetServer::noteTransferReply() { transferHeard_ = vx::GetTickCount(); }
