#include "backend/db/db_query.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "backend/db/value_order.h"

namespace vh::backend {

using nlohmann::json;

namespace {

bool ParseLimit(const std::string& text, std::optional<size_t>* out) {
    size_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value == 0) return false;
    *out = value;
    return true;
}

bool ParseBound(const HttpRequest& request, const char* name, std::optional<json>* out,
                std::string* error) {
    if (!request.HasQuery(name)) return true;
    json value = json::parse(request.Query(name), nullptr, false);
    if (value.is_discarded() || value.is_object() || value.is_array()) {
        *error = "Constraint index field must be a JSON primitive";
        return false;
    }
    *out = std::move(value);
    return true;
}

}  // namespace

bool ParseDbQuery(const HttpRequest& request, DbQuery* query, bool* present, std::string* error) {
    static const char* kParams[] = {"startAt", "endAt", "equalTo", "limitToFirst", "limitToLast"};
    bool anyOther = false;
    for (const char* p : kParams) anyOther = anyOther || request.HasQuery(p);
    *present = request.HasQuery("orderBy");
    if (!*present) {
        if (anyOther) {
            *error = "orderBy must be defined when other query parameters are defined";
            return false;
        }
        return true;
    }
    json orderBy = json::parse(request.Query("orderBy"), nullptr, false);
    if (orderBy.is_discarded() || !orderBy.is_string()) {
        *error = "orderBy must be a valid JSON encoded path";
        return false;
    }
    std::string order = orderBy.get<std::string>();
    if (order == "$key") {
        query->order = DbQuery::Order::Key;
    } else if (order == "$value") {
        query->order = DbQuery::Order::Value;
    } else if (order == "$priority") {
        *error = "orderBy \"$priority\" is not supported";
        return false;
    } else {
        query->order = DbQuery::Order::Child;
        query->childText = order;
        if (!ParseDbPath(order, &query->child) || query->child.empty()) {
            *error = "orderBy must be a valid JSON encoded path";
            return false;
        }
    }
    if (!ParseBound(request, "startAt", &query->startAt, error) ||
        !ParseBound(request, "endAt", &query->endAt, error) ||
        !ParseBound(request, "equalTo", &query->equalTo, error)) {
        return false;
    }
    if (query->equalTo && (query->startAt || query->endAt)) {
        *error = "equalTo cannot be combined with startAt or endAt";
        return false;
    }
    if (query->order == DbQuery::Order::Key) {
        for (const auto* bound : {&query->startAt, &query->endAt, &query->equalTo}) {
            if (*bound && !(*bound)->is_string()) {
                *error = "When using orderBy:\"$key\", the values of startAt, endAt, and equalTo must be strings";
                return false;
            }
        }
    }
    if (request.HasQuery("limitToFirst") && request.HasQuery("limitToLast")) {
        *error = "limitToFirst and limitToLast cannot both be set";
        return false;
    }
    if (request.HasQuery("limitToFirst") && !ParseLimit(request.Query("limitToFirst"), &query->limitToFirst)) {
        *error = "limitToFirst must be a positive integer";
        return false;
    }
    if (request.HasQuery("limitToLast") && !ParseLimit(request.Query("limitToLast"), &query->limitToLast)) {
        *error = "limitToLast must be a positive integer";
        return false;
    }
    return true;
}

std::string IndexNameOf(const DbQuery& query) {
    switch (query.order) {
        case DbQuery::Order::Key:
            return {};
        case DbQuery::Order::Value:
            return ".value";
        case DbQuery::Order::Child:
            return query.childText;
    }
    return {};
}

namespace {

// The query answered from the index: the bounds are found by binary search, as the index is in
// the order the bounds compare by, and a limit takes its children from the near end of what lies
// between them.
json RunIndexedQuery(const DbQuery& query, const OrderedIndex& index) {
    OrderedIndex::Pos begin = index.begin(), end = index.end();
    if (query.equalTo) {
        begin = index.LowerBound(*query.equalTo);
        end = index.UpperBound(*query.equalTo);
    }
    if (query.startAt) begin = index.LowerBound(*query.startAt);
    if (query.endAt) end = index.UpperBound(*query.endAt);
    json result = json::object();
    auto before = [](const OrderedIndex::Pos& a, const OrderedIndex::Pos& b) {
        return a.chunk < b.chunk || (a.chunk == b.chunk && a.offset < b.offset);
    };
    if (!before(begin, end)) return result;
    auto add = [&](const OrderedIndex::Pos& pos) {
        const OrderedIndex::Member* member = index.At(pos).member;
        result[member->first] = member->second;
    };
    if (query.limitToLast) {
        OrderedIndex::Pos pos = end;
        for (size_t n = 0; n < *query.limitToLast && before(begin, pos); ++n) {
            index.Prev(&pos);
            add(pos);
        }
    } else {
        size_t limit = query.limitToFirst ? *query.limitToFirst : SIZE_MAX;
        OrderedIndex::Pos pos = begin;
        for (size_t n = 0; n < limit && before(pos, end); ++n, index.Next(&pos)) add(pos);
    }
    return result;
}

}  // namespace

json RunDbQuery(const json* node, const DbQuery& query, const OrderedIndex* index) {
    if (node == nullptr || !node->is_object()) return nullptr;
    if (index && query.order != DbQuery::Order::Key) return RunIndexedQuery(query, *index);
    struct Entry {
        const std::string* key;
        const json* value;  // the ordered value; nullptr = absent
        const json* child;
    };
    std::vector<Entry> entries;
    entries.reserve(node->size());
    for (auto it = node->begin(); it != node->end(); ++it) {
        const json* ordered = &it.value();
        if (query.order == DbQuery::Order::Child) {
            for (const auto& key : query.child) {
                if (ordered == nullptr || !ordered->is_object()) {
                    ordered = nullptr;
                    break;
                }
                auto found = ordered->find(key);
                ordered = found == ordered->end() ? nullptr : &*found;
            }
        }
        entries.push_back({&it.key(), ordered, &it.value()});
    }
    auto compare = [&](const Entry& e, const json& bound) {
        if (query.order == DbQuery::Order::Key) {
            return CompareKeys(*e.key, bound.get_ref<const std::string&>());
        }
        return CompareValues(e.value, &bound);
    };
    std::vector<Entry> kept;
    kept.reserve(entries.size());
    for (const auto& e : entries) {
        if (query.equalTo && compare(e, *query.equalTo) != 0) continue;
        if (query.startAt && compare(e, *query.startAt) < 0) continue;
        if (query.endAt && compare(e, *query.endAt) > 0) continue;
        kept.push_back(e);
    }
    auto less = [&](const Entry& a, const Entry& b) {
        if (query.order != DbQuery::Order::Key) {
            int c = CompareValues(a.value, b.value);
            if (c != 0) return c < 0;
        }
        return CompareKeys(*a.key, *b.key) < 0;
    };
    // The answer is an object, so only which children make the cut matters, not their order:
    // a selection is enough.
    size_t begin = 0, end = kept.size();
    if (query.limitToFirst && *query.limitToFirst < kept.size()) {
        end = *query.limitToFirst;
        std::nth_element(kept.begin(), kept.begin() + static_cast<long>(end), kept.end(), less);
    } else if (query.limitToLast && *query.limitToLast < kept.size()) {
        begin = kept.size() - *query.limitToLast;
        std::nth_element(kept.begin(), kept.begin() + static_cast<long>(begin), kept.end(), less);
    }
    json result = json::object();
    for (size_t i = begin; i < end; ++i) result[*kept[i].key] = *kept[i].child;
    return result;
}

}  // namespace vh::backend
