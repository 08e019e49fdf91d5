#pragma once
// nrbf::Write: turns a Graph back into one MS-NRBF stream, laid out the way the platform's own
// binary serializer lays it out, so that streams we write are read by it and match its output
// for the same objects:
//   - the root first, then every object that is referenced (not inlined) in the order first met;
//   - nodes marked `inlined` (value types, strings) are written where they are first met and
//     referenced afterwards;
//   - object ids and library ids come from one counter starting at 1, value types get negated
//     ids; a library record comes just before the first record that needs it;
//   - a class's metadata is written once, later objects of the class use ClassWithId;
//   - runs of nulls in arrays become one null record (ObjectNull, ObjectNullMultiple256 or
//     ObjectNullMultiple).
// The ids stored in the graph are ignored.

#include <cstdint>
#include <vector>

#include "engine/io/nrbf/graph.h"

namespace vh::nrbf {

std::vector<uint8_t> Write(const Graph& graph);

}  // namespace vh::nrbf
