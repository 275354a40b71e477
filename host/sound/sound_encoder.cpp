/*
 * Builds complete sound files in memory from interleaved 16-bit samples: a WAVE image written
 * field by field through the small append helpers, or an Ogg Vorbis stream pushed through
 * libvorbis and libogg page by page. The sine generator returns samples in the layout both
 * encoders take, so its result can be passed straight on. Nothing is kept between calls.
 */
#include "host/sound/sound_encoder.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace snd {

namespace {

// Low byte first, as RIFF wants: 0x1234 goes out as 34 12. Bits above the lower 16 are dropped.
void PutU16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(std::vector<uint8_t> &out, uint32_t value)
{
    PutU16(out, value & 0xFFFFu);
    PutU16(out, value >> 16);
}

void PutTag(std::vector<uint8_t> &out, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

void AppendPage(std::vector<uint8_t> &out, const ogg_page &page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeWave(const std::vector<int16_t> &samples, int channels, int rate)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 is 36. 100
    // stereo frames are 400 data bytes, so 436 here.
    PutU32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, uint32_t(channels));
    PutU32(out, uint32_t(rate));
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    PutU32(out, uint32_t(rate * channels * 2));
    PutU16(out, uint32_t(channels * 2));
    PutU16(out, 16);
    PutTag(out, "data");
    PutU32(out, dataBytes);
    for (const int16_t sample : samples)
        PutU16(out, uint16_t(sample));
    return out;
}

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t> &samples, int channels, int rate, float quality,
                                     int serial)
{
    std::vector<uint8_t> out;
    if (channels <= 0 || rate <= 0)
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing puts the three headers on pages of their own, since Vorbis audio has to begin on a
    // fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // Samples short of a whole frame at the end are left out: 7 stereo samples are 3 frames.
    const size_t frames = samples.size() / size_t(channels);
    constexpr size_t kPiece = 1024;
    bool ended = false;
    // 2500 frames go in as 1024, 1024 and 452; a last pass with nothing left closes the stream.
    for (size_t done = 0; !ended;) {
        const size_t n = std::min(kPiece, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);  // end of stream
        } else {
            float **const buffer = vorbis_analysis_buffer(&dsp, int(n));
            // The encoder takes one float array per channel, scaled so that -32768 becomes -1.0.
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = float(samples[(done + f) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    ended = ended || ogg_page_eos(&page) != 0;
                }
            }
        }
        // Pages are given out above only once full enough, so the remainder is forced out here.
        if (n == 0) {
            while (ogg_stream_flush(&stream, &page) != 0)
                AppendPage(out, page);
            ended = true;
        }
    }
    // The info goes last because the encoder state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// At 48000 Hz, a 12000 Hz tone of amplitude 1 runs 0, 32767, 0, -32767.
std::vector<int16_t> MakeTone(double hertz, int frames, int channels, int rate, double amplitude)
{
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    constexpr double kTwoPi = 6.283185307179586;
    for (int f = 0; f < frames; ++f) {
        const double value = std::sin(kTwoPi * hertz * f / rate) * amplitude * 32767.0;
        for (int c = 0; c < channels; ++c)
            samples[size_t(f) * size_t(channels) + size_t(c)] = int16_t(std::lround(value));
    }
    return samples;
}

}  // namespace snd
