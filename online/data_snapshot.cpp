#include "online/data_snapshot.h"

#include <algorithm>
#include <charconv>

#include "engine/net/http_client.h"

namespace vh::online {

namespace {

int TypeRank(const nlohmann::json& v) {
    if (v.is_null())
        return 0;
    if (v.is_boolean())
        return v.get<bool>() ? 2 : 1;
    if (v.is_number())
        return 3;
    if (v.is_string())
        return 4;
    return 5;
}

std::optional<int64_t> IntKey(const std::string& k) {
    if (k.empty() || k.size() > 11)
        return std::nullopt;
    if (k != "0" && (k[0] == '0' || (k[0] == '-' && (k.size() == 1 || k[1] == '0'))))
        return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), v);
    if (ec != std::errc() || p != k.data() + k.size() || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return v;
}

// Object members, or list entries under "0", "1", ... (skipping the gaps a list shows as null).
std::vector<std::pair<std::string, nlohmann::json>> Members(const nlohmann::json& v) {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    if (v.is_object()) {
        for (const auto& [k, c] : v.items())
            out.emplace_back(k, c);
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            if (!v[i].is_null())
                out.emplace_back(std::to_string(i), v[i]);
    }
    return out;
}

}  // namespace

int CompareDatabaseKeys(const std::string& a, const std::string& b) {
    auto ia = IntKey(a), ib = IntKey(b);
    if (ia && ib)
        return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    if (ia)
        return -1;
    if (ib)
        return 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

int CompareDatabaseValues(const nlohmann::json& a, const nlohmann::json& b) {
    int ra = TypeRank(a), rb = TypeRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 3) {
        double x = a.get<double>(), y = b.get<double>();
        if (a.is_number_integer() && b.is_number_integer()) {
            int64_t p = a.get<int64_t>(), q = b.get<int64_t>();
            return p < q ? -1 : p > q ? 1 : 0;
        }
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (ra == 4) {
        const auto& x = a.get_ref<const std::string&>();
        const auto& y = b.get_ref<const std::string&>();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return 0;
}

std::string DatabaseQuery::ToQueryString() const {
    std::string q = "orderBy=" + net::UrlEncode(nlohmann::json(orderBy).dump());
    auto bound = [&](const char* name, const std::optional<nlohmann::json>& v) {
        if (v)
            q += std::string("&") + name + "=" + net::UrlEncode(v->dump());
    };
    bound("equalTo", equalTo);
    bound("startAt", startAt);
    bound("endAt", endAt);
    if (limitToLast > 0)
        q += "&limitToLast=" + std::to_string(limitToLast);
    return q;
}

DataSnapshot DataSnapshot::FromQuery(const DatabaseQuery& query, nlohmann::json value) {
    auto members = Members(value);
    auto sortValue = [&](const std::pair<std::string, nlohmann::json>& m) -> nlohmann::json {
        if (query.orderBy == "$key")
            return nullptr;
        if (query.orderBy == "$value")
            return m.second;
        if (!m.second.is_object())
            return nullptr;
        auto it = m.second.find(query.orderBy);
        return it == m.second.end() ? nlohmann::json() : *it;
    };
    std::stable_sort(members.begin(), members.end(), [&](const auto& x, const auto& y) {
        int c = CompareDatabaseValues(sortValue(x), sortValue(y));
        if (c != 0)
            return c < 0;
        return CompareDatabaseKeys(x.first, y.first) < 0;
    });
    if (query.limitToLast > 0 && members.size() > static_cast<size_t>(query.limitToLast))
        members.erase(members.begin(), members.end() - query.limitToLast);
    DataSnapshot s;
    s.key_ = query.path.substr(query.path.find_last_of('/') + 1);
    std::vector<std::string> order;
    nlohmann::json obj = members.empty() ? nlohmann::json() : nlohmann::json::object();
    for (auto& [k, v] : members) {
        order.push_back(k);
        obj[k] = std::move(v);
    }
    s.value_ = std::move(obj);
    s.order_ = std::move(order);
    return s;
}

std::vector<DataSnapshot> DataSnapshot::children() const {
    std::vector<DataSnapshot> out;
    if (order_) {
        for (const auto& k : *order_)
            out.emplace_back(k, value_.at(k));
        return out;
    }
    for (auto& [k, v] : Members(value_))
        out.emplace_back(k, std::move(v));
    return out;
}

DataSnapshot DataSnapshot::Child(const std::string& name) const {
    if (value_.is_object()) {
        auto it = value_.find(name);
        if (it != value_.end())
            return DataSnapshot(name, *it);
    } else if (value_.is_array()) {
        auto i = IntKey(name);
        if (i && *i >= 0 && static_cast<size_t>(*i) < value_.size())
            return DataSnapshot(name, value_[*i]);
    }
    return DataSnapshot(name, nullptr);
}

size_t DataSnapshot::childrenCount() const {
    return Members(value_).size();
}

std::optional<int64_t> DataSnapshot::AsLong() const {
    if (value_.is_number_integer())
        return value_.get<int64_t>();
    if (value_.is_number_unsigned() && value_.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(value_.get<uint64_t>());
    if (value_.is_number_float()) {
        double d = value_.get<double>();
        // Range first: casting a double beyond int64 is undefined.
        if (d > -9.2e18 && d < 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d)))
            return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace vh::online
