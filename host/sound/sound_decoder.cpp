#include "host/sound/sound_decoder.h"

#include "host/os/data_files.h"
#include "host/os/whole_file.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace snd {

namespace {

// libsndfile reads the sound through these callbacks from the caller's bytes.
struct MemoryReader {
    const unsigned char *data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t MemoryLength(void *user) { return static_cast<MemoryReader *>(user)->size; }

sf_count_t MemorySeek(sf_count_t offset, int whence, void *user)
{
    MemoryReader *const reader = static_cast<MemoryReader *>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = reader->position;
    else if (whence == SEEK_END)
        base = reader->size;
    const sf_count_t target = base + offset;
    if (target < 0 || target > reader->size)
        return -1;
    reader->position = target;
    return target;
}

sf_count_t MemoryRead(void *buffer, sf_count_t count, void *user)
{
    MemoryReader *const reader = static_cast<MemoryReader *>(user);
    if (count <= 0)
        return 0;
    const sf_count_t n = std::min(count, reader->size - reader->position);
    std::memcpy(buffer, reader->data + reader->position, size_t(n));
    reader->position += n;
    return n;
}

sf_count_t MemoryWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t MemoryTell(void *user) { return static_cast<MemoryReader *>(user)->position; }

// libvorbisfile reads the same way through its own callbacks.
size_t OggMemoryRead(void *buffer, size_t size, size_t count, void *source)
{
    MemoryReader *const reader = static_cast<MemoryReader *>(source);
    if (size == 0 || count == 0)
        return 0;
    const size_t items = std::min(count, size_t(reader->size - reader->position) / size);
    std::memcpy(buffer, reader->data + reader->position, items * size);
    reader->position += sf_count_t(items * size);
    return items;
}

int OggMemorySeek(void *source, ogg_int64_t offset, int whence)
{
    return MemorySeek(sf_count_t(offset), whence, source) < 0 ? -1 : 0;
}

long OggMemoryTell(void *source) { return long(static_cast<MemoryReader *>(source)->position); }

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define SND_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SND_LEAK_CHECKED 1
#endif
#endif
#ifdef SND_LEAK_CHECKED
// The system's decoders lose a little memory over some broken Ogg files, however the caller cleans
// up: libvorbisfile keeps 8 bytes of a file it refuses while opening, and libsndfile the setup of a
// chain whose later link is cut (allocated in libvorbis's vorbis_info_init, the only frame the
// leak checker's quick unwinding sees). Those are the libraries' leaks, not the sound code's, and a
// checked build of any program that decodes sounds leaves them out of its report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\nleak:libsndfile.so\nleak:vorbis_info_init\n";
}
#endif

Result DecodeMemorySound(const void *data, size_t size, PcmData &out)
{
    out = PcmData{};
    if (!data || size == 0)
        return ERR_FORMAT;
    MemoryReader reader{static_cast<const unsigned char *>(data), sf_count_t(size), 0};
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info{};
    SNDFILE *const file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (!file)
        return ERR_FORMAT;
    Result result = OK;
    if (info.channels <= 0 || info.channels > kMaxSoundChannels || info.samplerate <= 0) {
        result = ERR_FORMAT;
    } else {
        // The header's frame count is a claim: read in pieces up to the limit instead of
        // reserving what it says.
        const int channels = info.channels;
        std::vector<int16_t> piece(size_t(4096) * size_t(channels));
        try {
            for (;;) {
                const sf_count_t frames = sf_readf_short(file, piece.data(), 4096);
                if (frames <= 0)
                    break;
                out.samples.insert(out.samples.end(), piece.begin(), piece.begin() + frames * channels);
                if (out.samples.size() / size_t(channels) > kMaxMemorySoundFrames) {
                    result = ERR_FORMAT;
                    break;
                }
            }
        } catch (const std::bad_alloc &) {
            result = ERR_MEMORY;
        }
        out.channels = channels;
        out.rate = info.samplerate;
        if (result == OK && out.samples.empty())
            result = ERR_FORMAT;
    }
    sf_close(file);
    if (result != OK)
        out = PcmData{};
    return result;
}

void ConvertChannels(const int16_t *in, int inChannels, size_t frames, int16_t *out, int outChannels)
{
    for (size_t f = 0; f < frames; ++f) {
        const int16_t *const src = in + f * size_t(inChannels);
        int16_t *const dst = out + f * size_t(outChannels);
        if (inChannels == outChannels) {
            std::copy(src, src + inChannels, dst);
        } else if (outChannels == 1) {
            int sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += src[c];
            dst[0] = int16_t(sum / inChannels);
        } else if (inChannels == 1) {
            for (int c = 0; c < outChannels; ++c)
                dst[c] = src[0];
        } else {
            // Several to several: the first channels as they are, the missing ones silent.
            for (int c = 0; c < outChannels; ++c)
                dst[c] = c < inChannels ? src[c] : 0;
        }
    }
}

Result DecodeMemoryOggLinks(const void *data, size_t size, std::vector<PcmData> &links)
{
    links.clear();
    OggStreamFile file;
    if (file.OpenMemory(data, size) != OK)
        return ERR_FORMAT;
    Result result = OK;
    size_t total = 0;
    constexpr size_t kPiece = 4096;
    try {
        for (int link = 0; result == OK && link < file.GetLinkCount(); ++link) {
            PcmData pcm;
            pcm.channels = file.GetLinkChannels(link);
            pcm.rate = file.GetLinkRate(link);
            if (!file.Rewind(link)) {
                result = ERR_FORMAT;
                break;
            }
            // The link's frame count is a claim of its pages: read in pieces up to the limit.
            std::vector<int16_t> piece(kPiece * size_t(pcm.channels));
            for (;;) {
                const size_t frames = file.Read(piece.data(), kPiece, pcm.channels);
                if (frames == 0)
                    break;
                pcm.samples.insert(pcm.samples.end(), piece.begin(), piece.begin() + ptrdiff_t(frames) * pcm.channels);
                total += frames;
                if (total > kMaxMemorySoundFrames) {
                    result = ERR_FORMAT;
                    break;
                }
            }
            links.push_back(std::move(pcm));
        }
    } catch (const std::bad_alloc &) {
        result = ERR_MEMORY;
    }
    if (result == OK && total == 0)
        result = ERR_FORMAT;
    if (result != OK)
        links.clear();
    return result;
}

namespace {

// The bytes of a file up to where its streams end: libvorbisfile reads no further, so that what
// follows them is neither played nor taken for a stream of its own.
struct BoundedFile {
    FILE *file = nullptr;
    long end = 0;
};

size_t BoundedRead(void *buffer, size_t size, size_t count, void *source)
{
    BoundedFile *const bounded = static_cast<BoundedFile *>(source);
    const long at = std::ftell(bounded->file);
    if (size == 0 || count == 0 || at < 0 || at >= bounded->end)
        return 0;
    const size_t items = std::min(count, size_t(bounded->end - at) / size);
    return std::fread(buffer, size, items, bounded->file);
}

int BoundedSeek(void *source, ogg_int64_t offset, int whence)
{
    BoundedFile *const bounded = static_cast<BoundedFile *>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = std::ftell(bounded->file);
    else if (whence == SEEK_END)
        base = bounded->end;
    const ogg_int64_t target = base + offset;
    if (base < 0 || target < 0 || target > bounded->end)
        return -1;
    return std::fseek(bounded->file, long(target), SEEK_SET);
}

long BoundedTell(void *source) { return std::ftell(static_cast<BoundedFile *>(source)->file); }

int BoundedClose(void *source)
{
    BoundedFile *const bounded = static_cast<BoundedFile *>(source);
    const int closed = bounded->file ? std::fclose(bounded->file) : 0;
    bounded->file = nullptr;
    return closed;
}

}  // namespace

struct OggStreamFile::File {
    OggVorbis_File vf;
    MemoryReader memory{nullptr, 0, 0};  // the bytes of OpenMemory
    BoundedFile bounded;                 // the file of Open
};

OggStreamFile::OggStreamFile() : m_file(std::make_unique<File>()) {}

OggStreamFile::~OggStreamFile() { Close(); }

void OggStreamFile::Close()
{
    if (m_open)
        ov_clear(&m_file->vf);
    m_open = false;
}

namespace {

// What libvorbisfile's refusal of a file means, in words.
const char *OggOpenFailureText(int failure)
{
    switch (failure) {
    case OV_EREAD:
        return "its bytes cannot be read";
    case OV_EVERSION:
        return "a Vorbis version no player here knows";
    case OV_EBADHEADER:
        return "its Vorbis headers are damaged";
    default:
        return "not an Ogg Vorbis stream";
    }
}

// Where the file's streams end: the end of the last page that ends the last whole stream, read
// from the start. A stream begins with its first pages (whole pages that say they begin a stream)
// and is whole once each of them has had its last page; streams may follow one another. A stream
// that has begun and does not end (the file ends inside a page, or after a page that is not its
// stream's last) is cut short, and the file refused: libvorbisfile would play it to where it
// stops, as if that were the end. Whatever else follows the last whole stream (bytes of no page,
// the start of a page cut short, a copy of a page of a stream that has ended) is no part of the
// file's sound: its count goes to `extra`.
// The reason a file is refused goes to why; the file is left at its start.
bool FindStreamsEnd(FILE *file, std::string *why, long *streamsEnd, long *extra)
{
    *extra = 0;
    *streamsEnd = 0;
    const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    bool read = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    constexpr long kBlock = 64 * 1024;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    long at = 0;      // the bytes looked at so far
    long played = 0;  // where the last whole stream ends
    bool found = false;
    bool inStream = false;
    bool beginning = false;  // only first pages of the stream so far
    std::vector<long> open;  // the serial numbers of the stream whose last page is still to come
    bool after = false;      // what follows the last whole stream begins: the search is over
    for (long left = size; read && !after;) {
        ogg_page page;
        const long step = ogg_sync_pageseek(&sync, &page);
        if (step == 0) {
            if (left == 0)
                break;
            const long want = std::min(left, kBlock);
            char *const buffer = ogg_sync_buffer(&sync, want);
            read =
                buffer && std::fread(buffer, 1, size_t(want), file) == size_t(want) && ogg_sync_wrote(&sync, want) == 0;
            left -= want;
            continue;
        }
        if (step < 0) {
            // Bytes of no page: damage inside a stream is the decoder's to judge; after a whole
            // stream they end it.
            at -= step;
            after = found && !inStream;
            continue;
        }
        at += step;
        const long serial = ogg_page_serialno(&page);
        const bool first = ogg_page_bos(&page) != 0;
        if (!inStream) {
            if (!first) {
                after = found;
                continue;
            }
            inStream = true;
            beginning = true;
            open.clear();
        }
        // A stream's first pages come before all its others.
        if (first && beginning && std::find(open.begin(), open.end(), serial) == open.end())
            open.push_back(serial);
        else if (!first)
            beginning = false;
        const auto of = std::find(open.begin(), open.end(), serial);
        if (of != open.end() && ogg_page_eos(&page)) {
            open.erase(of);
            if (open.empty()) {
                inStream = false;
                found = true;
                played = at;
            }
        }
    }
    ogg_sync_clear(&sync);
    std::rewind(file);
    if (!read)
        *why = "its bytes cannot be read";
    else if (inStream)
        *why = "cut short: it ends before its stream does";
    else if (!found)
        *why = "not an Ogg Vorbis stream";
    if (!read || inStream || !found)
        return false;
    *streamsEnd = played;
    *extra = size - played;
    return true;
}

}  // namespace

Result OggStreamFile::Open(const std::string &path)
{
    Close();
    // A FIFO or a device under the name is refused at once: a stream that waited for one would
    // hold the sound system for ever.
    OsReadResult why = OsReadResult::Failed;
    FILE *const file = OsOpenRegularFileStream(path, &why);
    if (!file)
        return why == OsReadResult::NotRegular ? ERR_FILE_BAD : ERR_FILE_NOTFOUND;
    // What cannot be played is named for the data's sake, whoever asked for it.
    std::string refused;
    long streamsEnd = 0;
    long extra = 0;
    if (!FindStreamsEnd(file, &refused, &streamsEnd, &extra)) {
        std::fclose(file);
        OsTellUnusableFile(path, refused);
        return ERR_FORMAT;
    }
    // ov_open takes the FILE on success; on failure it stays ours.
    m_file->bounded = BoundedFile{file, streamsEnd};
    const ov_callbacks callbacks{BoundedRead, BoundedSeek, BoundedClose, BoundedTell};
    const int opened = ov_open_callbacks(&m_file->bounded, &m_file->vf, nullptr, 0, callbacks);
    if (opened != 0) {
        BoundedClose(&m_file->bounded);
        OsTellUnusableFile(path, OggOpenFailureText(opened));
        return ERR_FORMAT;
    }
    m_open = true;
    const Result accepted = Accept();
    if (accepted != OK)
        OsTellUnusableFile(path, "its streams hold no sound that can be played");
    else if (extra > 0)
        OsTellPartlyUsedFile(path, std::to_string(extra) +
                                       (extra == 1 ? " byte that is no part of its stream follows its end"
                                                   : " bytes that are no part of its stream follow its end"));
    return accepted;
}

Result OggStreamFile::OpenMemory(const void *data, size_t size)
{
    Close();
    if (!data || size == 0)
        return ERR_FORMAT;
    // As from a file: what follows the whole streams is not taken for a stream of its own.
    if (FILE *const file = fmemopen(const_cast<void *>(data), size, "rb")) {
        std::string refused;
        long streamsEnd = 0, extra = 0;
        if (FindStreamsEnd(file, &refused, &streamsEnd, &extra))
            size = size_t(streamsEnd);
        std::fclose(file);
    }
    m_file->memory = MemoryReader{static_cast<const unsigned char *>(data), sf_count_t(size), 0};
    const ov_callbacks callbacks{OggMemoryRead, OggMemorySeek, nullptr, OggMemoryTell};
    if (ov_open_callbacks(&m_file->memory, &m_file->vf, nullptr, 0, callbacks) != 0)
        return ERR_FORMAT;
    m_open = true;
    return Accept();
}

Result OggStreamFile::Accept()
{
    const int links = GetLinkCount();
    bool usable = links > 0 && ov_seekable(&m_file->vf);
    for (int link = 0; usable && link < links; ++link) {
        const int channels = GetLinkChannels(link);
        usable = channels > 0 && channels <= kMaxSoundChannels && GetLinkRate(link) > 0 && GetLinkFrames(link) >= 0;
    }
    if (!usable) {
        Close();
        return ERR_FORMAT;
    }
    return Rewind(-1) ? OK : ERR_FORMAT;
}

int OggStreamFile::GetLinkCount() const { return m_open ? int(ov_streams(&m_file->vf)) : 0; }

int OggStreamFile::GetLinkChannels(int link) const
{
    const vorbis_info *const info = m_open ? ov_info(&m_file->vf, link) : nullptr;
    return info ? info->channels : 0;
}

int OggStreamFile::GetLinkRate(int link) const
{
    const vorbis_info *const info = m_open ? ov_info(&m_file->vf, link) : nullptr;
    return info ? int(info->rate) : 0;
}

int64_t OggStreamFile::GetLinkFrames(int link) const { return m_open ? int64_t(ov_pcm_total(&m_file->vf, link)) : -1; }

int64_t OggStreamFile::GetTotalFrames() const { return GetLinkFrames(-1); }

bool OggStreamFile::Rewind(int link)
{
    if (!m_open || link < -1 || link >= GetLinkCount())
        return false;
    int64_t start = 0;
    for (int i = 0; i < link; ++i)
        start += GetLinkFrames(i);
    if (ov_pcm_seek(&m_file->vf, start) != 0)
        return false;
    m_link = link;
    m_remaining = GetLinkFrames(link);
    return true;
}

namespace {

// A decoded sample as 16 bits: rounded to the nearest, clipped at full scale.
int16_t ToSample(float value)
{
    const long scaled = std::lrint(value * 32768.0f);
    return int16_t(std::clamp<long>(scaled, -32768, 32767));
}

}  // namespace

size_t OggStreamFile::Read(int16_t *out, size_t frames, int channels)
{
    size_t done = 0;
    std::vector<int16_t> piece;
    while (m_open && done < frames && m_remaining > 0) {
        // Counted in frames, whatever the link's channels: never more than asked for.
        const int want = int(std::min<size_t>(frames - done, size_t(std::min<int64_t>(m_remaining, 4096))));
        float **pcm = nullptr;
        int bitstream = 0;
        const long got = ov_read_float(&m_file->vf, &pcm, want, &bitstream);
        if (got == OV_HOLE)
            continue;
        if (got <= 0) {
            m_remaining = 0;
            break;
        }
        if (m_link >= 0 && bitstream != m_link) {
            // The link's sample count and its pages disagree: its end is where the next begins.
            m_remaining = 0;
            break;
        }
        const int readChannels = GetLinkChannels(bitstream);
        if (readChannels <= 0)
            break;
        piece.resize(size_t(got) * size_t(readChannels));
        for (size_t f = 0; f < size_t(got); ++f)
            for (int c = 0; c < readChannels; ++c)
                piece[f * size_t(readChannels) + size_t(c)] = ToSample(pcm[c][f]);
        ConvertChannels(piece.data(), readChannels, size_t(got), out + done * size_t(channels), channels);
        done += size_t(got);
        m_remaining -= int64_t(got);
    }
    return done;
}

}  // namespace snd
