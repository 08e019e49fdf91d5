#pragma once
// LevelDictionary: the map type of the level model (cell map, spawn point parameters, additional
// data). It keeps what the level files record about a map besides its pairs:
//   - the enumeration order: entries sit in slots in insertion order, and a removed entry's slot
//     is reused by the next insertion (last freed first), as the platform's dictionary does, so
//     a level written here enumerates like one written there;
//   - `version`, the modification counter (add, replace and remove each bump it);
//   - `hashSize`, the bucket table length: 0 until the map first holds an entry, then a prime at
//     least the number of slots, growing like the platform's (3, 7, 17, 37, ...).
// Lookups are O(1) through a side table of slot indexes.

#include <cstdint>
#include <functional>
#include <optional>
#include <algorithm>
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

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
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
        if (n * 2 > table_.size()) Rehash(n * 2);
    }

    bool Contains(const K& key) const { return Bucket(key) >= 0; }
    V* Find(const K& key) {
        int64_t b = Bucket(key);
        return b < 0 ? nullptr : &slots_[table_[b]]->second;
    }
    const V* Find(const K& key) const {
        int64_t b = Bucket(key);
        return b < 0 ? nullptr : &slots_[table_[b]]->second;
    }

    // Adds the pair unless the key is present; returns whether it was added.
    bool Add(const K& key, V value) {
        if (Contains(key)) return false;
        Insert(key, std::move(value));
        return true;
    }
    // Adds or replaces.
    void Set(const K& key, V value) {
        int64_t b = Bucket(key);
        if (b >= 0) {
            slots_[table_[b]]->second = std::move(value);
            ++version_;
            return;
        }
        Insert(key, std::move(value));
    }
    bool Remove(const K& key) {
        int64_t b = Bucket(key);
        if (b < 0) return false;
        int32_t slot = table_[b];
        EraseBucket(static_cast<size_t>(b));
        slots_[slot].reset();
        free_.push_back(slot);
        ++version_;
        return true;
    }
    void Clear() {
        if (count_ == 0) return;
        std::fill(table_.begin(), table_.end(), kEmpty);
        count_ = 0;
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
        // Grow the table first: a rehash places every live slot, so the new one must not be
        // live yet.
        if ((count_ + 1) * 2 > table_.size()) Rehash((count_ + 1) * 2);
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
        Place(slot);
        ++count_;
        ++version_;
    }

    std::vector<std::optional<Entry>> slots_;
    std::vector<int32_t> free_;
    // Open addressing with linear probing over slot indexes; at most half full.
    static constexpr int32_t kEmpty = -1;
    size_t Home(const K& key) const { return Hash{}(key) & (table_.size() - 1); }
    int64_t Bucket(const K& key) const {
        if (table_.empty()) return -1;
        for (size_t i = Home(key);; i = (i + 1) & (table_.size() - 1)) {
            if (table_[i] == kEmpty) return -1;
            if (slots_[table_[i]]->first == key) return static_cast<int64_t>(i);
        }
    }
    void Place(int32_t slot) {
        size_t i = Home(slots_[slot]->first);
        while (table_[i] != kEmpty) i = (i + 1) & (table_.size() - 1);
        table_[i] = slot;
    }
    void Rehash(size_t atLeast) {
        size_t n = 16;
        while (n < atLeast) n *= 2;
        table_.assign(n, kEmpty);
        for (size_t s = 0; s < slots_.size(); ++s) {
            if (slots_[s]) Place(static_cast<int32_t>(s));
        }
    }
    // Empties bucket i and shifts later entries of the same probe run back into the gap.
    void EraseBucket(size_t i) {
        const size_t mask = table_.size() - 1;
        table_[i] = kEmpty;
        for (size_t j = (i + 1) & mask; table_[j] != kEmpty; j = (j + 1) & mask) {
            size_t home = Home(slots_[table_[j]]->first);
            // Move j into the gap unless its home lies cyclically in (i, j].
            bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            table_[i] = table_[j];
            table_[j] = kEmpty;
            i = j;
        }
        --count_;
    }

    std::vector<int32_t> table_;
    size_t count_ = 0;
    int32_t version_ = 0;
    int32_t hashSize_ = 0;
};

}  // namespace vh
