// The design-mode workspace link on the loopback: what a frame costs while the workspace is
// connected and silent (one empty receive, and one look for a workspace waiting to connect), and
// packets from a workspace in this thread to a reader that takes every chunk byte, for a small
// packet, the 40000-byte packet of two receive blocks and a 1 MiB packet. Counters: bytes per second of chunk bytes read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/core/stream.h"
#include "framework/workspace/workspace_link.h"
#include "host/net/socket.h"
#include "tests/support/d3d9_engine.h"

namespace {

engine_test::D3D9Engine &Engine()
{
    static engine_test::D3D9Engine engine(gfx::ProfileKind::Full);
    return engine;
}

// A started link with a workspace connected to it and accepted.
struct Connected {
    NetSocket client = kNetNoSocket;

    Connected()
    {
        Engine();
        if (!WorkspaceLink::Start(0))
            std::abort();
        client = NetConnect(kNetLoopbackAddress, WorkspaceLink::GetPort());
        if (client == kNetNoSocket || !NetSetBlocking(client, false))
            std::abort();
        for (int i = 0; i < 100000 && !WorkspaceLink::HasPeer(); ++i) {
            WorkspaceLink::BeginFrame();
            WorkspaceLink::OpenReadStream();
        }
        if (!WorkspaceLink::HasPeer())
            std::abort();
    }
    ~Connected()
    {
        NetClose(client);
        WorkspaceLink::Stop();
    }
};

void BM_WorkspaceIdleFrame(benchmark::State &state)
{
    Connected link;
    for (auto _ : state) {
        WorkspaceLink::BeginFrame();
        benchmark::DoNotOptimize(WorkspaceLink::OpenReadStream());
    }
    if (!WorkspaceLink::HasPeer())
        state.SkipWithError("the silent workspace was dropped");
}
BENCHMARK(BM_WorkspaceIdleFrame);

void BM_WorkspacePacket(benchmark::State &state)
{
    Connected link;
    const uint32_t length = uint32_t(state.range(0));
    std::vector<uint8_t> packet(8 + length, 0x5A);
    for (int i = 0; i < 4; ++i) {
        packet[i] = uint8_t(length >> (8 * i));
        packet[4 + i] = 0;
    }
    std::vector<uint8_t> into(length);
    for (auto _ : state) {
        size_t sent = 0;
        RwStream *stream = nullptr;
        while (!stream) {
            while (sent < packet.size()) {
                const NetResult result = NetSend(link.client, packet.data() + sent, packet.size() - sent);
                if (result.status != NetStatus::Ok)
                    break;
                sent += result.count;
            }
            WorkspaceLink::BeginFrame();
            stream = WorkspaceLink::OpenReadStream();
            if (!WorkspaceLink::HasPeer()) {
                state.SkipWithError("the workspace was dropped");
                return;
            }
        }
        if (RwStreamRead(stream, into.data(), length) != length)
            state.SkipWithError("the packet came short");
        RwStreamClose(stream, nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_WorkspacePacket)->Arg(64)->Arg(40000)->Arg(1 << 20);

}  // namespace
