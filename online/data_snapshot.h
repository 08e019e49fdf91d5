#pragma once
// DataSnapshot: a node read from the realtime database: its key, its value (null when the node
// does not exist), and for a query result its children in the query's order. The database's
// REST answers come unordered, so a query's children are sorted here by the query's ordering,
// as the SDKs do: null, false, true, numbers, texts, then objects; ties by key; keys that are
// 32-bit integers before other keys, numerically.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vh::online {

// A query on a node: ordered by a child's value or by the key, then optionally an equality, a
// start and an end bound (inclusive) and a limit to the last N entries.
struct DatabaseQuery {
    std::string path;
    std::string orderBy;  // a child name, or "$key"
    std::optional<nlohmann::json> equalTo, startAt, endAt;
    int limitToLast = 0;  // 0: no limit

    // The REST query text (orderBy="..."&startAt=... , %-encoded).
    std::string ToQueryString() const;
};

class DataSnapshot {
  public:
    DataSnapshot() = default;
    DataSnapshot(std::string key, nlohmann::json value)
        : key_(std::move(key)), value_(std::move(value)) {}
    // A query result: the children sorted by the query's ordering and cut to its limit.
    static DataSnapshot FromQuery(const DatabaseQuery& query, nlohmann::json value);

    bool exists() const { return !value_.is_null(); }
    const std::string& key() const { return key_; }
    const nlohmann::json& value() const { return value_; }
    std::string GetRawJsonValue() const { return value_.dump(); }
    // Children in order (object members; list entries keyed "0", "1", ...).
    std::vector<DataSnapshot> children() const;
    DataSnapshot Child(const std::string& name) const;
    size_t childrenCount() const;
    // The value as a 64-bit integer, when it is a whole number.
    std::optional<int64_t> AsLong() const;

  private:
    std::string key_;
    nlohmann::json value_;
    // Set for query results: the key order.
    std::optional<std::vector<std::string>> order_;
};

// The ordering of two values as the database sorts them (-1, 0, 1).
int CompareDatabaseValues(const nlohmann::json& a, const nlohmann::json& b);
int CompareDatabaseKeys(const std::string& a, const std::string& b);

}  // namespace vh::online
