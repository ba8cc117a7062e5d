/*
 * Keeps untyped item pointers in a vector, either in the order given or placed by binary search on
 * their keys. A sorted insert asks Search for the place, then AtInsert stores the pointer, or
 * FreeItem takes a refused duplicate. Freeing goes through the virtual FreeItem, so the derived
 * type decides what ownership means.
 */
#include "platform/tv/collect.h"

#include <algorithm>

TCollection::TCollection(size_t aLimit, size_t aDelta) : delta_(aDelta) {
  items_.reserve(aLimit);
}

TCollection::~TCollection() = default;

void TCollection::AtInsert(size_t index, void* item) {
  // An index past the end appends: with three items, index 9 becomes 3.
  if (index > items_.size()) index = items_.size();
  if (items_.size() == items_.capacity()) items_.reserve(items_.size() + std::max<size_t>(delta_, 1));
  items_.insert(items_.begin() + long(index), item);
}

void TCollection::Insert(void* item) { AtInsert(items_.size(), item); }

void TCollection::FreeAll() {
  // Emptied first, so a FreeItem that looks at the collection finds no item that is being freed.
  std::vector<void*> copy;
  copy.swap(items_);
  for (void* item : copy) FreeItem(item);
}

int TCollection::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

void TCollection::FreeItem(void*) {}

bool TSortedCollection::Search(void* key, size_t& index) {
  // The first item that does not sort before the key.
  size_t lo = 0, hi = items_.size();
  // Items below lo sort before the key; those from hi on do not.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (Compare(KeyOf(items_[mid]), key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < items_.size() && Compare(KeyOf(items_[lo]), key) == 0;
}

void TSortedCollection::Insert(void* item) { InsertOrFree(item); }

bool TSortedCollection::InsertOrFree(void* item) {
  size_t i = 0;
  if (Search(KeyOf(item), i) && !duplicates) {
    FreeItem(item);
    return false;
  }
  if (duplicates) {
    // Equal items keep the order in which they came: after the last equal one.
    while (i < items_.size() && Compare(KeyOf(items_[i]), KeyOf(item)) == 0) ++i;
  }
  AtInsert(i, item);
  return true;
}

int TSortedCollection::IndexOf(void* item) const {
  return TCollection::IndexOf(item);
}

// Has to happen here: in the base destructor FreeItem would no longer reach the string version.
TStringCollection::~TStringCollection() { FreeAll(); }

int TStringCollection::Compare(void* key1, void* key2) {
  const auto& a = *static_cast<std::string*>(key1);
  const auto& b = *static_cast<std::string*>(key2);
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void TStringCollection::FreeItem(void* item) { delete static_cast<std::string*>(item); }

void TStringCollection::InsertString(const std::string& s) { InsertOrFree(new std::string(s)); }
