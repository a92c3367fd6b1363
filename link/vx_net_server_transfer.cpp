// The received side of the configuration and log file transfers. For now a
// chunk is only accepted: the files are not written yet.
#include "link/vx_net_server.h"

void VXNetServer::OnFileChunk(const std::uint8_t* data, int length, std::uint32_t offset, std::uint32_t fileCode) {
    (void)data;
    (void)length;
    (void)offset;
    (void)fileCode;
}
