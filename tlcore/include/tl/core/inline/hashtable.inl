// Inline part of hashtable.h.
#pragma once

namespace tl {

template <typename T>
void hashtable_init(hashtable_t<T>& h) {
  h.size = 0;
  array_init(h.buckets);
  buffer_settag(h.buckets.buffer, HASHTABLE_TAG);
  if (!buffer_reserve(h.buckets.buffer, HASHTABLE_NUM_BUCKETS * sizeof(array_t<T>))) {
    array_report_failure();
    array_term(h.buckets);
    return;
  }
  for (uint64_t i = 0; i < HASHTABLE_NUM_BUCKETS; ++i) {
    array_t<T> bucket;
    array_init(bucket);
    buffer_settag(bucket.buffer, BUCKET_TAG);
    if (!array_append(h.buckets, bucket)) {
      array_term(h.buckets);  // the buckets so far are empty: nothing else to release
      return;
    }
  }
}

template <typename T>
void hashtable_term(hashtable_t<T>& h) {
  for (uint64_t i = 0; i < h.buckets.size; ++i) array_term(array_get(h.buckets, i));
  array_term(h.buckets);
  h.size = 0;
}

template <typename T>
inline uint64_t hashtable_size(const hashtable_t<T>& h) {
  return h.size;
}

template <typename T>
inline uint64_t hashtable_bucket_(const hashtable_key_t<T>& key) {
  return key_hash(key) % HASHTABLE_NUM_BUCKETS;
}

template <typename T, typename K>
bool hashtable_find(const hashtable_t<T>& obj, const K& key, const T*& out) {
  out = nullptr;
  if (!TL_ASSERT(array_size(obj.buckets) > 0)) return false;
  const hashtable_key_t<T>& k = key;
  const array_t<T>& bucket = array_data(obj.buckets)[hashtable_bucket_<T>(k)];
  uint64_t index = 0;
  if (!array_find(bucket, k, index)) return false;
  out = array_data(bucket) + index;
  return true;
}

template <typename T, typename K>
bool hashtable_find(hashtable_t<T>& obj, const K& key, T*& out) {
  const T* p = nullptr;
  bool ok = hashtable_find(static_cast<const hashtable_t<T>&>(obj), key, p);
  out = const_cast<T*>(p);
  return ok;
}

template <typename T>
bool hashtable_insert(hashtable_t<T>& obj, const T& element, T*& out) {
  out = nullptr;
  if (!TL_ASSERT(array_size(obj.buckets) > 0)) return false;
  const hashtable_key_t<T>& k = key_of(element);
  array_t<T>& bucket = array_get(obj.buckets, hashtable_bucket_<T>(k));
  uint64_t index = 0;
  if (array_search_<T, array_key_of>(bucket, k, index, array_key_of())) {
    out = &array_get(bucket, index);
    return false;
  }
  if (!array_insert_internal(bucket, element, index)) return false;
  if (bucket.is_sorted) array_checksort(bucket, index);
  obj.size += 1;
  out = &array_get(bucket, index);
  return true;
}

template <typename T>
bool hashtable_insert(hashtable_t<T>& obj, const T& element) {
  T* out = nullptr;
  return hashtable_insert(obj, element, out);
}

template <typename T, typename K>
bool hashtable_remove(hashtable_t<T>& obj, const K& key, T* removed) {
  if (!TL_ASSERT(array_size(obj.buckets) > 0)) return false;
  const hashtable_key_t<T>& k = key;
  array_t<T>& bucket = array_get(obj.buckets, hashtable_bucket_<T>(k));
  uint64_t index = 0;
  if (!array_search_<T, array_key_of>(bucket, k, index, array_key_of())) return false;
  if (removed) std::memcpy(static_cast<void*>(removed), &array_get(bucket, index), sizeof(T));
  if (!array_remove(bucket, index)) return false;
  obj.size -= 1;
  return true;
}

template <typename T, typename K>
bool hashtable_remove(hashtable_t<T>& obj, const K& key) {
  return hashtable_remove(obj, key, static_cast<T*>(nullptr));
}
template <typename T, typename K>
bool hashtable_remove(hashtable_t<T>& obj, const K& key, T& removed) {
  return hashtable_remove(obj, key, &removed);
}

template <typename T, typename F>
void hashtable_foreach(hashtable_t<T>& h, F&& fn) {
  for (uint64_t b = 0; b < h.buckets.size; ++b) {
    array_t<T>& bucket = array_get(h.buckets, b);
    for (uint64_t i = 0; i < bucket.size; ++i) fn(array_get(bucket, i));
  }
}
template <typename T, typename F>
void hashtable_foreach(const hashtable_t<T>& h, F&& fn) {
  for (uint64_t b = 0; b < h.buckets.size; ++b) {
    const array_t<T>& bucket = array_get(h.buckets, b);
    for (uint64_t i = 0; i < bucket.size; ++i) fn(array_get(bucket, i));
  }
}

template <typename T>
void dict_init(dict_t<T>& d) {
  hashtable_init(d);
}

template <typename T>
bool dict_insert(dict_t<T>& d, const string_t& key, const T& value, dictentry_t<T>*& out) {
  dictentry_t<T> e;
  string_init(e.key);
  string_set(e.key, key);
  e.value = value;
  if (hashtable_insert(d, e, out)) return true;
  string_term(e.key);
  return false;
}

template <typename T>
bool dict_find(const dict_t<T>& d, const string_t& key, const dictentry_t<T>*& out) {
  return hashtable_find(d, key, out);
}

template <typename T>
bool dict_remove(dict_t<T>& d, const string_t& key) {
  dictentry_t<T> e;
  if (!hashtable_remove(d, key, e)) return false;
  string_term(e.key);
  return true;
}

template <typename T>
void dict_term(dict_t<T>& d) {
  hashtable_foreach(d, [](dictentry_t<T>& e) { string_term(e.key); });
  hashtable_term(d);
}

}  // namespace tl
