/*
 * Hands out recorder links through a replaceable factory and, when none is installed, a base link
 * whose open fails with state -1.
 */
#include "link/cgi_link.h"

#include <atomic>

namespace {
std::atomic<CCgiLink::Factory> g_factory{nullptr};
}

void CCgiLink::SetFactory(Factory factory) { g_factory = factory; }

CCgiLink* CCgiLink::Create(VXNetServer* owner) {
    // Loaded once, so a factory change on another thread cannot turn it null between test and
    // call.
    Factory f = g_factory.load();
    return f ? f(owner) : new CCgiLink(owner);
}

bool CCgiLink::ParsePort(const char* text, std::uint16_t* port) {
    if (!text || !*text)
        return false;
    unsigned long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + unsigned(*p - '0');
        // Tested after each digit, so v stays at or below 655,359 and cannot overflow however long
        // the text is.
        if (v > 65535)
            return false;
    }
    if (v == 0)
        return false;
    if (port)
        *port = std::uint16_t(v);
    return true;
}

int CCgiLink::Open(const char*, const char*, const char*, const char*, int) {
    // The least link has no HTTP transport: the open fails at once.
    liveAudioChannel = -1;
    state = -1;
    return -1;
}

void CCgiLink::Close(int) { readerRunning = 0; }

void CCgiLink::FreeRequestBuffer() {
    std::lock_guard<std::mutex> lk(bufferLock);
    replyBuffer.clear();
    replyBuffer.shrink_to_fit();
}
