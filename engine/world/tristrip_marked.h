// Strips from a marked polygon graph: the marked-graph strip builder
// (RpBuildMeshGenerateMarkedTriStrip, tristrip.h) turns each material's triangles into a graph of
// polygons joined wherever two of them share two vertices, whatever their winding, and lets a
// marking function choose the edges the strips run along. Two marking functions come with it:
// a greedy one and a tunnelling one that improves an existing marking by flipping alternating
// paths, judged by a strip cost function.
#pragma once

#include "engine/core/types.h"

struct RpTriStripEdge;

// A triangle of the run. Its edges lead to every polygon sharing two of its vertices.
struct RpTriStripPolygon {
    RwUInt16 vertIndex[3];
    RwUInt32 numEdges;
    RpTriStripEdge **edges;
    // Set by cost functions to the visit stamp they were given, on every polygon of the strip
    // they measured, so the caller counts each strip once.
    RwUInt32 visitStamp;
};

struct RpTriStripEdge {
    RpTriStripPolygon *polygon[2];
    RwUInt16 vertIndex[2];  // the shared vertices, in the first polygon's corner order
    RwBool strip;           // a strip runs from one polygon to the other across this edge
};

// Polygons and edges each lie in one array; every edge pointer of a polygon points into the
// edge array and every polygon pointer of an edge into the polygon array.
struct RpTriStripPolygonGraph {
    RwUInt32 numPolygons;
    RpTriStripPolygon *polygons;
    RwUInt32 numEdges;
    RpTriStripEdge *edges;
};

// Sets the strip flags of a graph. A sound marking gives no polygon more than two strip edges
// and closes no strip into a ring; the builder ignores the flags that would. Returns the graph,
// or null on failure (with the error posted), which makes the builder fail.
typedef RpTriStripPolygonGraph *(*RpTriStripMarkCallBack)(RpTriStripPolygonGraph *graph, void *data);

// The cost of the strip that ends at stripEnd (a polygon with fewer than two strip edges). It
// sets visitStamp to the given stamp on every polygon of that strip.
typedef RwUInt32 (*RpTriStripCostCallBack)(RpTriStripPolygon *stripEnd, RwUInt32 visitStamp, void *data);

// The marked-graph builder's data. Null data is {0, greedy marking, null}; a null marking
// function is the greedy marking.
struct RpTriStripData {
    RwBool ignoreWinding;  // 0: every triangle keeps its winding in the strip
    RpTriStripMarkCallBack markCB;
    void *markData;
};

// The tunnelling marking function's data. A null cost function is the default cost.
struct RpTriStripTunnelData {
    RwReal quality;        // searching goes on while activity >= 0.001 ^ quality
    RwUInt32 lengthLimit;  // 0: no search; else paths of up to max(1, lengthLimit - 1) edges
    RpTriStripCostCallBack costCB;
    void *costData;
};

// Marks strips greedily from scratch (the flags the graph had are cleared): the polygon with the
// fewest unstripped neighbours starts the longest strip it can, without swaps, in any of six
// directions. The data is not used.
RpTriStripPolygonGraph *RpTriStripPolygonGraphGreedy(RpTriStripPolygonGraph *graph, void *data);
// Improves the graph's marking by flipping alternating paths (data: RpTriStripTunnelData). A
// marking that gives a polygon three strip edges or closes a strip is refused.
RpTriStripPolygonGraph *RpTriStripPolygonGraphTunnel(RpTriStripPolygonGraph *graph, void *data);
// 40000 per strip, 10000 per swap and a little for the swaps' distance from the strip's ends.
RwUInt32 RpTriStripDefaultCost(RpTriStripPolygon *stripEnd, RwUInt32 visitStamp, void *data);
