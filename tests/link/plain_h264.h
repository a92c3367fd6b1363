/*
 * Feeds H.264 data to a bare libavcodec context, one buffer per call, and reads out the pictures
 * that are ready. Nothing is converted or kept, so the cost is that of decoding plus one copy of
 * the input.
 */
#pragma once
// A plain libavcodec H.264 decode, the yardstick the benchmarks measure our
// decode paths against.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "tests/link/dec_fixture.h"

struct PlainDecoder {
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    PlainDecoder() {
        const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx = avcodec_alloc_context3(c);
        // A single thread keeps the work on the caller's thread and adds no frame delay.
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx, c, nullptr);
    }
    ~PlainDecoder() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;
    void decode(const dectest::Bytes& f) {
        av_new_packet(pkt, static_cast<int>(f.size()));
        std::memcpy(pkt->data, f.data(), f.size());
        avcodec_send_packet(ctx, pkt);
        // Sending leaves the packet with the caller, so its buffer is released here before the
        // next call allocates another.
        av_packet_unref(pkt);
        // Touching the data pointer keeps the compiler from treating the result as unused.
        while (avcodec_receive_frame(ctx, frame) == 0)
            benchmark::DoNotOptimize(frame->data[0]);
    }
};
