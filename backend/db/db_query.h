#pragma once
// A REST query on a node's children: orderBy ("$key", "$value" or a child path, each JSON
// encoded), the bounds startAt, endAt, equalTo (JSON values, inclusive) and one limit. Children
// sort by the ordered value, ties by key; bounds compare in the same order.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/db/db_path.h"
#include "backend/db/tree_index.h"
#include "backend/http/http_message.h"

namespace vh::backend {

struct DbQuery {
    enum class Order { Key, Value, Child };
    Order order = Order::Key;
    std::string childText;  // the child path as written, for index checks and messages
    DbPath child;
    std::optional<nlohmann::json> startAt, endAt, equalTo;
    std::optional<size_t> limitToFirst, limitToLast;
};

// Reads the query parameters. Returns false with the database's error text when they are
// invalid; `present` tells whether the request is a query at all.
bool ParseDbQuery(const HttpRequest& request, DbQuery* query, bool* present, std::string* error);

// The matching children of `node` (stored form) as an object, {} when none match; null when
// `node` has no children at all. With `index`, the index of `node`'s children in the query's
// order (by value or by the query's child), only the answer is read; without, every child.
nlohmann::json RunDbQuery(const nlohmann::json* node, const DbQuery& query, const OrderedIndex* index = nullptr);

// The name of the index a query orders by (a child path as written, or ".value"); empty when
// it orders by key.
std::string IndexNameOf(const DbQuery& query);

}  // namespace vh::backend
