// Collections of the text-mode framework.
//
//   TCollection         an ordered list of item pointers that can own its items
//   TSortedCollection   kept in the order of Compare; Search finds a key or its place
//   TStringCollection   sorted, owned std::string items (list boxes, history lists)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TCollection {
 public:
  // Room for `aLimit` items at first, growing by `aDelta` (the growth is only a hint here).
  explicit TCollection(size_t aLimit = 10, size_t aDelta = 10);
  virtual ~TCollection();  // drops the pointers; an owning type frees them in its own destructor
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  size_t Count() const { return items_.size(); }
  void* At(size_t index) const { return items_.at(index); }
  void AtInsert(size_t index, void* item);
  virtual void Insert(void* item);  // at the end
  void FreeAll();
  virtual int IndexOf(void* item) const;  // -1 when absent
  // Frees one item; the plain collection owns nothing.
  virtual void FreeItem(void* item);

 protected:
  std::vector<void*> items_;
  size_t delta_;
};

class TSortedCollection : public TCollection {
 public:
  using TCollection::TCollection;
  bool duplicates = false;

  // < 0, 0 or > 0 as key1 sorts before, with or after key2.
  virtual int Compare(void* key1, void* key2) = 0;
  virtual void* KeyOf(void* item) { return item; }
  // True when an item equal to `key` is there; `index` is then its place, otherwise the place
  // where the key would go (the first item that sorts after it, or Count()).
  virtual bool Search(void* key, size_t& index);
  // Puts the item in its place. Without duplicates an item equal to one present is not added
  // but given to FreeItem (which frees nothing in a collection that owns nothing).
  void Insert(void* item) override;
  bool InsertOrFree(void* item);  // Insert; true when the item was added
  int IndexOf(void* item) const override;
};

class TStringCollection : public TSortedCollection {
 public:
  using TSortedCollection::TSortedCollection;
  ~TStringCollection() override;
  int Compare(void* key1, void* key2) override;  // byte by byte, unsigned
  void FreeItem(void* item) override;
  void InsertString(const std::string& s);  // a copy
  const std::string& StrAt(size_t index) const { return *static_cast<std::string*>(At(index)); }
};
