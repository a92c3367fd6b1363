#pragma once
// Requests of the search, playback and backup windows: the command-32 search
// request and the batch reads of command 102, handed to the recorder's
// connection.
#include <cstdint>
#include <string>

#include "link/dvr_packet.h"
#include "link/vx_net_server.h"

// One command-32 request as a window fills it. Times are "0" (none), "x"
// followed by HHMMSS (a time the recorder does not take as a start time), or
// any other first character followed by HHMMSS.
struct SearchRequest {
    std::uint8_t kind = 0;
    std::string date = "0";   // YYYYMMDD
    std::string time = "0";
    int offset = 0;
    int size = 0;
    int channel = 0;
    int part = 0;
    int requester = 0;
    int peerIndex = 0;        // the connection it goes to; not sent
    int argument = 0;
};

// The connection's request record: fields in the order its sender reads them.
VXNetServer::SearchRequest ToConnectionRequest(const SearchRequest& request);

// Sends the request on the connection of its peer index; -1 when none is
// connected under it (nothing is sent).
int SendSearchRequest(const SearchRequest& request);

// A batch read: the region of length bytes at offset of the recorder's file
// on a part, answered by command 103 with the request number.
dvr::BatchRecord BatchRead(std::uint32_t requestNumber, int part, std::uint32_t length, std::uint64_t offset);
// -1 when no connection is under the peer index.
int SendBatchReads(int peerIndex, const dvr::BatchRecord* records, int count, int kind);
