// The workspace's end of the design-mode link, written for the tests: a blocking loopback
// client that sends packets of chunks and reads what the game sends back.
#pragma once

#include "engine/core/chunk.h"
#include "host/net/socket.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace framework_test {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline uint32_t GetU32(const Bytes &in, size_t at)
{
    return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
}

// One engine chunk: type, payload size, the library stamp of the workspace's engine, payload.
inline Bytes Chunk(uint32_t type, const Bytes &payload)
{
    Bytes out;
    PutU32(out, type);
    PutU32(out, uint32_t(payload.size()));
    PutU32(out, RwChunkLibraryStamp(0x37002, 55));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The two header words, the chunk bytes and extra bytes that the game discards.
inline Bytes Packet(const Bytes &chunks, uint32_t extra = 0)
{
    Bytes out;
    PutU32(out, uint32_t(chunks.size()));
    PutU32(out, extra);
    out.insert(out.end(), chunks.begin(), chunks.end());
    out.insert(out.end(), extra, 0xEE);
    return out;
}

// A text as the resource chunks carry it: its byte count with the terminator, then the bytes.
inline void PutText(Bytes &out, const std::string &text)
{
    PutU32(out, uint32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

class WorkspacePeer {
public:
    explicit WorkspacePeer(uint16_t port) : m_socket(NetConnect(kNetLoopbackAddress, port)) {}
    ~WorkspacePeer() { NetClose(m_socket); }
    WorkspacePeer(const WorkspacePeer &) = delete;
    WorkspacePeer &operator=(const WorkspacePeer &) = delete;

    bool Connected() const { return m_socket != kNetNoSocket; }
    NetSocket Socket() const { return m_socket; }

    bool Send(const Bytes &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const NetResult result = NetSend(m_socket, bytes.data() + sent, bytes.size() - sent);
            if (result.status != NetStatus::Ok)
                return false;
            sent += result.count;
        }
        return true;
    }

    // Exactly count bytes, waiting at most the milliseconds in all; fewer when they do not come.
    Bytes Receive(size_t count, int timeoutMs = 2000)
    {
        Bytes out(count);
        size_t have = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (have < count && std::chrono::steady_clock::now() < end) {
            if (!NetWaitReadable(m_socket, 10))
                continue;
            const NetResult got = NetReceive(m_socket, out.data() + have, count - have);
            if (got.status == NetStatus::Ok)
                have += got.count;
            else if (got.status != NetStatus::WouldBlock)
                break;
        }
        out.resize(have);
        return out;
    }

    // True when nothing at all arrives within the milliseconds.
    bool Silent(int timeoutMs) { return !NetWaitReadable(m_socket, timeoutMs); }

    // True when the game closed the connection (after any bytes it sent, which are skipped).
    bool SeesClose(int timeoutMs = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t sink[4096];
        while (std::chrono::steady_clock::now() < end) {
            if (!NetWaitReadable(m_socket, 10))
                continue;
            const NetResult got = NetReceive(m_socket, sink, sizeof sink);
            if (got.status == NetStatus::Closed || got.status == NetStatus::Failed)
                return true;
        }
        return false;
    }

private:
    NetSocket m_socket;
};

inline void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace framework_test
