#include "level/level_generator.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

#include "level/le_settings.h"
#include "level/level_bounds.h"
#include "level/level_data_manager.h"
#include "level/object_container.h"
#include "level/object_type.h"
#include "level/reserved_cells.h"

namespace vh {
namespace {

// The same numbers from a seed everywhere: the standard engines are fixed by the language, its
// distributions are not, so the draws below are made from the engine's raw output.
class Draw {
  public:
    explicit Draw(uint64_t seed) : engine_(seed) {}
    // An integer in [0, n).
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
    // An integer in [lo, hi].
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    // A number in [0, 1).
    double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    float Between(float lo, float hi) { return lo + static_cast<float>(Unit()) * (hi - lo); }
    bool Chance(double p) { return Unit() < p; }

  private:
    std::mt19937_64 engine_;
};

constexpr LevelCell kBase{0, 0};

bool Reserved(LevelCell c) {
    return ReservedCells::Contains(c);
}

bool IsWall(const ObjectDataPtr* d) {
    if (d == nullptr || !*d)
        return false;
    auto c = static_cast<ObjectType>((*d)->categoryID);
    return c == ObjectType::Metal || c == ObjectType::Water;
}

// The cheapest way from every cell of the playfield to the base, counting one for each wall
// crossed (a 0-1 breadth-first search from the base); walls[i] is how many walls cell i's way
// crosses after leaving cell i, and next[i] the cell its way goes to next (-1 at the base).
struct WallCrossings {
    LevelBounds bounds;
    std::vector<int> walls;
    std::vector<int> next;
    int Index(LevelCell c) const {
        return static_cast<int>((c.x - bounds.leftBound) + int64_t{c.z} * bounds.Width());
    }
    bool Inside(LevelCell c) const {
        return c.x >= bounds.leftBound && c.x <= bounds.rightBound && c.z >= 0 &&
               c.z <= bounds.upperBound;
    }
    LevelCell CellOf(int i) const {
        int w = static_cast<int>(bounds.Width());
        return {bounds.leftBound + i % w, i / w};
    }
};

WallCrossings CrossWalls(const CellMap& cells) {
    WallCrossings r;
    r.bounds = FindLevelBoundPoints(cells, LE_Settings::defaultLevelSize);
    if (!r.bounds.IsBuildable())
        return r;
    size_t n = static_cast<size_t>(r.bounds.Width() * r.bounds.Height());
    r.walls.assign(n, std::numeric_limits<int>::max());
    r.next.assign(n, -1);
    std::deque<int> queue;
    r.walls[r.Index(kBase)] = 0;
    queue.push_back(r.Index(kBase));
    while (!queue.empty()) {
        int i = queue.front();
        queue.pop_front();
        LevelCell c = r.CellOf(i);
        // A wall counts for the cell that holds it, whichever way the search enters it.
        int own = IsWall(cells.Find(c)) ? 1 : 0;
        for (LevelCell d : {LevelCell(-1, 0), LevelCell(0, 1), LevelCell(1, 0), LevelCell(0, -1)}) {
            LevelCell m(c.x + d.x, c.z + d.z);
            if (!r.Inside(m))
                continue;
            int j = r.Index(m);
            int cost = r.walls[i] + own;
            if (cost >= r.walls[j])
                continue;
            r.walls[j] = cost;
            r.next[j] = i;
            if (own == 0)
                queue.push_front(j);
            else
                queue.push_back(j);
        }
    }
    return r;
}

const ObjectContainer::Look* SpawnPointLook(const ObjectContainer& catalogue) {
    for (const auto& look : catalogue.looks)
        if (look.tag == "Spawner" &&
            look.parameters.size() >= ObjectContainer::kSpawnPointParameterCount)
            return &look;
    return nullptr;
}

// A value for one parameter: half the time an end of its range, else anywhere inside it.
float ParameterValue(Draw& draw, const LE_ObjectParam& p) {
    if (p.type == LE_ObjectParam::Type::Bool)
        return draw.Chance(0.5) ? 1.0f : 0.0f;
    float v = draw.Chance(0.25)      ? p.minValue
              : draw.Chance(1.0 / 3) ? p.maxValue
                                     : draw.Between(p.minValue, p.maxValue);
    return p.type == LE_ObjectParam::Type::Int ? std::round(v) : v;
}

// A value no editor writes: not finite, far out of range, just outside the range, or tiny.
float HostileValue(Draw& draw, const LE_ObjectParam& p) {
    switch (draw.Below(9)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return std::numeric_limits<float>::max();
        case 4:
            return -std::numeric_limits<float>::max();
        case 5:
            return p.minValue - 1.0f;
        case 6:
            return p.maxValue + 1.0f;
        case 7:
            return std::numeric_limits<float>::denorm_min();
        default:
            return -p.maxValue;
    }
}

// The stored list of a spawn point in a hostile level: every value of the seven may be bad, and
// the list may be cut short, run long or not be a list at all.
std::optional<FloatList> HostileList(Draw& draw, const std::vector<LE_ObjectParam>& params) {
    if (draw.Chance(0.1))
        return std::nullopt;
    std::vector<float> values;
    size_t count = draw.Chance(0.2)   ? static_cast<size_t>(draw.Below(7))
                   : draw.Chance(0.2) ? params.size() + static_cast<size_t>(draw.Between(1, 9))
                                      : params.size();
    for (size_t i = 0; i < count; ++i) {
        const LE_ObjectParam& p = params[std::min(i, params.size() - 1)];
        float v = draw.Chance(0.6) ? HostileValue(draw, p) : ParameterValue(draw, p);
        // A tank count that rounds to 0 is a spawn point that sends no tank, which the game
        // takes as it stands; such levels are made on purpose only (noTanks).
        while (i == 0 && std::isfinite(v) && std::fabs(v) <= 0.5f)
            v = HostileValue(draw, p);
        values.push_back(v);
    }
    FloatList list = FloatList::Of(values);
    // Now and then a list whose capacity is larger than its size, as the platform's lists are.
    if (draw.Chance(0.3))
        list.items.resize(list.items.size() + static_cast<size_t>(draw.Between(1, 4)), 0.0f);
    return list;
}

int GroupSize(const ObjectContainer& catalogue, ObjectType type) {
    auto c = static_cast<size_t>(type);
    return c < catalogue.objectGroups.size()
               ? static_cast<int>(catalogue.objectGroups[c].objects.size())
               : 0;
}

ObjectDataPtr Block(Draw& draw, const ObjectContainer& catalogue, ObjectType type) {
    int item = draw.Below(std::max(1, GroupSize(catalogue, type)));
    int variation = 0;
    if (type == ObjectType::Brick && !catalogue.brickVariations.empty()) {
        // Mostly whole bricks, the other shapes now and then.
        variation =
            draw.Chance(0.6) ? 0 : draw.Below(static_cast<int>(catalogue.brickVariations.size()));
    }
    return std::make_shared<ObjectData>(static_cast<int32_t>(type), item, variation);
}

ObjectType RandomBlockType(Draw& draw, bool walled) {
    // Weights: brick 35, metal 15, water 12, forest 20, ice 18; a walled level has metal and
    // water in half of its blocks.
    if (walled && draw.Chance(0.5))
        return draw.Chance(0.6) ? ObjectType::Metal : ObjectType::Water;
    int r = draw.Below(100);
    if (r < 35)
        return ObjectType::Brick;
    if (r < 50)
        return ObjectType::Metal;
    if (r < 62)
        return ObjectType::Water;
    if (r < 82)
        return ObjectType::Forest;
    return ObjectType::Ice;
}

}  // namespace

std::vector<LevelCell> LevelGenerator::CutOffSpawnPoints(const CellMap& cells) {
    WallCrossings w = CrossWalls(cells);
    std::vector<LevelCell> cut;
    cells.ForEach([&](const LevelCell& c, const ObjectDataPtr& d) {
        if (!d || d->categoryID != static_cast<int32_t>(ObjectType::Enemy))
            return;
        if (w.walls.empty() || !w.Inside(c) || w.walls[w.Index(c)] != 0)
            cut.push_back(c);
    });
    return cut;
}

GeneratedLevel LevelGenerator::Generate(uint64_t seed, const LevelGeneratorOptions& options) {
    const ObjectContainer& catalogue = ObjectContainer::Default();
    Draw draw(seed);
    GeneratedLevel level;
    CellMap& cells = level.contents.cells;

    // The playfield: the default 13 x 14 field most of the time, a larger one now and then.
    int half = draw.Chance(0.6) ? LE_Settings::defaultLevelSize / 2 : draw.Between(7, 11);
    int top = draw.Chance(0.6) ? LE_Settings::defaultLevelSize : draw.Between(14, 24);
    auto inField = [&](LevelCell c) {
        return c.x >= -half && c.x <= half && c.z >= 0 && c.z <= top;
    };
    auto put = [&](LevelCell c, ObjectDataPtr d) {
        if (inField(c) && !Reserved(c))
            cells.Set(c, std::move(d));
    };

    // One level in five is a maze of metal and water.
    bool walled = draw.Chance(0.2);
    // Walls: straight runs of one kind of block, mostly brick or metal.
    int runs = draw.Between(0, 10);
    for (int i = 0; i < runs; ++i) {
        ObjectType type = draw.Chance(0.5)   ? ObjectType::Brick
                          : draw.Chance(0.5) ? ObjectType::Metal
                          : draw.Chance(0.6) ? ObjectType::Water
                                             : RandomBlockType(draw, walled);
        LevelCell at(draw.Between(-half, half), draw.Between(0, top));
        bool across = draw.Chance(0.5);
        int length = draw.Between(2, 9);
        for (int k = 0; k < length; ++k) {
            LevelCell c = across ? LevelCell(at.x + k, at.z) : LevelCell(at.x, at.z + k);
            put(c, Block(draw, catalogue, type));
        }
    }
    // Scattered blocks.
    double density = walled ? draw.Between(0.25f, 0.5f) : draw.Between(0.03f, 0.35f);
    for (int z = 0; z <= top; ++z)
        for (int x = -half; x <= half; ++x)
            if (draw.Chance(density))
                put({x, z}, Block(draw, catalogue, RandomBlockType(draw, walled)));
    // Now and then a block in the field's far corner, so that a larger field keeps its size.
    if (half > LE_Settings::defaultLevelSize / 2 || top > LE_Settings::defaultLevelSize)
        put({draw.Chance(0.5) ? -half : half, top}, Block(draw, catalogue, ObjectType::Forest));

    // Spawn points, most of them in the upper half of the field.
    const ObjectContainer::Look* look = SpawnPointLook(catalogue);
    int spawns = options.noSpawnPoints ? 0 : draw.Between(1, 4);
    for (int tries = 0; static_cast<int>(level.spawnPoints.size()) < spawns && tries < 1000;
         ++tries) {
        int lowest = draw.Chance(0.75) ? top / 2 : 0;
        LevelCell c(draw.Between(-half, half), draw.Between(lowest, top));
        if (Reserved(c) || std::find(level.spawnPoints.begin(), level.spawnPoints.end(), c) !=
                               level.spawnPoints.end())
            continue;
        cells.Set(c, std::make_shared<ObjectData>(
                         static_cast<int32_t>(ObjectType::Enemy),
                         draw.Below(std::max(1, GroupSize(catalogue, ObjectType::Enemy))), 0));
        level.spawnPoints.push_back(c);
    }

    // Every spawn point must reach the base: where one cannot, the walls on its cheapest way
    // through become brick, forest or ice (never empty ground, so the playfield keeps its size).
    for (std::vector<LevelCell> cut = CutOffSpawnPoints(cells); !cut.empty();
         cut = CutOffSpawnPoints(cells)) {
        WallCrossings w = CrossWalls(cells);
        if (w.walls.empty() || !w.Inside(cut.front()))
            break;
        for (int i = w.Index(cut.front()); i >= 0; i = w.next[i]) {
            LevelCell on = w.CellOf(i);
            if (!IsWall(cells.Find(on)))
                continue;
            ObjectType open[] = {ObjectType::Brick, ObjectType::Brick, ObjectType::Forest,
                                 ObjectType::Ice};
            cells.Set(on, Block(draw, catalogue, open[draw.Below(4)]));
            ++level.carvedWalls;
        }
    }

    // Parameters.
    bool hostile =
        options.hostile == LevelGeneratorOptions::Hostile::Always ||
        (options.hostile == LevelGeneratorOptions::Hostile::Sometimes && draw.Chance(0.25));
    for (LevelCell c : level.spawnPoints) {
        if (look == nullptr)
            break;
        const std::vector<LE_ObjectParam>& params = look->parameters;
        std::optional<FloatList> list;
        // In a hostile level most spawn points store bad values, and always at least one.
        bool last = c == level.spawnPoints.back();
        if (hostile && (draw.Chance(0.8) || (last && !level.hostile))) {
            list = HostileList(draw, params);
            level.hostile = true;
        } else if (options.noTanks || draw.Chance(0.85)) {
            std::vector<float> values;
            size_t count =
                draw.Chance(0.1) ? static_cast<size_t>(draw.Between(1, 6)) : params.size();
            for (size_t i = 0; i < count; ++i)
                values.push_back(ParameterValue(draw, params[i]));
            list = FloatList::Of(values);
        } else {
            continue;  // an unedited spawn point: the template's values
        }
        if (options.noTanks) {
            if (!list || list->items.empty())
                list = FloatList::Of({0.0f});
            list->items[0] = 0.0f;
            list->size = std::max(list->size, 1);
        }
        level.contents.parameters.Set(c, std::move(list));
    }

    level.contents.additionalData.Set("Ground", AdditionalValue::Int32(draw.Below(4)));
    return level;
}

bool LevelGenerator::Write(const std::string& folder, uint64_t seed,
                           const LevelGeneratorOptions& options, GeneratedLevel* level,
                           std::string* error) {
    GeneratedLevel made = Generate(seed, options);
    std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!LevelFolder::Save(dir, made.contents.cells, made.contents.parameters,
                           made.contents.additionalData, error))
        return false;
    if (level)
        *level = std::move(made);
    return true;
}

}  // namespace vh
