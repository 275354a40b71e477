// The palette quantiser. Leaves of the colour tree are cells of a grid with 2^depth steps
// per channel; a leaf accumulates its samples as offsets inside its cell (small sums) and
// resolve moves them to the cell's position. Boxes are cut where the summed scatter of
// the two halves is smallest.
#include "engine/core/palette_quantise.h"

#include <cstring>

#include "engine/core/freelist.h"
#include "engine/core/memory.h"

namespace {

// Under the layout of RwMemoryHint this is owner id 0x0411 with the event duration 0x30000: nodes
// live as long as their quantiser.
constexpr RwUInt32 nodeHint = 0x30411;
constexpr RwInt32 nodesPerBlock = 1024;

// Red and blue weighted against green by their luminance shares; green and alpha 1.
constexpr RwReal channelWeight[4] = {0.5093697f, 1.0f, 0.19420783f, 1.0f};
// Reciprocals of channelWeight, so 0.5093697 * 1.9632107 is about 1. The two tables must change
// together, or palette colours come out tinted.
constexpr RwReal channelUnweight[4] = {1.9632107f, 1.0f, 5.1491227f, 1.0f};

// Shared by every quantiser. Key building, tree walks and cell positions all read it, so a tree
// built at one depth cannot be walked at another.
RwInt32 treeDepth = 6;
RwUInt32 bitSpread[256];

// Spreads the bits of a channel value four apart and in reverse, the top bit lowest. At depth 6,
// value 32 (bit 5) becomes bit 0 and value 1 becomes bit 20. A walk from the root can then take
// the low four bits of the key first and still meet the most significant colour bits first.
void FillBitSpread()
{
    const RwInt32 d = treeDepth;
    for (RwInt32 v = 0; v < (1 << d); ++v) {
        RwUInt32 spread = 0;
        for (RwInt32 j = 0; j < d; ++j) {
            if (v & (1 << j)) {
                spread |= 1u << (4 * (d - 1 - j));
            }
        }
        bitSpread[v] = spread;
    }
}

// Interleaves the four channels into one child index of four bits per level: red is bit 3, green
// 2, blue 1, alpha 0. At depth 6 a red of 128 gives 128 >> 2 = 32, spread to 1, so it contributes
// 8 to the root's child index. ChildCell decodes the same bit order. At depth 8 the key fills
// exactly 32 bits.
RwUInt32 ColourKey(const RwRGBA &c)
{
    const RwInt32 shift = 8 - treeDepth;
    return bitSpread[c.red >> shift] << 3 | bitSpread[c.green >> shift] << 2 | bitSpread[c.blue >> shift] << 1 |
           bitSpread[c.alpha >> shift];
}

// Scales a channel from 0..255 to 0..1 and then by its weight, so plain squared distances between
// coordinates are already weighted.
RwReal Coordinate(RwInt32 channel, RwInt32 value)
{
    return static_cast<RwReal>(value) * (1.0f / 255.0f) * channelWeight[channel];
}

typedef RwPaletteQuantizerMoments Moments;

// Squared distance between the two means. It divides by both weights, so callers check first that
// both are positive.
RwReal DistanceSquared(const Moments &a, const Moments &b)
{
    const RwReal dr = a.sumRed / a.weight - b.sumRed / b.weight;
    const RwReal dg = a.sumGreen / a.weight - b.sumGreen / b.weight;
    const RwReal db = a.sumBlue / a.weight - b.sumBlue / b.weight;
    const RwReal da = a.sumAlpha / a.weight - b.sumAlpha / b.weight;
    return dr * dr + dg * dg + db * db + da * da;
}

// Adds part to into. The joint scatter is the sum of both scatters plus the squared distance of
// the means over (1/wa + 1/wb): two single samples at distance 1 give 1 / (1 + 1) = 0.5. The index
// of into is left alone.
void Merge(Moments &into, const Moments &part)
{
    RwReal scatter = into.scatter + part.scatter;
    if (into.weight > 0.0f && part.weight > 0.0f) {
        // Needs the means from before the merge, so it must run ahead of the additions to the sums
        // and weight below.
        scatter += DistanceSquared(into, part) / (1.0f / into.weight + 1.0f / part.weight);
    }
    into.weight += part.weight;
    into.sumRed += part.sumRed;
    into.sumGreen += part.sumGreen;
    into.sumBlue += part.sumBlue;
    into.sumAlpha += part.sumAlpha;
    into.scatter = scatter;
}

// The inverse of Merge: given a whole and one part, recovers the moments of the other part without
// another walk of the tree. The index of the result is 0.
Moments Subtract(const Moments &whole, const Moments &part)
{
    Moments rest = {};
    rest.weight = whole.weight - part.weight;
    rest.sumRed = whole.sumRed - part.sumRed;
    rest.sumGreen = whole.sumGreen - part.sumGreen;
    rest.sumBlue = whole.sumBlue - part.sumBlue;
    rest.sumAlpha = whole.sumAlpha - part.sumAlpha;
    rest.scatter = whole.scatter - part.scatter;
    if (rest.weight > 0.0f && part.weight > 0.0f) {
        // The between-means term uses the mean of the remainder, so the sums and weight of rest
        // have to be filled in before this.
        rest.scatter -= DistanceSquared(part, rest) / (1.0f / part.weight + 1.0f / rest.weight);
    }
    return rest;
}

RwUInt8 ChannelOf(RwReal sum, RwReal weight, RwInt32 channel)
{
    // Undoes the channel weight and scales by slightly more than 255, so that truncation does not
    // lose a level to rounding: a mean of 128/255 gives about 128.5 and becomes 128.
    const RwReal value = (sum / weight) * channelUnweight[channel] * 255.99f;
    // Written as a negated test so that a NaN also ends up as 0 rather than reaching the integer
    // conversion.
    if (!(value >= 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<RwUInt8>(static_cast<RwInt32>(value));
}

RwRGBA ColourOf(const Moments &m)
{
    // An empty set has no mean; returning zeros here avoids the division by zero in ChannelOf.
    if (!(m.weight > 0.0f)) {
        return {0, 0, 0, 0};
    }
    return {ChannelOf(m.sumRed, m.weight, 0), ChannelOf(m.sumGreen, m.weight, 1), ChannelOf(m.sumBlue, m.weight, 2),
            ChannelOf(m.sumAlpha, m.weight, 3)};
}

RwPaletteQuantizerNode *NewNode(RwPaletteQuantizer *q)
{
    auto *const node = static_cast<RwPaletteQuantizerNode *>(RwEngineFreeListAlloc(q->nodeFreeList, nodeHint));
    if (node) {
        // The tree code relies on null children and zero sums in a new node, so the record is
        // cleared before it is linked in.
        std::memset(node, 0, sizeof(*node));
    }
    return node;
}

// Frees depth first, because the child pointers are stored in the node being given back. The node
// must not be null.
void FreeNodes(RwPaletteQuantizer *q, RwPaletteQuantizerNode *node)
{
    for (RwPaletteQuantizerNode *child : node->child) {
        if (child) {
            FreeNodes(q, child);
        }
    }
    RwEngineFreeListFree(q->nodeFreeList, node);
}

// Walks from the root to the leaf of the colour, creating missing nodes on the way, and adds the
// weighted sample there. Interior nodes get no sums here; Finish builds them later.
void AddColour(RwPaletteQuantizer *q, const RwRGBA &c, RwReal weight)
{
    RwUInt32 key = ColourKey(c);
    RwPaletteQuantizerNode *node = q->root;
    for (RwInt32 level = 0; level < treeDepth; ++level, key >>= 4) {
        // A reference to the parent's slot, so assigning the new node also links it into the tree.
        RwPaletteQuantizerNode *&child = node->child[key & 15];
        if (!child) {
            child = NewNode(q);
            if (!child) {
                return;  // out of memory: the sample is dropped
            }
        }
        node = child;
    }
    // Keeps the bits the key dropped. At depth 6 the mask is 3, so a channel value of 130 lies in
    // cell 32 (which starts at 128) with offset 2. At depth 8 the mask is 0 and every offset is
    // zero.
    const RwInt32 lowMask = (1 << (8 - treeDepth)) - 1;
    const RwReal r = Coordinate(0, c.red & lowMask);
    const RwReal g = Coordinate(1, c.green & lowMask);
    const RwReal b = Coordinate(2, c.blue & lowMask);
    const RwReal a = Coordinate(3, c.alpha & lowMask);
    Moments &m = node->moments;
    m.weight += weight;
    m.sumRed += weight * r;
    m.sumGreen += weight * g;
    m.sumBlue += weight * b;
    m.sumAlpha += weight * a;
    // Until Finish runs, scatter holds the raw weighted sum of squares about the cell's corner,
    // not yet the scatter about the mean.
    m.scatter += weight * (r * r + g * g + b * b + a * a);
}

// The leaf a colour reaches, or null when it was never added.
RwPaletteQuantizerNode *FindLeaf(const RwPaletteQuantizer *q, const RwRGBA &c)
{
    RwUInt32 key = ColourKey(c);
    RwPaletteQuantizerNode *node = q->root;
    // A missing child ends the walk with null. The key is built and consumed as in AddColour, so
    // both reach the same leaf.
    for (RwInt32 level = 0; node && level < treeDepth; ++level, key >>= 4) {
        node = node->child[key & 15];
    }
    return node;
}

// Grid position of a node: four coordinates; a node k levels above the leaves spans 2^k.
struct Cell {
    // Red, green, blue, alpha, counted in leaf cells from 0 to 2^depth - 1.
    RwInt32 pos[4];
};

// Position of a child of a node that is k levels above the leaves. The child spans 2^(k-1) cells,
// so at k = 6 child 8 (the red bit) starts 32 cells further along red.
Cell ChildCell(const Cell &parent, RwInt32 childIndex, RwInt32 k)
{
    Cell cell = parent;
    for (RwInt32 axis = 0; axis < 4; ++axis) {
        const RwInt32 bit = (childIndex >> (3 - axis)) & 1;
        cell.pos[axis] += bit << (k - 1);
    }
    return cell;
}

// Turns accumulated leaf samples into true moments and builds each interior node from its
// children. It shifts the leaf sums in place, so it must run once per tree; a second pass would
// add the cell position again.
void Finish(RwPaletteQuantizerNode *node, const Cell &cell, RwInt32 k)
{
    Moments &m = node->moments;
    if (k == 0) {
        if (m.weight > 0.0f) {
            const RwReal mean =
                m.sumRed * m.sumRed + m.sumGreen * m.sumGreen + m.sumBlue * m.sumBlue + m.sumAlpha * m.sumAlpha;
            // Sum of squares minus squared sum over weight gives the scatter about the mean. It is
            // taken while the sums are still small offsets, which keeps precision; moving the
            // samples to their cell does not change it.
            m.scatter -= mean / m.weight;
            // Rounding can leave a tiny negative value, for instance when the samples of a leaf
            // are identical.
            if (m.scatter < 0.0f) {
                m.scatter = 0.0f;
            }
        } else {
            m.scatter = 0.0f;
        }
        const RwInt32 shift = 8 - treeDepth;
        // Adds the cell's origin once per unit of weight. At depth 6, cell 32 on red moves the sum
        // by weight times the coordinate of 32 << 2 = 128.
        m.sumRed += m.weight * Coordinate(0, cell.pos[0] << shift);
        m.sumGreen += m.weight * Coordinate(1, cell.pos[1] << shift);
        m.sumBlue += m.weight * Coordinate(2, cell.pos[2] << shift);
        m.sumAlpha += m.weight * Coordinate(3, cell.pos[3] << shift);
        return;
    }
    const RwInt32 index = m.index;
    m = Moments{};
    m.index = index;
    for (RwInt32 i = 0; i < 16; ++i) {
        if (RwPaletteQuantizerNode *const child = node->child[i]) {
            // The child has to be finished first, since Merge expects its scatter and sums in
            // final form.
            Finish(child, ChildCell(cell, i, k), k - 1);
            Merge(m, child->moments);
        }
    }
}

// Counts nodes at full depth, which is the number of distinct cells that received samples. A tree
// without samples gives 0.
RwInt32 CountLeaves(const RwPaletteQuantizerNode *node, RwInt32 k)
{
    if (k == 0) {
        return 1;
    }
    RwInt32 count = 0;
    for (const RwPaletteQuantizerNode *child : node->child) {
        if (child) {
            count += CountLeaves(child, k - 1);
        }
    }
    return count;
}

// Gives each leaf its own palette entry in tree order and stores the number for the match step.
// The palette needs room for as many entries as CountLeaves reports.
void NumberLeaves(RwPaletteQuantizerNode *node, RwInt32 k, RwRGBA *palette, RwInt32 *next)
{
    if (k == 0) {
        node->moments.index = *next;
        palette[(*next)++] = ColourOf(node->moments);
        return;
    }
    for (RwPaletteQuantizerNode *child : node->child) {
        if (child) {
            NumberLeaves(child, k - 1, palette, next);
        }
    }
}

enum class Overlap { outside, inside, partial };

// Compares a node's cell with a half-open box. Bounds are whole cells, so a leaf, which spans one
// cell, is either outside or inside, and partial descents stop there at the latest.
Overlap Compare(const Cell &cell, RwInt32 k, const RwInt32 *box)
{
    const RwInt32 span = 1 << k;
    bool inside = true;
    for (RwInt32 axis = 0; axis < 4; ++axis) {
        const RwInt32 lo = cell.pos[axis];
        const RwInt32 hi = lo + span;
        if (hi <= box[axis] || lo >= box[axis + 4]) {
            return Overlap::outside;
        }
        if (lo < box[axis] || hi > box[axis + 4]) {
            inside = false;
        }
    }
    return inside ? Overlap::inside : Overlap::partial;
}

// Adds up the box's moments from the largest nodes that fit inside it and descends just where a
// node straddles the border. It depends on Finish having filled the interior nodes.
void SumBox(const RwPaletteQuantizerNode *node, const Cell &cell, RwInt32 k, const RwInt32 *box, Moments &sum)
{
    switch (Compare(cell, k, box)) {
    case Overlap::outside:
        return;
    case Overlap::inside:
        Merge(sum, node->moments);
        return;
    case Overlap::partial:
        for (RwInt32 i = 0; i < 16; ++i) {
            if (const RwPaletteQuantizerNode *const child = node->child[i]) {
                SumBox(child, ChildCell(cell, i, k), k - 1, box, sum);
            }
        }
        return;
    }
}

// Writes the box number into each leaf of the box. Unlike SumBox it goes on down inside a fully
// covered node, because FindLeaf reads the index from leaves.
void LabelBox(RwPaletteQuantizerNode *node, const Cell &cell, RwInt32 k, const RwInt32 *box, RwInt32 index)
{
    if (Compare(cell, k, box) == Overlap::outside) {
        return;
    }
    if (k == 0) {
        node->moments.index = index;
        return;
    }
    for (RwInt32 i = 0; i < 16; ++i) {
        if (RwPaletteQuantizerNode *const child = node->child[i]) {
            LabelBox(child, ChildCell(cell, i, k), k - 1, box, index);
        }
    }
}

Moments BoxMoments(const RwPaletteQuantizer *q, const RwInt32 *box)
{
    Moments sum = {};
    SumBox(q->root, Cell{{0, 0, 0, 0}}, treeDepth, box, sum);
    return sum;
}

// Best cut along one axis by bisection; returns the best total scatter, the cut in *cut.
RwReal SearchCut(const RwPaletteQuantizer *q, const RwInt32 *box, const Moments &whole, RwInt32 axis, RwInt32 *cut)
{
    // Starting from the uncut scatter means a cut is recorded just when it improves on it;
    // otherwise *cut keeps the caller's value.
    RwReal best = whole.scatter;
    RwInt32 lo = box[axis];
    RwInt32 hi = box[axis + 4];
    RwInt32 lower[8];
    std::memcpy(lower, box, sizeof(lower));
    while (hi - lo > 1) {
        const RwInt32 mid = lo + (hi - lo) / 2;
        lower[axis + 4] = mid;
        const Moments low = BoxMoments(q, lower);
        const Moments high = Subtract(whole, low);
        // Nothing lies below mid, so a useful cut must be higher; the next branch is the mirror
        // case.
        if (!(low.weight > 0.0f)) {
            lo = mid;
        } else if (!(high.weight > 0.0f)) {
            hi = mid;
        } else {
            if (low.scatter + high.scatter < best) {
                best = low.scatter + high.scatter;
                *cut = mid;
            }
            // Moves towards the half with more scatter, looking for the balance point. A box 64
            // cells wide is settled in at most six probes, so not every position is tried.
            if (low.scatter >= high.scatter) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
    }
    return best;
}

}  // namespace

// Depth 8 is the most a 32-bit key and 8-bit channels can hold. Init refills bitSpread for the new
// depth, hence the rule against changing it before term.
void RwPaletteQuantizeSetDepth(RwInt32 depth) { treeDepth = depth < 1 ? 1 : (depth > 8 ? 8 : depth); }

RwInt32 RwPaletteQuantizeGetDepth() { return treeDepth; }

// On failure both root and nodeFreeList are null, so the other functions then do nothing with the
// record.
RwBool RwPaletteQuantizeInit(RwPaletteQuantizer *quantizer)
{
    FillBitSpread();
    quantizer->nodeFreeList = RwFreeListCreate(sizeof(RwPaletteQuantizerNode), nodesPerBlock, 8, nodeHint);
    if (!quantizer->nodeFreeList) {
        quantizer->root = nullptr;
        return 0;
    }
    quantizer->root = NewNode(quantizer);
    if (!quantizer->root) {
        RwFreeListDestroy(quantizer->nodeFreeList);
        quantizer->nodeFreeList = nullptr;
        return 0;
    }
    return 1;
}

void RwPaletteQuantizeTerm(RwPaletteQuantizer *quantizer)
{
    if (quantizer->root) {
        // Nodes go back to the freelist before it is destroyed. The pointers are nulled so that a
        // second call has no effect.
        FreeNodes(quantizer, quantizer->root);
        quantizer->root = nullptr;
    }
    if (quantizer->nodeFreeList) {
        RwFreeListDestroy(quantizer->nodeFreeList);
        quantizer->nodeFreeList = nullptr;
    }
}

// Adds each pixel with the given weight. The image is returned even when it was skipped for
// lacking pixels or a palette or for an unsupported depth, so the result does not report success.
RwImage *RwPaletteQuantizeAddImage(RwPaletteQuantizer *quantizer, RwImage *image, RwReal weight)
{
    if (!quantizer->root || !image->cpPixels) {
        return image;
    }
    const bool palettised = image->depth == 4 || image->depth == 8;
    if ((palettised && !image->palette) || (!palettised && image->depth != 32)) {
        return image;
    }
    // Palettised pixels take a whole byte each; at depth 4 the mask 15 drops the upper half.
    const RwInt32 indexMask = palettised ? (1 << image->depth) - 1 : 0;
    for (RwInt32 y = 0; y < image->height; ++y) {
        const RwUInt8 *const row = image->cpPixels + RwInt64(y) * image->stride;
        for (RwInt32 x = 0; x < image->width; ++x) {
            const RwRGBA &c =
                palettised ? image->palette[row[x] & indexMask] : reinterpret_cast<const RwRGBA *>(row)[x];
            AddColour(quantizer, c, weight);
        }
    }
    return image;
}

// Finishes the tree, then either gives each leaf an entry or cuts the colour space into boxes
// until maxcols is reached or no cut helps. Returns the number of leaves in the first case and
// maxcols in the second, even if fewer boxes were made.
RwInt32 RwPaletteQuantizeResolvePalette(RwRGBA *palette, RwInt32 maxcols, RwPaletteQuantizer *quantizer)
{
    if (maxcols > rwPALETTEQUANTIZERMAXCOLOURS) {
        maxcols = rwPALETTEQUANTIZERMAXCOLOURS;
    }
    if (maxcols < 1 || !quantizer->root) {
        return 0;
    }
    const RwInt32 d = treeDepth;
    Finish(quantizer->root, Cell{{0, 0, 0, 0}}, d);
    std::memset(palette, 0, sizeof(RwRGBA) * maxcols);

    const RwInt32 leaves = CountLeaves(quantizer->root, d);
    if (maxcols >= leaves) {
        RwInt32 next = 0;
        NumberLeaves(quantizer->root, d, palette, &next);
        return leaves;
    }

    RwInt32 numBoxes = 1;
    for (RwInt32 axis = 0; axis < 4; ++axis) {
        quantizer->box[0][axis] = 0;
        quantizer->box[0][axis + 4] = 1 << d;
    }
    quantizer->boxMoments[0] = BoxMoments(quantizer, quantizer->box[0]);
    quantizer->boxVariance[0] = quantizer->boxMoments[0].scatter;

    while (numBoxes < maxcols) {
        // The box with the most scatter is cut next. When none is above zero, further cuts gain
        // nothing and the loop ends.
        RwInt32 chosen = -1;
        RwReal largest = 0.0f;
        for (RwInt32 i = 0; i < numBoxes; ++i) {
            if (quantizer->boxVariance[i] > largest) {
                largest = quantizer->boxVariance[i];
                chosen = i;
            }
        }
        if (chosen < 0) {
            break;
        }
        RwInt32 *const box = quantizer->box[chosen];
        const Moments whole = quantizer->boxMoments[chosen];
        RwReal bestTotal = 0.0f;
        RwInt32 bestAxis = -1;
        RwInt32 bestCut = 0;
        for (RwInt32 axis = 0; axis < 4; ++axis) {
            RwInt32 cut = -1;
            const RwReal total = SearchCut(quantizer, box, whole, axis, &cut);
            if (bestAxis < 0 || total < bestTotal) {
                bestTotal = total;
                bestAxis = axis;
                bestCut = cut;
            }
        }
        // No axis improves this box, so zeroing its variance retires it from the selection.
        // numBoxes does not grow on this pass, yet the loop still ends because one more box is out
        // of the running.
        if (!(quantizer->boxVariance[chosen] > bestTotal) || bestCut < 0) {
            quantizer->boxVariance[chosen] = 0.0f;
            continue;
        }
        RwInt32 *const added = quantizer->box[numBoxes];
        std::memcpy(added, box, sizeof(quantizer->box[0]));
        // The new box takes the upper part and the old one keeps the lower: 0..64 cut at 20
        // becomes 20..64 and 0..20. The boxes thus stay disjoint and cover the grid.
        added[bestAxis] = bestCut;
        box[bestAxis + 4] = bestCut;
        // Both halves are summed afresh from the tree, so rounding from Subtract does not build up
        // over successive cuts.
        quantizer->boxMoments[chosen] = BoxMoments(quantizer, box);
        quantizer->boxVariance[chosen] = quantizer->boxMoments[chosen].scatter;
        quantizer->boxMoments[numBoxes] = BoxMoments(quantizer, added);
        quantizer->boxVariance[numBoxes] = quantizer->boxMoments[numBoxes].scatter;
        ++numBoxes;
    }

    // Entries past the last box made stay 0.
    for (RwInt32 i = 0; i < numBoxes; ++i) {
        LabelBox(quantizer->root, Cell{{0, 0, 0, 0}}, d, quantizer->box[i], i);
        palette[i] = ColourOf(quantizer->boxMoments[i]);
    }
    return maxcols;
}

// Looks up the leaf of each pixel and writes its stored index, so resolve must have run first. An
// unsupported image leaves the destination untouched.
void RwPaletteQuantizeMatchImage(RwUInt8 *dstpixels, RwInt32 dststride, RwInt32 dstdepth, RwBool dstPacked,
                                 RwPaletteQuantizer *quantizer, const RwImage *img)
{
    if (!img->cpPixels || !quantizer->root) {
        return;
    }
    const bool palettised = img->depth == 4 || img->depth == 8;
    if ((palettised && !img->palette) || (!palettised && img->depth != 32)) {
        return;
    }
    const RwInt32 indexMask = palettised ? (1 << img->depth) - 1 : 0;
    const bool packed = dstdepth == 4 && dstPacked;
    for (RwInt32 y = 0; y < img->height; ++y) {
        const RwUInt8 *const src = img->cpPixels + RwInt64(y) * img->stride;
        RwUInt8 *const dst = dstpixels + RwInt64(y) * dststride;
        for (RwInt32 x = 0; x < img->width; ++x) {
            const RwRGBA &c = palettised ? img->palette[src[x] & indexMask] : reinterpret_cast<const RwRGBA *>(src)[x];
            const RwPaletteQuantizerNode *const leaf = FindLeaf(quantizer, c);
            // A colour never added has no leaf; it takes entry 0 rather than a wild read.
            const RwUInt8 index = leaf ? static_cast<RwUInt8>(leaf->moments.index) : 0;
            if (packed) {
                // The other half of the byte is kept. Column 5 goes to the high half of byte 2,
                // column 4 to its low half.
                RwUInt8 &byte = dst[x >> 1];
                byte = (x & 1) ? static_cast<RwUInt8>((byte & 0x0F) | (index << 4))
                               : static_cast<RwUInt8>((byte & 0xF0) | (index & 0x0F));
            } else {
                dst[x] = index;
            }
        }
    }
}
