/*
 * Copies a window's request into the connection's own record, packs batch reads, and passes both
 * to the server found under a peer index. A missing manager counts the same as a missing server.
 */
#include "record/search_request.h"

#include "link/net_manager.h"

VXNetServer::SearchRequest ToConnectionRequest(const SearchRequest& request) {
    VXNetServer::SearchRequest r;
    r.peerIndex = request.peerIndex;
    // This cast and those for part and channel keep the low byte, so values must lie in 0-255; a
    // requester of -1 would go out as 255.
    r.requestId = std::uint8_t(request.requester);
    r.value = std::uint32_t(request.argument);
    r.first = request.kind;
    r.second = std::uint8_t(request.part);
    r.third = std::uint8_t(request.channel);
    r.number = request.date;
    r.timeText = request.time;
    r.value2 = request.offset;
    r.value3 = request.size;
    return r;
}

int SendSearchRequest(const SearchRequest& request) {
    NetManager* manager = NetManager::Instance();
    VXNetServer* server = manager ? manager->FindServer(request.peerIndex) : nullptr;
    if (!server)
        return -1;
    return server->SendSearchRequest(ToConnectionRequest(request));
}

dvr::BatchRecord BatchRead(std::uint32_t requestNumber, int part, std::uint32_t length, std::uint64_t offset) {
    dvr::BatchRecord r;
    r.tag = std::int32_t(requestNumber);
    // The part takes the low byte and the length the 24 bits above it: 1000 bytes on part 2 give
    // 0x3E802. The length must stay below 2^24, since the shift drops higher bits.
    r.lengthAndKind = (length << 8) | std::uint8_t(part);
    r.position = offset;
    return r;
}

int SendBatchReads(int peerIndex, const dvr::BatchRecord* records, int count, int kind) {
    NetManager* manager = NetManager::Instance();
    VXNetServer* server = manager ? manager->FindServer(peerIndex) : nullptr;
    if (!server)
        return -1;
    return server->SendBatch(records, count, kind);
}
