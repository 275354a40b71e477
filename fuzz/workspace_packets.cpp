// Arbitrary bytes as what a workspace sends over the design-mode link: a loopback client
// connects, writes the input and shuts its sending side, while frames gather its packets and
// hand them to the chunk dispatcher with the design-mode chunks (camera, directors camera,
// camera matrix request, link reset), the framework's entity, message, class-list and resource
// chunks, and the resource handlers of the framework. The game's answers are read and thrown
// away. The link must answer the client and then end its connection once its input ends, every
// entity and resource made is deleted and unloaded after each input, and the link listens again
// for the next one. A replay of the kept inputs fails unless packets of them reached the chunk
// dispatcher.
// Seeds: packets of each design-mode chunk, packets with extra bytes, a file outside the data
// root, an oversized header and a reset in the middle of a packet; the level_*.bin seeds are the
// smaller kept inputs of the level-stream target, each as one packet
// (fuzz/support/workspace_packets_corpus.py writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/entities/entity_registry.h"
#include "framework/entities/messages.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/design_mode.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/workspace/workspace_link.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/net/socket.h"
#include "host/os/window.h"
#include "tests/support/d3d9_engine.h"

namespace {

void Quiet(const char *) {}

// Frames one input may take once all of it is written; a client that shut its side is let go
// once its packets are answered, at the first frame that reads the close, so this is never
// reached.
constexpr int kFramesAfterInput = 10000;

struct Design {
    engine_test::D3D9Engine driver{gfx::ProfileKind::Full, {32, 32, 1 << 20, nullptr}};
    RWS::CEngineResource engineResources;
    RWS::CTextResource texts;
    CTextureResource textures;
    CWorldGeometryResource worldGeometry;
    CEntityNameListResource names;

    Design()
    {
        GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
        GetDebugStream().GetBuffer()->AddOutput(Quiet);
        SetMainCamera(CreateMainCamera(32, 32, 32));
        GetFrameworkServices().resourceCamera = GetMainCamera;
        RegisterDeletionMessages();
        CStreamHandler *const dispatcher = CStreamHandler::Create();
        RegisterEntityChunks();
        RegisterMessageChunk();
        RegisterClassListChunk();
        RegisterResourceChunks();
        dispatcher->RegisterSkipChunk();
        RegisterDesignChunks();
        RegisterWorkspaceResetChunk();
        SetWorkspaceLinkPort(0);  // any free port: fuzzers may run side by side
        if (!StartWorkspaceLink())
            std::abort();
    }
};

// Sends what the client may without waiting; false when the connection is gone.
bool SendSome(NetSocket client, const uint8_t *data, size_t size, size_t &sent)
{
    while (sent < size) {
        const NetResult result = NetSend(client, data + sent, size - sent);
        if (result.status == NetStatus::WouldBlock)
            return true;
        if (result.status != NetStatus::Ok)
            return false;
        sent += result.count;
    }
    return true;
}

// Reads what the game sent; false once the game has ended the connection.
bool Drain(NetSocket client)
{
    uint8_t sink[4096];
    for (;;) {
        const NetStatus status = NetReceive(client, sink, sizeof sink).status;
        if (status != NetStatus::Ok)
            return status == NetStatus::WouldBlock;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run (never stopped: inputs run until the process ends).
    [[maybe_unused]] static Design &design = *new Design;
    // A reset chunk of the last input started the link on a new port.
    const uint16_t port = WorkspaceLink::GetPort();
    const uint32_t drops = WorkspaceLink::GetDropCount();
    const NetSocket client = NetConnect(kNetLoopbackAddress, port);
    if (client == kNetNoSocket || !NetSetBlocking(client, false))
        std::abort();
    size_t sent = 0;
    bool open = true;
    int framesAfter = 0;
    for (;;) {
        if (open && !SendSome(client, data, size, sent))
            open = false;
        if (open && sent == size) {
            NetShutdownSend(client);
            open = false;
        }
        ProcessWorkspacePackets();
        const bool ended = !Drain(client);
        // Done once the link let this client go: its connection ended, it was dropped, or it went
        // with a reset of the link.
        const bool letGo = ended || WorkspaceLink::GetDropCount() != drops || WorkspaceLink::GetPort() != port;
        if (!open && (letGo || ++framesAfter > kFramesAfterInput))
            break;
    }
    // The end of the client's sending side ends it on the game's side too.
    if (WorkspaceLink::HasPeer())
        std::abort();
    NetClose(client);
    EntityRegistry::DeleteAll();
    if (!ResourceRegistry::UnloadAll() || ResourceRegistry::Count() != 0)
        std::abort();
    RwTexDictionarySetCurrent(nullptr);
    if (!WorkspaceLink::IsStarted())
        std::abort();
    return 0;
}

// A replay of the kept inputs that parsed no packet tests nothing of the packet code.
extern "C" const char *FuzzReplayShortfall()
{
    return WorkspaceLink::GetPacketsRead() == 0 ? "no packet of the inputs reached the chunk dispatcher" : nullptr;
}
