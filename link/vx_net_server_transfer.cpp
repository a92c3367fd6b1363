// The remote-setup transfers: how the configuration and the system log are
// asked for, and the received side of their chunks (for now a chunk is
// only accepted: the files are not written yet).
#include "link/vx_net_server.h"

#include "link/dvr_packet.h"

namespace {

constexpr std::uint32_t kFirstLog = 1111;
constexpr int kLogFlags = 5;

} // namespace

int VXNetServer::StartConfigDownload() {
    fileRequest_[0] = 1;   // code 81
    return SendSetupState(0);
}

int VXNetServer::StartLogDownload() {
    fileRequest_[1] = 1;   // code 1111
    for (int k = 2; k <= kLogFlags; ++k)
        fileRequest_[k] = 0;
    return RequestFile(kFirstLog, "zemalog", 0);
}

void VXNetServer::OnFileChunk(const std::uint8_t* data, int length, std::uint32_t offset, std::uint32_t fileCode) {
    (void)data;
    (void)length;
    (void)offset;
    (void)fileCode;
}
