/*
 * Decodes a clip with the FFmpeg libraries into BGRA pictures and 16-bit stereo sound at one fixed
 * rate. Player::Open builds a State that owns the descriptor, the library contexts and the
 * buffers; it reads the whole clip once to count pictures and check its length, then goes back to
 * the start. After that DecodeFrame pulls packets until one picture is complete, and the sound
 * packets met on the way are decoded into their tracks, so sound advances only as pictures are
 * decoded. NextFrame moves the frame number, Wait compares it with the clock, and CopyToBuffer and
 * TakeSound hand out the results.
 */
#include "host/video/video_player.h"

#include "host/os/data_files.h"
#include "host/os/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kSoundRate = 22050;
// Clips are small; a stream claiming more than this many pictures is refused.
constexpr uint32_t kMaxFrames = 1u << 20;
// Bounds the picture buffer: 4096 x 4096 x 4 bytes is 64 MiB at most, and the row size in bytes
// stays far inside an int.
constexpr int kMaxSide = 4096;

uint64_t SteadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Holds raw pointers and has no destructor, so copying or moving a Track duplicates them without
// freeing anything. The copy inside State::tracks is the one that ~State frees; a Track that never
// gets there must be freed by hand.
struct Track {
    uint32_t number = 0;
    int stream = -1;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    int32_t volume = 32768;
    std::vector<int16_t> sound;
};

// The clip's bytes come from a descriptor the player opened itself, only ever of a regular file:
// the library's own open would wait for ever on a FIFO.
constexpr int kInputBufferSize = 1 << 16;

// The library's read callback; opaque points at State::descriptor. The end of the file has to be
// reported as AVERROR_EOF rather than 0, and a read interrupted by a signal is tried again instead
// of ending the clip.
int ReadInput(void *opaque, uint8_t *buffer, int size)
{
    const int descriptor = *static_cast<int *>(opaque);
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, size_t(size));
        if (got > 0)
            return int(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

// The library's seek callback. With AVSEEK_SIZE it is asked for the file's size and must not move
// the position; AVSEEK_FORCE is a hint lseek does not know, so it is masked out of whence.
int64_t SeekInput(void *opaque, int64_t offset, int whence)
{
    const int descriptor = *static_cast<int *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info;
        return ::fstat(descriptor, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(descriptor, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

}  // namespace

// Everything one open clip owns. The input context keeps a pointer to the descriptor member, so a
// State must stay at one address; it lives behind a unique_ptr from the start of Open.
struct Player::State {
    int descriptor = -1;
    AVIOContext *input = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scaler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int videoStream = -1;
    uint32_t width = 0, height = 0;
    uint32_t frameCount = 0;
    uint32_t currentFrame = 1;
    double frameRate = 25.0;
    std::vector<uint8_t> picture;  // width x height x 4, blue green red alpha
    bool hasPicture = false;
    // Once set it is never cleared.
    bool readError = false;
    // Set when the input has no more packets and the decoders have been told to give up what they
    // still hold.
    bool drained = false;
    std::vector<Track> tracks;
    std::vector<uint32_t> trackNumbers;
    Clock clock;
    uint64_t startMs = 0;

    // Also runs on a half-built State when Open returns early, so each release has to cope with
    // null. The format context goes before the input it reads through, and the descriptor goes
    // last.
    ~State()
    {
        for (Track &t : tracks) {
            swr_free(&t.resampler);
            avcodec_free_context(&t.codec);
        }
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        // The context opened on our input leaves it to us.
        avformat_close_input(&format);
        avformat_free_context(format);
        if (input) {
            // Freed through the context and not through the pointer Open allocated, because the
            // library may have replaced the buffer since.
            av_freep(&input->buffer);
            avio_context_free(&input);
        }
        if (descriptor >= 0)
            ::close(descriptor);
    }

    Track *TrackOfStream(int stream)
    {
        for (Track &t : tracks)
            if (t.stream == stream)
                return &t;
        return nullptr;
    }

    // Feeds one packet to the track's decoder and appends what comes out to track.sound, resampled
    // and scaled by the volume; a null packet flushes the decoder. It borrows the same frame
    // object NextPicture uses, so it may run only while that frame is empty, and it leaves it
    // empty again. A packet the decoder rejects is skipped without setting readError.
    void DecodeSound(Track &track, AVPacket *from)
    {
        if (avcodec_send_packet(track.codec, from) < 0)
            return;
        while (avcodec_receive_frame(track.codec, frame) == 0) {
            // An upper bound that includes samples the resampler still holds. The vector grows by
            // that many stereo pairs, then shrinks to the number really written: with room for 600
            // pairs and 512 converted, 1200 values are added and 176 taken off.
            const int most = swr_get_out_samples(track.resampler, frame->nb_samples);
            if (most > 0) {
                const size_t at = track.sound.size();
                track.sound.resize(at + size_t(most) * 2);
                uint8_t *out = reinterpret_cast<uint8_t *>(track.sound.data() + at);
                const int got = swr_convert(track.resampler, &out, most,
                                            const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
                track.sound.resize(at + size_t(std::max(got, 0)) * 2);
                // Only the samples just added are scaled, so a volume change affects sound decoded
                // later, not sound already waiting. At volume 16384 a sample of 1000 becomes 500;
                // at 65536 a sample of 20000 would be 40000 and is held at 32767.
                for (size_t i = at; i < track.sound.size(); ++i)
                    track.sound[i] = int16_t(std::clamp<int64_t>(int64_t(track.sound[i]) * track.volume / 32768,
                                                                -32768, 32767));
            }
            av_frame_unref(frame);
        }
    }

    // The next decoded picture into `picture`; false at the end of the stream or on an error.
    bool NextPicture()
    {
        // Asks the decoder for a picture first and reads a packet only when it answers EAGAIN. One
        // packet may yield no picture yet, and pictures can be left over from earlier packets, so
        // the two steps need not alternate one for one.
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                // The picture buffer and the scaler are set up for the size found at open, so a
                // picture of another size is refused before the conversion touches memory.
                if (frame->width != int(width) || frame->height != int(height)) {
                    av_frame_unref(frame);
                    readError = true;
                    return false;
                }
                uint8_t *planes[1] = {picture.data()};
                const int strides[1] = {int(width) * 4};
                // Source and target sizes are equal, so this only converts the pixel format. The
                // context is reused from call to call and rebuilt if the decoder's format changes.
                scaler = sws_getCachedContext(scaler, int(width), int(height), AVPixelFormat(frame->format),
                                              int(width), int(height), AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                              nullptr);
                if (!scaler) {
                    av_frame_unref(frame);
                    readError = true;
                    return false;
                }
                sws_scale(scaler, frame->data, frame->linesize, 0, int(height), planes, strides);
                av_frame_unref(frame);
                hasPicture = true;
                return true;
            }
            if (received == AVERROR_EOF)
                return false;
            if (received != AVERROR(EAGAIN)) {
                readError = true;
                return false;
            }
            if (drained)
                return false;
            const int read = av_read_frame(format, packet);
            // Any failure to read counts as the end of the input. The null packets make the
            // decoders release delayed pictures and sound, and the loop goes on to collect those
            // pictures, one per call.
            if (read < 0) {
                drained = true;
                avcodec_send_packet(codec, nullptr);
                for (Track &t : tracks)
                    DecodeSound(t, nullptr);
                continue;
            }
            if (packet->stream_index == videoStream) {
                if (avcodec_send_packet(codec, packet) < 0)
                    readError = true;
            } else if (Track *const track = TrackOfStream(packet->stream_index)) {
                DecodeSound(*track, packet);
            }
            av_packet_unref(packet);
            if (readError)
                return false;
        }
    }
};

namespace {

bool Fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

// A clip file that opened and holds no clip that plays: named for the data's sake, whoever asked
// for it, with the reason; the caller hears the reason with the path.
bool Refuse(std::string *error, const std::string &path, const std::string &why)
{
    OsTellUnusableFile(path, why);
    return Fail(error, path + ": " + why);
}

// The caller owns the returned context. On failure the half-made context is freed here, which also
// works when the allocation itself gave null.
AVCodecContext *OpenDecoder(AVStream *stream)
{
    const AVCodec *const decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    AVCodecContext *context = avcodec_alloc_context3(decoder);
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        avcodec_open2(context, decoder, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// Counts the picture packets of the stream (each holds one picture in the clips the game
// plays), then goes back to the start. end: where the last packet of any stream ends, in
// AV_TIME_BASE units (0 when no packet has a time).
bool CountFrames(AVFormatContext *format, int stream, uint32_t *count, int64_t *end)
{
    // Runs through the entire file without decoding. It stops at the first packet over the limit,
    // so n can reach kMaxFrames + 1, which the final test then rejects.
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return false;
    uint32_t n = 0;
    *end = 0;
    while (av_read_frame(format, packet) >= 0) {
        n += packet->stream_index == stream ? 1 : 0;
        // Times are in the units of the packet's own stream: pts 50 with duration 1 in a 1/25 base
        // ends at 51/25 s, or 2040000. The maximum is kept because packets need not come in time
        // order.
        if (packet->pts != AV_NOPTS_VALUE) {
            const AVRational base = format->streams[packet->stream_index]->time_base;
            const int64_t last = packet->pts + std::max<int64_t>(packet->duration, 0);
            *end = std::max(*end, av_rescale_q(last, base, AV_TIME_BASE_Q));
        }
        av_packet_unref(packet);
        if (n > kMaxFrames)
            break;
    }
    av_packet_free(&packet);
    *count = n;
    return n <= kMaxFrames && av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD) >= 0;
}

// Whether the clip's packets end well before the length its container gives it, as a file cut
// short does (the reader takes the file's end for the clip's): more than a picture and a half
// early. A length guessed from the bit rate says nothing.
bool EndsEarly(const AVFormatContext *format, int64_t end, double frameRate)
{
    if (format->duration == AV_NOPTS_VALUE || format->duration <= 0 ||
        format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return false;
    // At 25 pictures a second a frame is 40000 units and the allowance 60000. For a clip of
    // 2000000, an end at 1960000 passes, while one at 1920000 counts as cut short.
    const int64_t frame = int64_t(double(AV_TIME_BASE) / frameRate);
    return end + frame * 3 / 2 < format->duration;
}

}  // namespace

std::unique_ptr<Player> Player::Open(const std::string &path, const std::vector<uint32_t> &tracks, std::string *error,
                                     Clock clock)
{
    auto state = std::make_unique<State>();
    av_log_set_level(AV_LOG_QUIET);
    OsReadResult why = OsReadResult::Failed;
    state->descriptor = OsOpenRegularFile(path, &why);
    if (state->descriptor < 0) {
        Fail(error, "cannot open " + path + ": " + OsReadResultText(why));
        return nullptr;
    }
    auto *const buffer = static_cast<unsigned char *>(av_malloc(kInputBufferSize));
    state->input =
        buffer ? avio_alloc_context(buffer, kInputBufferSize, 0, &state->descriptor, ReadInput, nullptr, SeekInput)
               : nullptr;
    state->format = state->input ? avformat_alloc_context() : nullptr;
    if (!state->input || !state->format) {
        // Without an input context the buffer still belongs to this function; once the context
        // exists, ~State frees both.
        if (!state->input)
            av_free(buffer);
        Fail(error, "cannot open " + path + ": out of memory");
        return nullptr;
    }
    state->format->pb = state->input;
    // Tells the library that the input is the caller's, so closing the format context does not
    // close it too.
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the format context (and leaves the input to us).
    if (avformat_open_input(&state->format, path.c_str(), nullptr, nullptr) < 0) {
        Refuse(error, path, "not a clip in a form the player reads");
        return nullptr;
    }
    if (avformat_find_stream_info(state->format, nullptr) < 0) {
        Refuse(error, path, "holds no streams the player knows");
        return nullptr;
    }
    state->videoStream = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (state->videoStream < 0) {
        Refuse(error, path, "holds no pictures");
        return nullptr;
    }
    AVStream *const video = state->format->streams[state->videoStream];
    state->codec = OpenDecoder(video);
    if (!state->codec || state->codec->width <= 0 || state->codec->height <= 0 || state->codec->width > kMaxSide ||
        state->codec->height > kMaxSide) {
        Refuse(error, path, "its pictures cannot be decoded");
        return nullptr;
    }
    state->width = uint32_t(state->codec->width);
    state->height = uint32_t(state->codec->height);
    // The average rate is preferred, the stream's base rate is the fallback, and 25 stays when
    // neither is usable. The clamp keeps the rate above zero for the divisions in EndsEarly and
    // Wait.
    const AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        state->frameRate = std::clamp(av_q2d(rate), 1.0, 240.0);
    int64_t end = 0;
    if (!CountFrames(state->format, state->videoStream, &state->frameCount, &end) || state->frameCount == 0) {
        Refuse(error, path, "its pictures cannot be counted");
        return nullptr;
    }
    if (EndsEarly(state->format, end, state->frameRate)) {
        Refuse(error, path, "cut short: its pictures and sound end before the clip does");
        return nullptr;
    }
    // Sound track k is the k-th audio stream.
    std::vector<int> audioStreams;
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (state->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audioStreams.push_back(int(i));
    for (uint32_t number : tracks) {
        // Numbers past the last audio stream and repeats are dropped: asking for 0, 0, 5 of a clip
        // with two audio streams opens track 0 once. A track that cannot be decoded or resampled
        // is left out as well, and the clip still opens.
        if (number >= audioStreams.size() || state->TrackOfStream(audioStreams[number]))
            continue;
        Track track;
        track.number = number;
        track.stream = audioStreams[number];
        track.codec = OpenDecoder(state->format->streams[track.stream]);
        if (!track.codec)
            continue;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&track.resampler, &stereo, AV_SAMPLE_FMT_S16, int(kSoundRate),
                                &track.codec->ch_layout, track.codec->sample_fmt, track.codec->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(track.resampler) < 0) {
            swr_free(&track.resampler);
            avcodec_free_context(&track.codec);
            continue;
        }
        state->trackNumbers.push_back(number);
        state->tracks.push_back(std::move(track));
    }
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame) {
        Fail(error, "out of memory");
        return nullptr;
    }
    state->picture.assign(size_t(state->width) * state->height * 4, 0);
    state->clock = clock ? std::move(clock) : Clock(SteadyMs);
    // Taken last, so the time spent opening and counting does not make the first frames late.
    state->startMs = state->clock();
    return std::unique_ptr<Player>(new Player(std::move(state)));
}

Player::Player(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Player::~Player() = default;

uint32_t Player::GetWidth() const { return m_state->width; }
uint32_t Player::GetHeight() const { return m_state->height; }
uint32_t Player::GetFrameCount() const { return m_state->frameCount; }
uint32_t Player::GetCurrentFrame() const { return m_state->currentFrame; }
double Player::GetFrameRate() const { return m_state->frameRate; }
bool Player::HasReadError() const { return m_state->readError; }
const std::vector<uint32_t> &Player::GetTracks() const { return m_state->trackNumbers; }
uint32_t Player::GetSoundRate() const { return kSoundRate; }

// Decodes whichever picture comes next in the stream and does not look at currentFrame, so number
// and picture stay in step only if the caller pairs each call with one NextFrame.
void Player::DecodeFrame()
{
    if (!m_state->NextPicture() && !m_state->drained)
        m_state->readError = true;
    else if (!m_state->hasPicture)
        m_state->readError = true;
}

// Stops at the last frame, so the number never passes the frame count.
void Player::NextFrame()
{
    if (m_state->currentFrame < m_state->frameCount)
        ++m_state->currentFrame;
}

bool Player::Wait()
{
    // Frame k is due (k - 1) frame times after the open.
    const double due = double(m_state->currentFrame - 1) * 1000.0 / m_state->frameRate;
    // Does not sleep; the caller polls. Due times are measured from the open and not from the
    // previous frame, so delays do not add up: at 25 pictures a second frame 26 is due at 1000 ms
    // however late frame 25 was.
    return double(m_state->clock() - m_state->startMs) < due;
}

int Player::CopyToBuffer(void *destination, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y) const
{
    if (!m_state->hasPicture || !destination || pitch < 4)
        return -1;
    const uint32_t columns = pitch / 4;
    // A corner outside the destination copies nothing and still counts as success. The test also
    // keeps the subtractions below from wrapping around.
    if (x >= columns || y >= height)
        return 0;
    // With a pitch of 2560 bytes there are 640 columns, so at x = 600 at most 40 pixels of each
    // row are copied.
    const uint32_t w = std::min(m_state->width, columns - x), h = std::min(m_state->height, height - y);
    uint8_t *const out = static_cast<uint8_t *>(destination);
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(out + size_t(y + row) * pitch + size_t(x) * 4,
                    m_state->picture.data() + size_t(row) * m_state->width * 4, size_t(w) * 4);
    return 0;
}

// Negative volumes become 0. There is no upper limit, which is why DecodeSound multiplies in 64
// bits and clamps.
void Player::SetVolume(uint32_t track, int32_t volume)
{
    for (Track &t : m_state->tracks)
        if (t.number == track)
            t.volume = std::max(volume, 0);
}

int32_t Player::GetVolume(uint32_t track) const
{
    for (const Track &t : m_state->tracks)
        if (t.number == track)
            return t.volume;
    return -1;
}

// The reference shows the live buffer: later decoding adds to it and TakeSound empties it. A track
// that is not open gives a shared empty vector.
const std::vector<int16_t> &Player::GetSound(uint32_t track) const
{
    static const std::vector<int16_t> none;
    for (const Track &t : m_state->tracks)
        if (t.number == track)
            return t.sound;
    return none;
}

// Appends to out without clearing it and returns the number of 16-bit values, two for each stereo
// pair. Sound nobody takes piles up for as long as pictures are decoded.
size_t Player::TakeSound(uint32_t track, std::vector<int16_t> &out)
{
    for (Track &t : m_state->tracks) {
        if (t.number != track)
            continue;
        const size_t n = t.sound.size();
        out.insert(out.end(), t.sound.begin(), t.sound.end());
        t.sound.clear();
        return n;
    }
    return 0;
}

}  // namespace video
