#pragma once
// Attachments for archive tests: adding them to items of a file, taking a
// snapshot of a kind's attachments with their bytes, and the check that no
// attachment was lost by a run: each one is either still in the source with
// its bytes or under the archive copy of its owner with the same name and
// bytes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "db/database.h"
#include "items/attachment.h"
#include "sync/syncinfo.h"

namespace qelm::test {

// Reproducible bytes: random ones do not compress, text does.
inline std::string AttachmentBytes(size_t n, unsigned seed, bool text = false) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i)
    s[i] = text ? static_cast<char>("abcdefgh ijk\n"[rng() % 13]) : static_cast<char>(rng());
  return s;
}

// A new attachment of owner in db with bytes (none: NULL), committed.
inline int64_t AddAttachment(TDB& db, int64_t owner, const std::string& name, const std::string& bytes,
                             TDateTime changed, bool withBytes = true) {
  TAttachmentList list(db, owner);
  TAttachment& a = list.AddNew();
  a.SetFileName(name);
  if (withBytes) a.LoadData(bytes);
  a.SetLastChanged(changed);
  a.Store(false);
  return a.idAttachment();
}

struct TAttachmentSnap {
  int64_t id = 0;
  int64_t owner = 0;
  std::string name;
  std::string cid;
  std::string data;
  int32_t size = 0;
};

// The attachments of owners of itemType in db, with their bytes.
inline std::vector<TAttachmentSnap> AttachmentsOf(TDB& db, TItemType itemType) {
  TAttachmentList list(db, 0);
  list.LoadKind(itemType, 0);
  std::vector<TAttachmentSnap> out;
  for (int i = 0; i < list.Count(); ++i) {
    TAttachment& a = list[i];
    TAttachmentSnap s{a.idAttachment(), a.idParent(), a.FileName(), a.CID(), {}, a.Size()};
    s.data = a.Data();
    out.push_back(std::move(s));
  }
  return out;
}

// The stored size column and bytes of one attachment (nullopt: no row).
inline std::optional<TAttachmentSnap> StoredAttachment(TDB& db, int64_t id) {
  TAttachmentList list(db, 0);
  list.LoadIDs(std::to_string(id));
  if (list.Count() == 0) return std::nullopt;
  TAttachment& a = list[0];
  TAttachmentSnap s{a.idAttachment(), a.idParent(), a.FileName(), a.CID(), {}, a.Size()};
  s.data = a.Data();
  return s;
}

// Every attachment of before is in the source with its bytes, or (its
// owner gone) under the archive copy of its owner, by ownerCode's pairs,
// with the same name and bytes.
inline void ExpectNoAttachmentLost(const std::vector<TAttachmentSnap>& before, TDatabase& source,
                                   TDatabase& archive, TItemType itemType, int32_t ownerCode) {
  auto inSource = AttachmentsOf(source, itemType);
  auto inArchive = AttachmentsOf(archive, itemType);
  auto owners = LoadSyncInfoList(ownerCode, source, archive);
  for (const auto& b : before) {
    bool found = false;
    for (const auto& s : inSource) found = found || (s.id == b.id && s.data == b.data && s.size == b.size);
    if (found) continue;
    const int64_t copy = owners->ToRecord(b.owner);
    for (const auto& t : inArchive)
      found = found || (copy != 0 && t.owner == copy && t.name == b.name && t.data == b.data && t.size == b.size);
    EXPECT_TRUE(found) << "attachment lost: " << b.name << " of " << b.owner;
  }
}

}  // namespace qelm::test
