// Hash tables and dictionaries.
//
// hashtable_t<T> is a fixed set of 100 buckets, each a sorted array_t<T>; the
// bucket of a key is key_hash(key) mod 100 (FarmHash for strings, the value
// itself for ids). The table never grows or rehashes: the system's tables are
// small, and a fixed layout keeps iteration order stable (bucket by bucket,
// key order within a bucket). dict_t<T> maps an owned string key to a value.
#pragma once

#include "tl/core/array.h"
#include "tl/core/string.h"

namespace tl {

constexpr uint64_t HASHTABLE_NUM_BUCKETS = 100;
constexpr uint32_t HASHTABLE_TAG = make_tag("h[]");
constexpr uint32_t BUCKET_TAG = make_tag("buk");

template <typename K, typename std::enable_if<std::is_integral<K>::value || std::is_enum<K>::value, int>::type = 0>
inline uint32_t key_hash(const K& k) {
  return static_cast<uint32_t>(k);
}

template <typename T>
struct hashtable_t {
  uint64_t size;
  array_t<array_t<T>> buckets;
};

template <typename T>
struct dictentry_t {
  string_t key;
  T value;
};
template <typename T>
inline const string_t& key_of(const dictentry_t<T>& e) {
  return e.key;
}

template <typename T>
using dict_t = hashtable_t<dictentry_t<T>>;

// On an allocation failure the table is left with no buckets, so every later
// operation asserts and fails instead of indexing a partial bucket list.
template <typename T>
void hashtable_init(hashtable_t<T>& h);
// Releases the buckets; elements must have been released by the owner.
template <typename T>
void hashtable_term(hashtable_t<T>& h);
template <typename T>
uint64_t hashtable_size(const hashtable_t<T>& h);

// Keys are converted to the element's key type before hashing, so a table of
// unsigned ids can be searched with a plain integer.
template <typename T>
using hashtable_key_t = array_key_t<T, array_key_of>;

// False (and out null) when the key is not in the table.
template <typename T, typename K>
bool hashtable_find(const hashtable_t<T>& obj, const K& key, const T*& out);
template <typename T, typename K>
bool hashtable_find(hashtable_t<T>& obj, const K& key, T*& out);
// False, with out at the element already there, when the key is present.
template <typename T>
bool hashtable_insert(hashtable_t<T>& obj, const T& element, T*& out);
template <typename T>
bool hashtable_insert(hashtable_t<T>& obj, const T& element);
// The removed element is copied to `removed` for its owner to release.
template <typename T, typename K>
bool hashtable_remove(hashtable_t<T>& obj, const K& key, T* removed);
template <typename T, typename K>
bool hashtable_remove(hashtable_t<T>& obj, const K& key);
template <typename T, typename K>
bool hashtable_remove(hashtable_t<T>& obj, const K& key, T& removed);
// Visits every element: buckets in order, key order within a bucket.
template <typename T, typename F>
void hashtable_foreach(hashtable_t<T>& h, F&& fn);
template <typename T, typename F>
void hashtable_foreach(const hashtable_t<T>& h, F&& fn);

template <typename T>
void dict_init(dict_t<T>& d);
// Inserts a copy of the key; false (and out at the existing entry) when the key is present.
template <typename T>
bool dict_insert(dict_t<T>& d, const string_t& key, const T& value, dictentry_t<T>*& out);
template <typename T>
bool dict_find(const dict_t<T>& d, const string_t& key, const dictentry_t<T>*& out);
template <typename T>
bool dict_remove(dict_t<T>& d, const string_t& key);
// Terms every key, then the table; values are the owner's to release first.
template <typename T>
void dict_term(dict_t<T>& d);

}  // namespace tl

#include "tl/core/inline/hashtable.inl"
