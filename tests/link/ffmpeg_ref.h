/*
 * Runs libavcodec's G.726 codec on 8 kHz mono 16-bit audio, as an encoder or a decoder chosen at
 * construction. Encoding cuts the signal into frames, sends them and gathers the packets that come
 * back; decoding cuts a code stream into packets and appends the samples. Both directions reuse
 * one context, frame and packet, so calls on an object must not overlap. The context keeps its
 * adaptive state from one packet to the next, so the order of the data matters.
 */
#pragma once
// FFmpeg's adpcm_g726le encoder and decoder, in process.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace audiotest {

class FfG726 {
public:
    FfG726(int codeSize, bool encoder) {
        const AVCodec* c = encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_G726LE)
                                   : avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726LE);
        if (!c)
            throw std::runtime_error("no adpcm_g726le in this FFmpeg");
        m_ctx = avcodec_alloc_context3(c);
        m_ctx->sample_rate = 8000;
        av_channel_layout_default(&m_ctx->ch_layout, 1);
        m_ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        // One code per sample: a code size of 4 gives 32000 bit/s.
        m_ctx->bit_rate = 8000 * codeSize;
        // Raw G.726 has no header, so the decoder must be told the code width before it is opened.
        m_ctx->bits_per_coded_sample = codeSize;
        if (encoder)
            av_opt_set_int(m_ctx->priv_data, "code_size", codeSize, 0);
        if (avcodec_open2(m_ctx, c, nullptr) < 0)
            throw std::runtime_error("cannot open adpcm_g726le");
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~FfG726() {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
    }
    // The object owns its three FFmpeg pointers; a copy would free them twice.
    FfG726(const FfG726&) = delete;
    FfG726& operator=(const FfG726&) = delete;

    // Whole signal to one code stream (packets concatenated).
    std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& x) {
        std::vector<std::uint8_t> out;
        // A frame size of 0 means the encoder takes any length; 1024 then just sets the step.
        const int fs = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
        for (size_t pos = 0; pos < x.size(); pos += fs) {
            // The last frame may be short: 2500 samples in steps of 1024 go as 1024, 1024 and 452.
            const int n = static_cast<int>(std::min<size_t>(fs, x.size() - pos));
            // Unref drops the old buffer and resets the fields, so they are all filled in again on
            // each pass.
            av_frame_unref(m_frame);
            m_frame->nb_samples = n;
            m_frame->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&m_frame->ch_layout, 1);
            m_frame->sample_rate = 8000;
            if (av_frame_get_buffer(m_frame, 0) < 0)
                throw std::runtime_error("frame buffer");
            std::memcpy(m_frame->data[0], x.data() + pos, n * 2);
            if (avcodec_send_frame(m_ctx, m_frame) < 0)
                throw std::runtime_error("send frame");
            drainPackets(out);
        }
        // A null frame tells the encoder that the input has ended, so the drain after it gets what
        // is left. The context takes no further frames after that: use one object per signal.
        avcodec_send_frame(m_ctx, nullptr);
        drainPackets(out);
        return out;
    }

    // Decodes data in packets of packetBytes.
    std::vector<std::int16_t> decode(const std::uint8_t* data, size_t size, size_t packetBytes) {
        std::vector<std::int16_t> out;
        // packetBytes must be above zero, as it is the step; the last packet holds what remains.
        for (size_t pos = 0; pos < size; pos += packetBytes) {
            decodePacket(data + pos, std::min(packetBytes, size - pos), out);
        }
        return out;
    }

    void decodePacket(const std::uint8_t* data, size_t n, std::vector<std::int16_t>& out) {
        av_packet_unref(m_packet);
        // The packet gets its own buffer, with the padding libavcodec wants behind the data.
        if (av_new_packet(m_packet, static_cast<int>(n)) < 0)
            throw std::runtime_error("packet");
        std::memcpy(m_packet->data, data, n);
        if (avcodec_send_packet(m_ctx, m_packet) < 0)
            throw std::runtime_error("send packet");
        // One packet may give no frame or several, so this reads until the decoder has nothing
        // more to give.
        while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
            auto* s = reinterpret_cast<const std::int16_t*>(m_frame->data[0]);
            out.insert(out.end(), s, s + m_frame->nb_samples);
        }
    }

private:
    void drainPackets(std::vector<std::uint8_t>& out) {
        // Ends on a non-zero result, which is the normal answer when more input is needed or the
        // flush is complete.
        while (avcodec_receive_packet(m_ctx, m_packet) == 0) {
            out.insert(out.end(), m_packet->data, m_packet->data + m_packet->size);
            av_packet_unref(m_packet);
        }
    }

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

} // namespace audiotest
