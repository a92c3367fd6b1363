// Requests of the login sequence, and the stream, PTZ and live-audio stops
// that a disconnect runs. The full set of requests grows here.
#include "link/dvr_packet.h"
#include "link/vx_net_server.h"

int VXNetServer::RequestClock() {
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

int VXNetServer::RequestChannelTypes() {
    dvr::Packet p = dvr::ChannelTypesRequest();
    return sendPacket(p);
}

int VXNetServer::RequestChannelStatus() {
    dvr::Packet p = dvr::ChannelStatusRequest();
    return sendPacket(p);
}

int VXNetServer::StopAllStreams() {
    // No channel streams are started yet; forget the requests.
    requestedStreams_ = 0;
    for (auto& c : channels_)
        c.streamOn = 0;
    return 0;
}

void VXNetServer::StopLiveAudio() {}

void VXNetServer::BeginPtzAction(int channel) {
    if (channel >= 0 && channel < kPtzChannels)
        tourRunning_[channel] = 1;
}

void VXNetServer::EndPtzAction(int channel) {
    if (channel >= 0 && channel < kPtzChannels)
        tourRunning_[channel] = 0;
}
