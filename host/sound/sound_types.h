// The sound system's numbers: results, mode bits, open states and the small records its calls
// take. The mode bits and result codes are the values the game stores and compares (a sound
// created from memory with mode 0x850, a stream opened with 0x02010048, a channel whose
// isPlaying answers 11 or 34 is gone), so they are fixed here.
#pragma once

#include <cstdint>

namespace snd {

enum Result : int {
    OK = 0,
    ERR_CHANNEL_STOLEN = 11,  // the channel was taken for another sound
    ERR_FILE_BAD = 19,        // there, but no file that can be read (a FIFO, a device, a folder)
    ERR_FILE_NOTFOUND = 23,
    ERR_FORMAT = 25,  // the data is no sound this system decodes
    ERR_INITIALIZATION = 32,
    ERR_INITIALIZED = 33,  // init on a system that already runs
    ERR_INVALID_HANDLE = 34,
    ERR_INVALID_PARAM = 37,
    ERR_MEMORY = 43,
    ERR_NEEDS3D = 46,   // a 3-D operation on a 2-D channel or sound
    ERR_NOTREADY = 56,  // a non-blocking sound that is still opening
    ERR_OUTPUT_INIT = 60,
    ERR_UNINITIALIZED = 79,  // a call that needs init first
};

// Mode bits of sounds and channels.
using Mode = uint32_t;
constexpr Mode MODE_DEFAULT = 0x0;
constexpr Mode MODE_LOOP_OFF = 0x1;
constexpr Mode MODE_LOOP_NORMAL = 0x2;
constexpr Mode MODE_2D = 0x8;
constexpr Mode MODE_3D = 0x10;
constexpr Mode MODE_HARDWARE = 0x20;
constexpr Mode MODE_SOFTWARE = 0x40;
constexpr Mode MODE_CREATESTREAM = 0x80;
// A stream whose 16-bit samples the caller writes (Sound::writeData) instead of a file.
constexpr Mode MODE_OPENUSER = 0x400;
constexpr Mode MODE_OPENMEMORY = 0x800;
constexpr Mode MODE_NONBLOCKING = 0x10000;
constexpr Mode MODE_3D_HEADRELATIVE = 0x40000;
constexpr Mode MODE_3D_WORLDRELATIVE = 0x80000;
constexpr Mode MODE_IGNORETAGS = 0x2000000;

// Flags of System::init.
constexpr uint32_t INIT_NORMAL = 0x0;
constexpr uint32_t INIT_3D_RIGHTHANDED = 0x2;

// playSound with this index takes any free channel (the longest playing one when all are busy).
constexpr int CHANNEL_FREE = -1;
// A system mixes at most this many channels.
constexpr int kMaxChannels = 4093;
// A user stream's sample rates, and how many seconds of samples it holds unplayed at most.
constexpr int kMinUserStreamRate = 8000;
constexpr int kMaxUserStreamRate = 48000;
constexpr int kMaxUserStreamSeconds = 30;

enum OpenState : int {
    OPENSTATE_READY = 0,
    OPENSTATE_LOADING = 1,
    OPENSTATE_ERROR = 2,
};

struct Vector {
    float x, y, z;
};

// The extra information of createSound and createStream. cbsize must be the size the game
// passes (76); length is the size of a memory sound's data; a user stream (MODE_OPENUSER) takes
// its channel count (1 or 2) and sample rate from numchannels and defaultfrequency.
struct CreateSoundExInfo {
    int cbsize = 0;
    uint32_t length = 0;
    uint32_t fileoffset = 0;
    int numchannels = 0;
    int defaultfrequency = 0;
};
constexpr int kCreateSoundExInfoSize = 76;

// Where the mix goes.
enum class Output {
    Auto,      // the default sound device; silence when there is none
    Loopback,  // rendered on request into memory (System::renderLoopback), for tests and tools
    NoSound,   // mixed and thrown away at the pace of the clock
};

// How the next System_Create sets up its system; tests choose the loopback output here.
struct CreateOptions {
    Output output = Output::Auto;
    int sampleRate = 44100;  // of the loopback and the silent output
    // Loopback only: how many System::update calls a non-blocking open takes (0: it is ready
    // when createStream returns). The other outputs open on the system's own thread.
    int openLatencyUpdates = 0;
    // Whether the system records its calls (GetCallLog). The record grows with every call for
    // as long as the system lives (every listener update adds one), so only tests ask for it.
    bool callLog = false;
    // How many times each sound's release is refused (ERR_NOTREADY, the sound kept) before it
    // goes through, as a sound system answers while its own thread still holds the sound: for
    // tests of callers that try again. 0, the default, refuses none.
    int refusedReleases = 0;
};

}  // namespace snd
