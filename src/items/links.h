#pragma once
// The links of an item: item addresses its formatted text refers to (text
// links, NonText 0) and addresses attached to it outside its text
// (non-text links, NonText 1), one row each in the Links table. A text
// holds a link's identifier in the database and its address in memory.
//
// A list is rewritten whole (delete, then insert in list order) when its
// owner is stored after a change of it; storing leaves it marked modified,
// so every later store of the owner writes it again (a store that was
// rolled back is thus repeated by the next one). Both statements run in
// write transaction 1, which the owner's store has open.
//
// The NonText column has an index of two values; the statements here
// compare it as "NonText+0", so that the engine finds rows by item or by
// address alone instead of walking that index.
//
// Addresses compare in the form they are stored in: an address of the
// owner's database equals its relative form, other addresses compare as
// written. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelm {

class TQELMItem;
class TLinkList;

class TLink {
 public:
  TLink(TLinkList& list, int64_t idLink) : FList(&list), FidLink(idLink) {}
  TLinkList& List() const { return *FList; }
  int64_t idLink() const { return FidLink; }
  // The address as held: full, or relative as loaded from the database.
  const std::string& Link() const { return FLink; }
  // A change marks the list modified.
  void SetLink(const std::string& value);

 private:
  friend class TLinkList;
  TLinkList* FList;
  int64_t FidLink;
  std::string FLink;
};

class TLinkList {
 public:
  TLinkList(TQELMItem& item, bool nonText) : FItem(&item), FNonText(nonText) {}
  TLinkList(const TLinkList&) = delete;
  TLinkList& operator=(const TLinkList&) = delete;

  TQELMItem& Item() const { return *FItem; }
  bool NonText() const { return FNonText; }
  int Count() const { return static_cast<int>(FLinks.size()); }
  TLink& Get(int index) const { return *FLinks[index]; }
  TLink& operator[](int index) const { return *FLinks[index]; }

  // Modified also stamps the owner (which marks it modified).
  bool Modified() const { return FModified; }
  void SetModified(bool value);

  // A new link with a fresh identifier, appended; the list is modified.
  TLink& AddNew();
  void Delete(int index);
  void Remove(TLink* link);
  // Empties the list (modified when it was not empty).
  void Clear();
  // By identifier, from the last entry; -1 when none.
  int IndexOfLink(int64_t idLink) const;
  // By address (see above), from the last entry; -1 when none.
  int IndexOfLink(const std::string& link) const;

  // Replaces the list by the owner's rows; not modified afterwards.
  void Load();
  // Writes the rows when modified: unless isNew the old rows are deleted
  // first. On the caller's open write transaction 1.
  void Store(bool isNew);
  // A copy of links: with fullCopy the identifiers, the modified flag and
  // the source owner's last change and modified flag come along.
  void Assign(const TLinkList& links, bool fullCopy);

 private:
  TQELMItem* FItem;
  bool FNonText;
  bool FModified = false;
  std::vector<std::unique_ptr<TLink>> FLinks;
};

// A new link identifier (a random number above 0 below 2^63-1).
int64_t NewLinkID();

}  // namespace qelm
