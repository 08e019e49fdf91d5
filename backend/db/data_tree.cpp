#include "backend/db/data_tree.h"

#include <cctype>
#include <cmath>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "backend/db/value_order.h"

namespace vh::backend {

using nlohmann::json;

const json* DataTree::Find(const DbPath& path) const {
    const json* node = &root_;
    for (const auto& key : path) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node->is_null() ? nullptr : node;
}

DataTree::~DataTree() = default;

DataTree& DataTree::operator=(const DataTree& other) {
    if (this != &other) {
        indexes_.reset();
        root_ = other.root_;
    }
    return *this;
}

void DataTree::UseIndexes(std::shared_ptr<const IndexPlan> plan) {
    if (!plan || plan->empty()) {
        indexes_.reset();
        return;
    }
    indexes_ = std::make_unique<TreeIndexes>(std::move(plan));
    indexes_->Rebuild(root_);
}

const OrderedIndex* DataTree::FindIndex(const DbPath& path, const std::string& name) const {
    return indexes_ ? indexes_->Find(path, name) : nullptr;
}

void DataTree::Reset(json root) {
    root_ = std::move(root);
    if (indexes_) indexes_->Rebuild(root_);
}

json DataTree::TakeRoot() {
    if (indexes_) indexes_->Clear();
    return std::exchange(root_, json());
}

void DataTree::Set(const DbPath& path, json value) {
    if (!indexes_) return SetNode(path, std::move(value));
    bool removes = value.is_null();
    indexes_->BeforeChange(root_, path, removes);
    SetNode(path, std::move(value));
    indexes_->AfterChange(root_, path, removes);
}

void DataTree::SetNode(const DbPath& path, json value) {
    if (path.empty()) {
        root_ = std::move(value);
        return;
    }
    if (value.is_null()) {
        // Walk down remembering the chain, then erase and prune parents left empty.
        std::vector<json*> chain{&root_};
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            json* node = chain.back();
            if (!node->is_object()) return;
            auto it = node->find(path[i]);
            if (it == node->end()) return;
            chain.push_back(&*it);
        }
        json* parent = chain.back();
        if (!parent->is_object()) return;
        parent->erase(path.back());
        for (size_t i = chain.size(); i-- > 1;) {
            if (chain[i]->is_object() && chain[i]->empty()) {
                chain[i - 1]->erase(path[i - 1]);
            } else {
                break;
            }
        }
        if (root_.is_object() && root_.empty()) root_ = nullptr;
        return;
    }
    json* node = &root_;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (!node->is_object()) *node = json::object();
        node = &(*node)[path[i]];
    }
    if (!node->is_object()) *node = json::object();
    (*node)[path.back()] = std::move(value);
}

void DataTree::Set(const DbPath& path, json value, TreeUndo* undo) {
    // The indexes let go of what the change alters before the old value moves into `undo`.
    bool removes = value.is_null();
    if (indexes_) indexes_->BeforeChange(root_, path, removes);
    // The highest place the change alters: a missing key (restored by removing it again, which
    // prunes nothing that was there before, as stored objects are never empty), a primitive
    // that becomes an object on the way, or the node itself.
    json* node = &root_;
    size_t depth = 0;
    for (; depth < path.size(); ++depth) {
        if (!node->is_object()) break;
        auto it = node->find(path[depth]);
        if (it == node->end()) {
            ++depth;
            node = nullptr;
            break;
        }
        node = &*it;
    }
    DbPath place(path.begin(), path.begin() + static_cast<long>(depth));
    if (node == nullptr) {
        undo->emplace_back(std::move(place), json());
    } else if (depth < path.size()) {
        undo->emplace_back(std::move(place), *node);  // a primitive: a cheap copy
    } else {
        undo->emplace_back(std::move(place), std::move(*node));
    }
    SetNode(path, std::move(value));
    if (indexes_) indexes_->AfterChange(root_, path, removes);
}

void DataTree::Undo(TreeUndo* undo) {
    for (auto it = undo->rbegin(); it != undo->rend(); ++it) Set(it->first, std::move(it->second));
    undo->clear();
}

namespace {

bool NormalizeNode(json& value, int64_t nowMs, size_t depth, std::string* error) {
    if (value.is_array()) {
        json object = json::object();
        for (size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_null()) object[std::to_string(i)] = std::move(value[i]);
        }
        value = std::move(object);
    }
    if (value.is_object()) {
        auto sv = value.find(".sv");
        if (sv != value.end()) {
            if (value.size() != 1 || *sv != "timestamp") {
                *error = "Invalid data; unsupported server value.";
                return false;
            }
            value = nowMs;
            return true;
        }
        auto wrapped = value.find(".value");
        if (wrapped != value.end()) {
            json inner = std::move(*wrapped);
            value = std::move(inner);
            return NormalizeNode(value, nowMs, depth, error);
        }
        if (depth >= kMaxDepth && !value.empty()) {
            *error = "Invalid data; data is nested more than 32 levels deep.";
            return false;
        }
        json out = json::object();
        for (auto& [key, child] : value.items()) {
            if (key == ".priority") continue;
            if (!IsValidKey(key)) {
                *error = "Invalid data; keys must be 1 to 768 bytes long and must not contain "
                         "'.', '#', '$', '/', '[', ']' or control characters.";
                return false;
            }
            if (!NormalizeNode(child, nowMs, depth + 1, error)) return false;
            if (!child.is_null()) out[key] = std::move(child);
        }
        value = out.empty() ? json() : std::move(out);
        return true;
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d)) {
            *error = "Invalid data; numbers must be finite.";
            return false;
        }
        if (std::floor(d) == d && std::fabs(d) <= 9007199254740992.0) value = static_cast<int64_t>(d);
    } else if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
            value = static_cast<int64_t>(value.get<uint64_t>());
        } else {
            value = value.get<double>();
        }
    }
    return true;
}

bool LooksLikeArray(const json& object, size_t* length) {
    int maxIndex = -1;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto index = KeyAsInteger(it.key());
        if (!index || *index < 0) return false;
        if (*index > maxIndex) maxIndex = *index;
    }
    // More than half of the slots 0..max must be filled.
    if (static_cast<size_t>(maxIndex) + 1 >= 2 * object.size()) return false;
    *length = static_cast<size_t>(maxIndex) + 1;
    return true;
}

}  // namespace

bool NormalizeForWrite(json& value, int64_t nowMs, size_t depth, std::string* error) {
    return NormalizeNode(value, nowMs, depth, error);
}

size_t JsonNestingDepth(std::string_view text) { return CountJsonText(text).depth; }

JsonTextCounts CountJsonText(std::string_view text) {
    JsonTextCounts counts;
    size_t depth = 0, strings = 0, colons = 0, others = 0;
    bool inString = false, inToken = false, outerObject = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        // The parser takes a NUL byte for the end of the text and ignores what follows.
        if (c == '\0') break;
        // A number or a literal (true, false, null) is one run of these characters.
        bool tokenChar = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
        if (tokenChar && !inToken) ++others;
        inToken = tokenChar;
        if (c == '"') {
            inString = true;
            ++strings;
        } else if (c == '{' || c == '[') {
            if (depth == 0 && others + strings == 0) outerObject = c == '{';
            ++others;
            if (++depth > counts.depth) counts.depth = depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ':') {
            // Each colon follows a key, a string that is a name rather than a value.
            ++colons;
            if (depth == 1 && outerObject) ++counts.members;
        }
    }
    counts.values = others + (strings > colons ? strings - colons : 0);
    return counts;
}

json ToWire(const json& stored) {
    if (!stored.is_object()) return stored;
    size_t length = 0;
    if (LooksLikeArray(stored, &length)) {
        json array = json::array();
        for (size_t i = 0; i < length; ++i) array.push_back(nullptr);
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            array[static_cast<size_t>(*KeyAsInteger(it.key()))] = ToWire(it.value());
        }
        return array;
    }
    json out = json::object();
    for (auto it = stored.begin(); it != stored.end(); ++it) out[it.key()] = ToWire(it.value());
    return out;
}

json ShallowOf(const json& stored) {
    if (!stored.is_object()) return stored;
    json out = json::object();
    for (auto it = stored.begin(); it != stored.end(); ++it) out[it.key()] = true;
    return out;
}

std::string ETagOf(const json* stored) {
    if (stored == nullptr || stored->is_null()) return "null_etag";
    std::string text = stored->dump();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(n));
}

}  // namespace vh::backend
