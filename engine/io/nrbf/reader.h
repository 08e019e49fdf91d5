#pragma once
// nrbf::Read: parses one MS-NRBF stream (header, object records, message end) into a Graph.
//
// The input is outside data: every count, length and id is checked against the bytes that are
// really there and against hard Limits before anything is allocated, so a hostile or broken
// stream ends in an error with a reason and the byte offset, never a crash, a hang or memory
// beyond the limits. References are resolved after the whole stream is read; a reference to an
// id that no record defines is an error, cycles are allowed (the graph is flat).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/io/nrbf/graph.h"

namespace vh::nrbf {

struct Limits {
    size_t maxBytes = 32u << 20;         // whole stream
    uint32_t maxRecords = 1u << 20;      // records of any kind
    uint32_t maxValues = 1u << 22;       // member and element slots in all
    int32_t maxArrayLength = 1 << 22;    // elements of one array (all dimensions)
    uint32_t maxStringBytes = 1u << 20;  // one length-prefixed string
    uint32_t maxMembers = 4096;          // members of one class
    int maxDepth = 64;                   // records nested inside records
};

struct ReadResult {
    bool ok = false;
    std::string error;  // when !ok: what was wrong, with the byte offset
    Graph graph;
};

ReadResult Read(std::span<const uint8_t> bytes, const Limits& limits = {});

}  // namespace vh::nrbf
