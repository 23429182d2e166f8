#include "sync/links.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/errors.h"
#include "db/database.h"
#include "db/sql.h"
#include "env/status.h"
#include "items/item.h"
#include "items/itemlink.h"
#include "items/links.h"
#include "items/task.h"

namespace qelm {
namespace {

// The mapping lists that pair items of a kind named by a path word:
// "contacts" names contacts and groups, "passwords" entries and groups.
std::array<int32_t, 2> ListsOf(TItemType kind) {
  switch (kind) {
    case itContact:
    case itContGroup:
      return {slContacts, slContactGroups};
    case itNote:
      return {slNotes, 0};
    case itNoteTab:
      return {slNoteTabs, 0};
    case itTask:
      return {slTasks, 0};
    case itToDo:
      return {slToDos, 0};
    case itMessage:
      return {slMessages, 0};
    case itPassEntry:
    case itPassGroup:
      return {slPassEntries, slPassGroups};
    default:
      return {0, 0};
  }
}

TDB& FromDB(TArchiveRun& run, TDirection d) { return d == dirToTarget ? static_cast<TDB&>(run.Source()) : run.Target(); }
TDB& ToDB(TArchiveRun& run, TDirection d) { return run.DBOf(d); }

// The counterpart of id (of the file copies in direction d came from), 0
// when it has none.
int64_t Counterpart(TArchiveRun& run, TItemType kind, int64_t id, TDirection d) {
  if (id == 0) return 0;
  for (int32_t code : ListsOf(kind)) {
    if (code == 0) continue;
    TSyncInfoList& list = run.List(code);
    if (int64_t other = d == dirToTarget ? list.ToRecord(id) : list.ToLocal(id)) return other;
  }
  return 0;
}

// Whether db holds an item of this identifier (of any status).
bool Exists(TDB& db, int64_t id) {
  const TItemKindInfo& info = KindInfo(ItemTypeOfID(id));
  if (!info.EditView || !info.IdColumn) return false;
  return db.ReadFieldAsInt64(std::string("select count(*) from ") + info.EditView + " where " + info.IdColumn + "=:P0",
                             id) > 0;
}

int64_t ParseID(const std::string& text) {
  if (text.empty()) return 0;
  try {
    size_t used = 0;
    int64_t v = std::stoll(text, &used);
    return used == text.size() ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The path of an item's counterpart: word, identifier and, for a note, the
// tab when the tab has a counterpart too. Empty when the item has none, or
// its counterpart is not in the file it was copied to.
std::string CounterpartPath(TArchiveRun& run, const std::string& link, TDirection d) {
  const TItemType kind = LinkItemType(link);
  if (kind == kNoLinkItemType) return {};
  const char* word = KindInfo(kind).LinkPath;
  if (!word) return {};
  TDB& to = ToDB(run, d);
  const int64_t copy = Counterpart(run, kind, LinkItemID(link), d);
  if (copy == 0 || !Exists(to, copy)) return {};
  std::string out = std::string("/") + word + "/" + std::to_string(copy);
  if (kind == itNote) {
    const int64_t tabCopy = Counterpart(run, itNoteTab, ParseID(LinkSubID(link)), d);
    if (tabCopy != 0 && Exists(to, tabCopy)) out += "/" + std::to_string(tabCopy);
  }
  return out;
}

// The address a source row takes when it names, relative, an item that has
// left the source for the archive: the copy's full address in the archive.
std::string MovedLink(TArchiveRun& run, const std::string& link) {
  if (link.empty() || link[0] != '/') return link;
  const int64_t id = LinkItemID(link);
  const TItemType kind = LinkItemType(link);
  if (kind == kNoLinkItemType || Counterpart(run, kind, id, dirToTarget) == 0 || Exists(run.Source(), id))
    return link;
  std::string path = CounterpartPath(run, link, dirToTarget);
  if (path.empty()) return link;
  std::string full = std::string(kItemLinkScheme) + run.Target().DatabaseName() + path;
  // An address the row cannot hold stays as it was.
  return LinkFitsRow(full, run.Source().DatabaseName()) ? full : link;
}

struct TLinkRow {
  int64_t idLink;
  int64_t idItem;
  std::string link;
};

// Every link row of db whose address rewrite changes, with its new address.
template <typename Fn>
std::vector<TLinkRow> ChangedRows(TDB& db, Fn&& rewrite) {
  std::vector<TLinkRow> rows;
  TSQL& q = db.ExecReadSQL("select idLink,idItem,Link from Links");
  try {
    for (; !q.Eof(); q.Next()) rows.push_back({q.Fields(0).AsInt64(), q.Fields(1).AsInt64(), q.Fields(2).AsUTF8String()});
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  std::vector<TLinkRow> changed;
  for (auto& r : rows) {
    std::string to = rewrite(r.link);
    if (to != r.link) changed.push_back({r.idLink, r.idItem, std::move(to)});
  }
  return changed;
}

// Writes the new addresses in one transaction of db.
void UpdateRows(TArchiveRun& run, TDB& db, const std::vector<TLinkRow>& rows) {
  if (rows.empty()) return;
  const std::string& name = db.DatabaseName();
  run.StoreInTransaction(
      db,
      [&] {
        for (const TLinkRow& r : rows) {
          TSQL& q = db.PrepareWriteSQL(1, "update Links set Link=:P0 where idLink=:P1 and idItem=:P2");
          q.Params(0).SetBytes(StoredLinkForm(r.link, name));
          q.Params(1).SetInt64(r.idLink);
          q.Params(2).SetInt64(r.idItem);
          q.ExecQuery();
        }
        return true;
      },
      [] {});
}

// A bare item of db that carries link lists: only its identifier and its
// database count.
class TLinkCarrier {
 public:
  TLinkCarrier(TDB& db, int64_t id) : FList(db), FItem(FList.AddNew()) { FItem.SetidItem(id); }
  TQELMItem& Item() { return FItem; }

 private:
  TTaskList FList;
  TTask& FItem;
};

}  // namespace

std::string RewriteLink(TArchiveRun& run, const std::string& link, TDirection d) {
  if (link.empty() || !IsItemLink(link)) return link;
  // Only the file the items came from is read through the pairs: a
  // relative address names an item of the row's own file, and a third
  // file's identifiers mean nothing here.
  if (!LinkIsOfDatabase(link, FromDB(run, d).DatabaseName())) return link;
  std::string path = CounterpartPath(run, link, d);
  return path.empty() ? link : path;
}

void RewriteLinks(TArchiveRun& run, TLinkList& links, TDirection d) {
  for (int i = 0; i < links.Count(); ++i) links[i].SetLink(RewriteLink(run, links[i].Link(), d));
}

void RewriteItemLinks(TArchiveRun& run, const std::vector<int64_t>& ids, TDirection d) {
  if (ids.empty() || run.DryRun()) return;
  TDB& from = FromDB(run, d);
  TDB& to = ToDB(run, d);
  if (from.ReadFieldAsInt64("select count(*) from Links") == 0 && to.ReadFieldAsInt64("select count(*) from Links") == 0)
    return;
  struct TWork {
    std::unique_ptr<TLinkCarrier> a, b;
    std::unique_ptr<TLinkList> text, nonText;
  };
  std::vector<TWork> work;
  for (int64_t id : ids) {
    const int64_t copy = Counterpart(run, ItemTypeOfID(id), id, d);
    if (copy == 0) continue;
    TWork w;
    w.a = std::make_unique<TLinkCarrier>(from, id);
    w.b = std::make_unique<TLinkCarrier>(to, copy);
    w.text = std::make_unique<TLinkList>(w.b->Item(), false);
    w.text->Load();
    TLinkList original(w.a->Item(), true);
    original.Load();
    w.nonText = std::make_unique<TLinkList>(w.b->Item(), true);
    w.nonText->Assign(original, false);
    RewriteLinks(run, *w.text, d);
    RewriteLinks(run, *w.nonText, d);
    if (w.text->Count() == 0 && w.nonText->Count() == 0) continue;
    work.push_back(std::move(w));
    if (run.CheckCancelled()) return;
  }
  if (work.empty()) return;
  run.StoreInTransaction(
      to,
      [&] {
        for (TWork& w : work) {
          w.text->Store(false);
          w.nonText->Store(false);
        }
        return true;
      },
      [] {});
}

void ArchiveLinks(TArchiveRun& run) {
  if (!run.HasTarget() || run.DryRun()) return;
  RewriteItemLinks(run, run.TabsCopied(), dirToTarget);
  if (run.CheckCancelled()) return;
  RewriteItemLinks(run, run.TabsCopiedBack(), dirToSource);
  if (run.CheckCancelled()) return;
  // Tabs archived by earlier runs may name items archived only now.
  UpdateRows(run, run.Target(), ChangedRows(run.Target(), [&](const std::string& link) {
               return RewriteLink(run, link, dirToTarget);
             }));
  if (run.CheckCancelled()) return;
  // What stays in the source follows the items that left it.
  UpdateRows(run, run.Source(), ChangedRows(run.Source(), [&](const std::string& link) { return MovedLink(run, link); }));
}

}  // namespace qelm
