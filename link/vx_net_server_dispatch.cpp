// The receive dispatcher, on the socket-engine thread. For now it follows
// the login sequence only: login reply, clock, system information, camera
// names or channel types, channel status.
#include "link/dvr_packet.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"

int VXNetServer::DispatchPacket(std::uint8_t* packet, int length) {
    if (!packet || length < int(kDvrHeaderSize))
        return 1;
    const std::size_t len = std::size_t(length);
    if (firstPacketTime_.load() == -1)
        firstPacketTime_ = std::int64_t(vx::GetTickCount());
    dvr::PacketReader r(packet, len);
    switch (packet[6]) {
    case dvr::kLoginReply: {
        dvr::LoginReply reply;
        if (!dvr::ReadLoginReply(packet, len, &reply))
            break;
        if (reply.status != 0) {
            loginResult_ = -1;
            break;
        }
        LogLine("Login ID : %.259s", GetDvrInfo().id);
        const int rights = reply.rights;
        rights_ = rights;
        if (reply.hasMasks) {
            liveMask_ = reply.liveMask;
            ptzMask_ = reply.ptzMask;
            if (rights & 0x10) {
                audioMask1_ = reply.audioMask1;
                audioMask2_ = reply.audioMask2;
            } else {
                const std::uint16_t a = (rights & 0x02) ? 0xFFFF : 0;
                audioMask1_ = a;
                audioMask2_ = a;
            }
        } else {
            liveMask_ = 0xFFFF;
            if (rights & 0x01)
                ptzMask_ = 0xFFFF;
            const std::uint16_t a = (rights & 0x02) ? 0xFFFF : 0;
            audioMask1_ = a;
            audioMask2_ = a;
        }
        deviceClass_ = 0;
        loginResult_ = rights < 0 ? -1 : (rights == 0 ? 1 : rights);
        vx::Sleep(10);
        RequestClock();
        break;
    }
    case dvr::kRecorderClock: {
        dvr::ClockReply clock;
        if (dvr::ReadRecorderClock(packet, len, &clock))
            setRecorderClock(clock.date, clock.time);
        RequestSystemInfo();
        break;
    }
    case dvr::kSystemInfo: {
        dvr::SystemInfoReply info;
        if (!dvr::ReadSystemInfo(packet, len, &info))
            break;
        firmware_ = info.firmwareMajor * 100 + info.firmwareMinor;
        cameraCount_ = info.cameraCount;
        if (info.modelId < 16)
            modelCode_ = info.modelId;
        if (firmware_ < 312)
            RequestCameraNames(0);
        else
            RequestChannelTypes();
        break;
    }
    case dvr::kChannelTypes:
        RequestCameraNames(0);
        break;
    case dvr::kCameraNames:
        RequestChannelStatus();
        break;
    case dvr::kChannelPresence:
        statusCount_ = 1;
        break;
    case dvr::kChannelStatus:
        if (r.U8(7) == 0 && (r.U8(8) == 1 || statusCount_ == 1) && r.U8(8) == 1)
            statusCount_ = 1;
        break;
    default:
        break;
    }
    return 1;
}
