#pragma once
// LevelDictionary: the map type of the level model (cell map, spawn point parameters, additional
// data). It keeps what the level files record about a map besides its pairs:
//   - the enumeration order: entries sit in slots in insertion order, and a removed entry's slot
//     is reused by the next insertion (last freed first), as the platform's dictionary does, so
//     a level written here enumerates like one written there;
//   - `version`, the modification counter (add, replace and remove each bump it);
//   - `hashSize`, the bucket table length: 0 until the map first holds an entry, then a prime at
//     least the number of slots, growing like the platform's (3, 7, 17, 37, ...).
// Lookups are O(1) through a side index.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vh {

namespace level_dictionary_detail {
// The bucket table length the platform picks for at least `min` entries.
int32_t GetPrime(int32_t min);
}  // namespace level_dictionary_detail

template <class K, class V, class Hash = std::hash<K>>
class LevelDictionary {
public:
    // An entry: first is the key, second the value (as the standard maps have them).
    using Entry = std::pair<K, V>;

    // Iterates the entries in enumeration order, skipping freed slots. Changing the map while
    // iterating invalidates the iterator.
    template <class Slots, class E>
    class Iter {
    public:
        Iter(Slots* slots, size_t i) : slots_(slots), i_(i) { Skip(); }
        E& operator*() const { return *(*slots_)[i_]; }
        E* operator->() const { return &*(*slots_)[i_]; }
        Iter& operator++() {
            ++i_;
            Skip();
            return *this;
        }
        bool operator==(const Iter& o) const { return i_ == o.i_; }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }

    private:
        void Skip() {
            while (i_ < slots_->size() && !(*slots_)[i_]) ++i_;
        }
        Slots* slots_;
        size_t i_;
    };
    using iterator = Iter<std::vector<std::optional<Entry>>, Entry>;
    using const_iterator = Iter<const std::vector<std::optional<Entry>>, const Entry>;
    iterator begin() { return iterator(&slots_, 0); }
    iterator end() { return iterator(&slots_, slots_.size()); }
    const_iterator begin() const { return const_iterator(&slots_, 0); }
    const_iterator end() const { return const_iterator(&slots_, slots_.size()); }

    size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    int32_t version() const { return version_; }
    int32_t hashSize() const { return hashSize_; }
    // For readers of stored maps: the recorded counter and table length.
    void SetStoredState(int32_t version, int32_t hashSize) {
        version_ = version;
        hashSize_ = hashSize;
    }

    // Sets room aside for n entries.
    void Reserve(size_t n) {
        slots_.reserve(n);
        index_.reserve(n);
    }

    bool Contains(const K& key) const { return index_.count(key) != 0; }
    V* Find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &slots_[it->second]->second;
    }
    const V* Find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &slots_[it->second]->second;
    }

    // Adds the pair unless the key is present; returns whether it was added.
    bool Add(const K& key, V value) {
        if (Contains(key)) return false;
        Insert(key, std::move(value));
        return true;
    }
    // Adds or replaces.
    void Set(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            slots_[it->second]->second = std::move(value);
            ++version_;
            return;
        }
        Insert(key, std::move(value));
    }
    bool Remove(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        int32_t slot = it->second;
        index_.erase(it);
        slots_[slot].reset();
        free_.push_back(slot);
        ++version_;
        return true;
    }
    void Clear() {
        if (index_.empty()) return;
        index_.clear();
        slots_.clear();
        free_.clear();
        ++version_;
    }

    // Calls fn(key, value) for every entry in enumeration order.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const auto& s : slots_) {
            if (s) fn(s->first, s->second);
        }
    }
    template <class Fn>
    void ForEach(Fn&& fn) {
        for (auto& s : slots_) {
            if (s) fn(s->first, s->second);
        }
    }
    std::vector<K> Keys() const {
        std::vector<K> keys;
        keys.reserve(size());
        ForEach([&](const K& k, const V&) { keys.push_back(k); });
        return keys;
    }

private:
    void Insert(const K& key, V value) {
        int32_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
            slots_[slot].emplace(key, std::move(value));
        } else {
            if (hashSize_ == 0) hashSize_ = level_dictionary_detail::GetPrime(0);
            if (static_cast<int64_t>(slots_.size()) >= hashSize_) {
                hashSize_ = level_dictionary_detail::GetPrime(2 * static_cast<int32_t>(slots_.size()));
            }
            slot = static_cast<int32_t>(slots_.size());
            slots_.emplace_back(std::in_place, key, std::move(value));
        }
        index_.emplace(key, slot);
        ++version_;
    }

    std::vector<std::optional<Entry>> slots_;
    std::vector<int32_t> free_;
    std::unordered_map<K, int32_t, Hash> index_;
    int32_t version_ = 0;
    int32_t hashSize_ = 0;
};

}  // namespace vh
