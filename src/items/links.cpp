/*
 * Keeps one item's text or non-text links in memory and mirrors them to the Links table. Each
 * TLink points back to its TLinkList, and the changing operations mark the list through
 * TLinkList::SetModified, which also stamps the owning item's last-change time. Load replaces the
 * list with the owner's rows and clears the flag. Store writes only when the list is flagged,
 * deleting the old rows first unless the owner is new. Addresses pass through StoredLinkForm when
 * written or compared, and through FullLinkForm when copied between lists.
 */
#include "items/links.h"

#include <cstdint>
#include <limits>

#include "base/random.h"
#include "db/tdb.h"
#include "items/item.h"
#include "items/itemlink.h"

namespace qelm {

int64_t NewLinkID() {
  for (;;) {
    // Draws below INT64_MAX and retries on 0, so results lie in 1..INT64_MAX-1; they are not
    // checked against existing rows.
    auto id = static_cast<int64_t>(RandomBelow(static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
    if (id > 0) return id;
  }
}

void TLink::SetLink(const std::string& value) {
  if (value == FLink) return;
  FLink = value;
  // Marks the owning list, which is what Store inspects.
  FList->SetModified(true);
}

void TLinkList::SetModified(bool value) {
  FModified = value;
  // Only setting true stamps the owner; clearing leaves its last-change time alone.
  if (value) FItem->SetLastChanged(Now());
}

TLink& TLinkList::AddNew() {
  // The unique_ptr keeps each TLink at a fixed address while the vector grows, so the returned
  // reference stays valid until the link is deleted.
  FLinks.push_back(std::make_unique<TLink>(*this, NewLinkID()));
  SetModified(true);
  return *FLinks.back();
}

void TLinkList::Delete(int index) {
  // No range check: index must be in 0..Count()-1.
  FLinks.erase(FLinks.begin() + index);
  SetModified(true);
}

void TLinkList::Remove(TLink* link) {
  // Matches by pointer; a link not in this list is ignored and the list stays unmodified.
  for (int i = Count() - 1; i >= 0; --i)
    if (FLinks[i].get() == link) {
      Delete(i);
      return;
    }
}

void TLinkList::Clear() {
  if (FLinks.empty()) return;
  FLinks.clear();
  SetModified(true);
}

int TLinkList::IndexOfLink(int64_t idLink) const {
  // Searching from the end means that, with duplicate identifiers, the last entry wins.
  for (int i = Count() - 1; i >= 0; --i)
    if (FLinks[i]->FidLink == idLink) return i;
  return -1;
}

int TLinkList::IndexOfLink(const std::string& link) const {
  // Equality of the stored forms: a substring test would let the address of
  // a note find the link of one of its tabs, and the text would then name
  // the wrong place.
  const std::string& name = FItem->List().DB().DatabaseName();
  std::string wanted = StoredLinkForm(link, name);
  for (int i = Count() - 1; i >= 0; --i)
    if (StoredLinkForm(FLinks[i]->FLink, name) == wanted) return i;
  return -1;
}

void TLinkList::Load() {
  // Cleared before the query runs, so a failing query leaves the list empty.
  FLinks.clear();
  TDB& db = FItem->List().DB();
  TSQL& q = db.PrepareReadSQL("select idLink,Link from Links where idItem=:P0 and NonText+0=:P1");
  q.Params(0).SetInt64(FItem->idItem());
  // Text and non-text lists of one item share the table, so this selects only this list's kind.
  q.Params(1).SetInteger(FNonText ? 1 : 0);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) {
    auto link = std::make_unique<TLink>(*this, q.Fields(0).AsInt64());
    link->FLink = q.Fields(1).AsUTF8String();
    FLinks.push_back(std::move(link));
  }
  q.Close();
  FModified = false;
}

void TLinkList::Store(bool isNew) {
  if (!FModified) return;
  TDB& db = FItem->List().DB();
  // A new owner has no rows yet, so the delete is skipped.
  if (!isNew)
    db.ExecWriteSQL(1,
                    FNonText ? "delete from Links where idItem=:P0 and NonText+0=1"
                             : "delete from Links where idItem=:P0 and NonText+0=0",
                    FItem->idItem(), true);
  // An emptied list stops after the delete, with the flag still set like the full path.
  if (FLinks.empty()) return;
  const std::string& name = db.DatabaseName();
  TSQL& q = db.PrepareWriteSQL(1, "insert into Links (idLink,idItem,NonText,Link) values(:P0,:P1,:P2,:P3)");
  for (const auto& link : FLinks) {
    q.Params(0).SetInt64(link->FidLink);
    q.Params(1).SetInt64(FItem->idItem());
    q.Params(2).SetInteger(FNonText ? 1 : 0);
    q.Params(3).SetBytes(StoredLinkForm(link->FLink, name));
    q.ExecQuery();
  }
}

void TLinkList::Assign(const TLinkList& links, bool fullCopy) {
  FLinks.clear();
  for (const auto& source : links.FLinks) {
    // Without fullCopy each copy gets a fresh identifier, so its rows cannot collide with the
    // source's.
    auto link = std::make_unique<TLink>(*this, fullCopy ? source->FidLink : NewLinkID());
    // An address relative to the source's database names an item there.
    link->FLink = FullLinkForm(source->FLink, links.FItem->List().DB().DatabaseName());
    FLinks.push_back(std::move(link));
  }
  // This also stamps the owner now; with fullCopy the flags and stamp are then overwritten from
  // the source.
  SetModified(true);
  if (fullCopy) {
    FModified = links.FModified;
    FItem->SetLastChanged(links.FItem->LastChanged());
    FItem->SetModified(links.FItem->Modified());
  }
}

}  // namespace qelm
