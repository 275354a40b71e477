// The frame extension of hierarchical animation: each frame's node id and, on the frame at the
// top of a hierarchy, the hierarchy; its life with the frame and its extension-chunk data.
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/hanim.h"

namespace {

// Gives frames a node id and a hierarchy pointer, and supplies the callbacks that set up, tear
// down, copy, size, write and read them. A frame whose hierarchy names it as parentFrame owns that
// hierarchy and destroys it with itself. Copying and streaming cover full hierarchies only, and
// carry ids, indices and flags but no frame bindings, so RpHAnimHierarchyAttach has to run on the
// result. The size, write and read callbacks share one layout and must change together.
constexpr RwInt32 streamVersion = 0x100;
constexpr RwInt32 headSize = 12;      // version, node id, node count
constexpr RwInt32 hierarchySize = 8;  // flags, interpolated keyframe size
constexpr RwInt32 nodeSize = 12;      // id, index, flags
// Interpolated keyframes larger than this come from no scheme. The interpolator allocates and
// clears this much for every node, so a stored size above it is refused rather than letting a
// few bytes of a file claim gigabytes.
constexpr RwInt32 largestInterpKeyFrame = 4096;

// Uses the offset handed to the callback, so the callbacks do not depend on
// rpHAnimSetExtensionOffset having run.
RpHAnimFrameExtension *Extension(void *frame, RwInt32 offset)
{
    return reinterpret_cast<RpHAnimFrameExtension *>(static_cast<char *>(frame) + offset);
}

const RpHAnimFrameExtension *Extension(const void *frame, RwInt32 offset)
{
    return reinterpret_cast<const RpHAnimFrameExtension *>(static_cast<const char *>(frame) + offset);
}

// Sub-hierarchies are left out because they borrow their arrays from a parent, and a copy or a
// stored record would lose that tie.
bool Streams(const RpHAnimHierarchy *hierarchy)
{
    return hierarchy && !(hierarchy->flags & rpHANIMHIERARCHYSUBHIERARCHY);
}

void *Construct(void *frame, RwInt32 offset, RwInt32)
{
    Extension(frame, offset)->id = -1;
    Extension(frame, offset)->hierarchy = nullptr;
    return frame;
}

void *Destruct(void *frame, RwInt32 offset, RwInt32)
{
    RpHAnimFrameExtension *const extension = Extension(frame, offset);
    if (RpHAnimHierarchy *const hierarchy = extension->hierarchy) {
        // The bindings are cleared even if the hierarchy is not destroyed below. For a
        // sub-hierarchy the records belong to its parent, which lives on.
        for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
            hierarchy->pNodeInfo[i].pFrame = nullptr;
        }
        // Only a hierarchy that points back at this frame is destroyed; one that has since been
        // hung on another frame is left to that frame.
        if (hierarchy->parentFrame == frame) {
            RpHAnimHierarchyDestroy(hierarchy);
        }
    }
    extension->hierarchy = nullptr;
    extension->id = -1;
    return frame;
}

void *Copy(void *dst, const void *src, RwInt32 offset, RwInt32)
{
    const RpHAnimFrameExtension *const from = Extension(src, offset);
    RpHAnimFrameExtension *const to = Extension(dst, offset);
    to->id = from->id;
    // Cleared first so that two frames do not end up with the same hierarchy and both try to
    // destroy it. If the clone below fails, the new frame keeps just the id.
    to->hierarchy = nullptr;
    if (Streams(from->hierarchy)) {
        RpHAnimHierarchy *const copy = RpHAnimHierarchyCreateFromHierarchy(
            from->hierarchy, from->hierarchy->flags, from->hierarchy->currentAnim->maxInterpKeyFrameSize);
        if (copy) {
            // The clone arrives without a parent frame, so both directions of the link are set
            // here.
            copy->parentFrame = static_cast<RwFrame *>(dst);
            to->hierarchy = copy;
        }
    }
    return dst;
}

RwInt32 Size(const void *frame, RwInt32 offset, RwInt32)
{
    const RpHAnimFrameExtension *const extension = Extension(frame, offset);
    if (!Streams(extension->hierarchy)) {
        // A frame with neither id nor hierarchy has nothing to store. One with a sub-hierarchy
        // still gets the head, since its id is written.
        return extension->id == -1 && !extension->hierarchy ? 0 : headSize;
    }
    // Three nodes take 12 + 8 + 3 × 12 = 56 bytes, which is what Write produces.
    return headSize + hierarchySize + nodeSize * extension->hierarchy->numNodes;
}

RwStream *Write(RwStream *stream, RwInt32, const void *frame, RwInt32 offset, RwInt32)
{
    const RpHAnimFrameExtension *const extension = Extension(frame, offset);
    const RpHAnimHierarchy *const hierarchy = Streams(extension->hierarchy) ? extension->hierarchy : nullptr;
    // A node count of 0 tells Read that no hierarchy is to be created.
    const RwInt32 head[3] = {streamVersion, extension->id, hierarchy ? hierarchy->numNodes : 0};
    if (!RwStreamWriteInt32(stream, head, sizeof(head))) {
        return nullptr;
    }
    if (!hierarchy) {
        return stream;
    }
    // The size is stored in its 32-bit layout form, so the file does not depend on the pointer
    // width of the program that wrote it.
    const RwInt32 info[2] = {hierarchy->flags, rpHAnimStreamInterpSize(hierarchy->currentAnim->maxInterpKeyFrameSize)};
    if (!RwStreamWriteInt32(stream, info, sizeof(info))) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        const RpHAnimNodeInfo &node = hierarchy->pNodeInfo[i];
        const RwInt32 fields[3] = {node.nodeID, node.nodeIndex, node.flags};
        if (!RwStreamWriteInt32(stream, fields, sizeof(fields))) {
            return nullptr;
        }
    }
    return stream;
}

RwStream *Read(RwStream *stream, RwInt32 length, void *frame, RwInt32 offset, RwInt32)
{
    RwInt32 head[3];
    if (length < headSize || !RwStreamReadInt32(stream, head, sizeof(head))) {
        return nullptr;
    }
    if (head[0] != streamVersion) {
        return nullptr;
    }
    RpHAnimFrameExtension *const extension = Extension(frame, offset);
    extension->id = head[1];
    RwInt32 consumed = headSize;
    const RwInt32 numNodes = head[2];
    // The comparison is done in 64 bits so that a huge count cannot wrap around. With a length of
    // 56, three nodes need 36 bytes and exactly 36 remain after the head and info, so they pass;
    // four would need 48 and are refused.
    if (numNodes > 0) {
        // Every node's record must lie inside the extension data.
        if (static_cast<RwInt64>(numNodes) * nodeSize > static_cast<RwInt64>(length) - headSize - hierarchySize) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, numNodes));
            return nullptr;
        }
        RwInt32 info[2];
        if (!RwStreamReadInt32(stream, info, sizeof(info))) {
            return nullptr;
        }
        if (info[1] < 0 || info[1] > largestInterpKeyFrame) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, info[1]));
            return nullptr;
        }
        const size_t bytes = static_cast<size_t>(numNodes) * nodeSize;
        // The records are read in one block and unpacked afterwards, because
        // RpHAnimHierarchyCreate wants flags and ids as two separate arrays.
        auto *const records = static_cast<RwUInt8 *>(RwMalloc(bytes, rwMEMHINTDUR_FUNCTION | rwID_HANIMPLUGIN));
        if (!records) {
            return nullptr;
        }
        if (RwStreamRead(stream, records, static_cast<RwUInt32>(bytes)) != bytes) {
            RwFree(records);
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, bytes));
            return nullptr;
        }
        auto *const flags = static_cast<RwUInt32 *>(
            RwMalloc(static_cast<size_t>(numNodes) * sizeof(RwUInt32), rwMEMHINTDUR_FUNCTION | rwID_HANIMPLUGIN));
        auto *const ids = static_cast<RwInt32 *>(
            RwMalloc(static_cast<size_t>(numNodes) * sizeof(RwInt32), rwMEMHINTDUR_FUNCTION | rwID_HANIMPLUGIN));
        RpHAnimHierarchy *hierarchy = nullptr;
        if (flags && ids) {
            for (RwInt32 i = 0; i < numNodes; ++i) {
                ids[i] = static_cast<RwInt32>(rwRecordGetUInt32(records + i * nodeSize));
                flags[i] = rwRecordGetUInt32(records + i * nodeSize + 8);
            }
            // A stored hierarchy is never a sub-hierarchy: it owns its arrays.
            hierarchy = RpHAnimHierarchyCreate(numNodes, flags, ids, info[0] & ~rpHANIMHIERARCHYSUBHIERARCHY,
                                               rpHAnimMemoryInterpSize(info[1]));
        }
        // Creation numbers the nodes by position, so the stored indices have to be put in
        // afterwards.
        if (hierarchy) {
            for (RwInt32 i = 0; i < numNodes; ++i) {
                hierarchy->pNodeInfo[i].nodeIndex = static_cast<RwInt32>(rwRecordGetUInt32(records + i * nodeSize + 4));
            }
        }
        // The temporary arrays are released before the result is tested, so success and failure
        // share one cleanup.
        RwFree(flags);
        RwFree(ids);
        RwFree(records);
        if (!hierarchy) {
            return nullptr;
        }
        // An earlier hierarchy is replaced only once the new one exists, so a failed read leaves
        // it in place.
        if (extension->hierarchy && extension->hierarchy->parentFrame == frame) {
            RpHAnimHierarchyDestroy(extension->hierarchy);
        }
        hierarchy->parentFrame = static_cast<RwFrame *>(frame);
        extension->hierarchy = hierarchy;
        // Counts the info and node records, so that only bytes beyond them are skipped.
        consumed += hierarchySize + static_cast<RwInt32>(bytes);
    }
    // Data a later version may add is passed over.
    if (length > consumed && !RwStreamSkip(stream, static_cast<RwUInt32>(length - consumed))) {
        return nullptr;
    }
    return stream;
}

}  // namespace

RwBool rpHAnimFrameExtensionRegister()
{
    // A negative offset means that registration failed. The offset is published only after that
    // check, so until then the frame accessors keep reporting no id and no hierarchy.
    const RwInt32 offset =
        RwFrameRegisterPlugin(sizeof(RpHAnimFrameExtension), rwID_HANIMPLUGIN, Construct, Destruct, Copy);
    if (offset < 0) {
        return 0;
    }
    rpHAnimSetExtensionOffset(offset);
    return RwFrameRegisterPluginStream(rwID_HANIMPLUGIN, Read, Write, Size) >= 0;
}
