// The remote-setup transfers of one connection: how the configuration and
// the system log are asked for, and the received side of their chunks.
// A chunk is taken only where the file stands so far and within the size
// the recorder announced; anything else ends the transfer as failed and
// writes nothing.
#include <algorithm>
#include <cstring>

#include "link/dvr_packet.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "platform/file_stamp.h"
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

void VXNetServer::finishConfigDownload(const std::string& bytes) {
    // Not built yet: DOWNLOAD.ini with the recorder's additions and its
    // hand-over to the remote-setup dialog. The file is kept as it came.
    NetServerHost& host = GetNetServerHost();
    if (!vx::detail::replaceFile(vx::paths::resolve(host.InstallDir() + "DownTemp.ini"), bytes, nullptr)) {
        std::lock_guard<std::mutex> lk(transferLock_);
        failTransferLocked();
        return;
    }
    if (host.WaitBoxCountsSteps())
        host.StepProgress("");
}
