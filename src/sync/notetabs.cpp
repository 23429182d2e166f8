// The tabs of the paired notes. Their rows are read without texts first;
// a tab's texts are read when it is copied (or, rarely, compared) and let
// go right after, so a run holds one tab's text at a time, however large
// the notes are.
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "env/status.h"
#include "items/note.h"
#include "sync/notes.h"

namespace qelm {
namespace {

constexpr TDateTime kSameTime = 1.0 / kMSecsPerDay;

struct TTabRow {
  int64_t id = 0;
  int64_t note = 0;
  std::string name;
  TDateTime created = 0;
  TDateTime changed = 0;
};

struct TTabRows {
  std::unordered_map<int64_t, TTabRow> byId;
  std::unordered_map<int64_t, std::vector<int64_t>> byNote;  // in tab order
};

// The live tabs of the listed notes, without their texts.
TTabRows LoadTabRows(TDB& db, TNoteList& notes) {
  TTabRows out;
  TSQL& q = db.ExecReadSQL(
      "select idNoteTab,idNote,Name,Created,LastChanged from NoteTabFullView where Status=0 order by idNote,TabIndex");
  try {
    for (; !q.Eof(); q.Next()) {
      TTabRow row;
      row.id = q.Fields(0).AsInt64();
      row.note = q.Fields(1).AsInt64();
      if (!notes.FindItem(row.note)) continue;
      row.name = q.Fields(2).AsUTF8String();
      row.created = q.Fields(3).AsDateTime();
      row.changed = q.Fields(4).AsDateTime();
      out.byNote[row.note].push_back(row.id);
      out.byId.emplace(row.id, std::move(row));
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  return out;
}

// Stand-ins for notes of one database, to read and write single tabs
// without touching the notes of the run's lists.
class TTabScratch {
 public:
  explicit TTabScratch(TDB& db) : FList(db) {}

  // The stored tab (nullptr when it is gone), with or without its
  // formatted text.
  TNoteTab* Load(const TTabRow& row, bool formatted) {
    TNote& note = NoteOf(row.note);
    note.Tabs().LoadTab(row.id, formatted);
    TNoteTab* tab = note.Tabs().FindTab(row.id);
    // Not among the columns the model reads.
    if (tab) tab->SetCreated(row.created);
    return tab;
  }
  // A new tab of a note with a given identifier.
  TNoteTab& AddNew(int64_t idNote, int64_t idTab) {
    TNoteTab& tab = NoteOf(idNote).Tabs().AddNew();
    tab.SetidItem(idTab);
    return tab;
  }
  void Clear() { FList.Clear(); }

 private:
  TNote& NoteOf(int64_t id) {
    if (TNote* n = FList.FindNote(id)) return *n;
    TNote& n = static_cast<TNote&>(FList.AddNewItem());
    n.SetidItem(id);
    return n;
  }
  TNoteList FList;
};

struct TTabCopy {
  const TTabRow* from;
  int64_t to;      // the tab copied over (or made, when isNew)
  int64_t toNote;  // its note
  bool isNew;
  int64_t sourceNote;
  TSyncInfo* record;
};

// Runs the copies in one direction inside one transaction of its database;
// false when cancelled (nothing of it committed then).
bool RunCopies(TArchiveRun& run, const std::vector<TTabCopy>& copies, TDirection d, TSyncInfoList& map,
               std::unordered_map<int64_t, TKeptReason>& kept, std::vector<int64_t>& copied) {
  TDB& fromDB = d == dirToTarget ? static_cast<TDB&>(run.Source()) : run.Target();
  TDB& toDB = run.DBOf(d);
  const bool mapHere = &map.DB() == &toDB && d == dirToTarget;
  if (copies.empty() && !(mapHere && map.HasChanges())) return true;
  TTabScratch from(fromDB), to(toDB);
  std::vector<int64_t> done;
  auto mapState = map.SaveStoreState();
  const int count = static_cast<int>(copies.size());
  bool stored = run.StoreInTransaction(
      toDB,
      [&] {
        done.clear();
        for (int i = 0; i < count; ++i) {
          const TTabCopy& c = copies[i];
          TNoteTab* f = from.Load(*c.from, true);
          TNoteTab* t = nullptr;
          if (c.isNew) {
            t = &to.AddNew(c.toNote, c.to);
          } else {
            TTabRow row;
            row.id = c.to;
            row.note = c.toNote;
            t = to.Load(row, false);
          }
          TCopyResult result = f && t ? CopyNoteTab(run, *f, *t, d) : crFailed;
          if (result == crCopied) {
            t->Store(true);
            done.push_back(c.from->id);
          } else {
            // The newer side stays newer than the pair, so the next run
            // tries again; until then the source note stays.
            if (c.record && f && t) c.record->SetSyncTime(std::min(f->LastChanged(), t->LastChanged()));
            if (d == dirToTarget) kept.emplace(c.sourceNote, result == crReadOnly ? krReadOnly : krNotCopied);
          }
          from.Clear();
          to.Clear();
          StatusProgress(i + 1, count);
          if (run.CheckCancelled()) return false;
        }
        if (mapHere) map.Store(false, true);
        return !run.CheckCancelled();
      },
      [&] { map.RestoreStoreState(mapState); });
  if (stored) copied.insert(copied.end(), done.begin(), done.end());
  return stored;
}

}  // namespace

TCopyResult CopyNoteTab(TArchiveRun& run, TNoteTab& from, TNoteTab& to, TDirection d) {
  if (to.ReadOnly() && to.IsStored()) return crReadOnly;
  if (!from.FormatedTextLoaded()) from.LoadFormatedText();
  to.Assign(from, false);
  to.SetAccess(run.MapMask(from.ReadAccess(), d));
  to.SetStatusReadOnly(from.StatusReadOnly());
  to.SetIndex(from.Index());
  to.SetCreated(from.Created());
  to.SetLastChanged(from.LastChanged());
  return crCopied;
}

bool TransferNoteTabs(TArchiveRun& run, TNoteList& sourceNotes, TNoteList& targetNotes,
                      const TArchiveOptions& options, std::unordered_map<int64_t, TKeptReason>& kept) {
  StatusNextStep();
  TSyncInfoList& notes = run.List(slNotes);
  TSyncInfoList& map = run.List(slNoteTabs);
  TTabRows sources = LoadTabRows(run.Source(), sourceNotes);
  TTabRows targets = LoadTabRows(run.Target(), targetNotes);
  if (run.CheckCancelled()) return false;

  // As with the notes: a pair whose archive tab is gone while the source
  // tab lives goes (the tab is copied again); a pair whose source tab is
  // gone stays, so that its archive tab is never taken for another tab.
  for (int i = map.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = map[i];
    if (sources.byId.count(r.idLocalRecord()) && !targets.byId.count(r.idRecord())) run.DropRecord(map, r);
  }

  // Candidates: the unpaired tabs of old source notes whose note has a
  // live archive copy.
  std::unordered_map<int64_t, std::vector<const TTabRow*>> candidates;  // by source note
  std::unordered_map<const TTabRow*, bool> taken;
  for (int i = 0; i < sourceNotes.Count(); ++i) {
    TNote& s = sourceNotes.Get(i);
    if (!IsArchivable(&s, itNote, options)) continue;
    TSyncInfo* pair = notes.FindLocal(s.idItem());
    if (!pair || !targetNotes.FindItem(pair->idRecord())) continue;
    auto tabs = sources.byNote.find(s.idItem());
    if (tabs == sources.byNote.end()) continue;
    for (int64_t id : tabs->second)
      if (!map.FindLocal(id)) candidates[s.idItem()].push_back(&sources.byId.at(id));
  }

  std::vector<TTabCopy> toTarget, toSource;
  auto plan = [&](const TTabRow& s, const TTabRow& t, TSyncInfo& record, bool toArchive) {
    if (toArchive)
      toTarget.push_back({&s, t.id, t.note, false, s.note, &record});
    else
      toSource.push_back({&t, s.id, s.note, false, s.note, &record});
    record.SetSyncTime(LaterOf(s.changed, t.changed));
  };
  // Whether two tabs of one name hold the same text: only then is an
  // unpaired archive tab taken for a source tab.
  TTabScratch sourceScratch(run.Source()), targetScratch(run.Target());
  auto sameText = [&](const TTabRow& s, const TTabRow& t) {
    TNoteTab* a = sourceScratch.Load(s, false);
    TNoteTab* b = targetScratch.Load(t, false);
    bool same = a && b && a->Text() == b->Text();
    sourceScratch.Clear();
    targetScratch.Clear();
    return same;
  };

  StatusNextStep();
  const int noteCount = targetNotes.Count();
  for (int n = 0; n < noteCount; ++n) {
    TNote& tn = targetNotes.Get(n);
    TSyncInfo* notePair = notes.FindRecord(tn.idItem());
    TNote* sn = notePair ? sourceNotes.FindNote(notePair->idLocalRecord()) : nullptr;
    auto tabs = targets.byNote.find(tn.idItem());
    if (!sn || tabs == targets.byNote.end()) continue;
    auto cands = candidates.find(sn->idItem());
    for (int64_t id : tabs->second) {
      const TTabRow& t = targets.byId.at(id);
      if (TSyncInfo* record = map.FindRecord(t.id)) {
        auto s = sources.byId.find(record->idLocalRecord());
        if (s == sources.byId.end()) continue;
        TDateTime since = record->LastChanged();
        bool targetNewer = t.changed > since, sourceNewer = s->second.changed > since;
        if (!targetNewer && !sourceNewer) continue;
        bool toArchive = targetNewer && sourceNewer ? s->second.changed > t.changed : sourceNewer;
        plan(s->second, t, *record, toArchive);
        record->SetChanged();
      } else if (cands != candidates.end()) {
        auto& list = cands->second;
        for (size_t k = list.size(); k-- > 0;) {
          const TTabRow& s = *list[k];
          if (taken[&s] || s.name != t.name || !sameText(s, t)) continue;
          taken[&s] = true;
          TSyncInfo& record = map.Pair(t.id, s.id);
          record.SetSyncTime(LaterOf(s.changed, t.changed));
          if (std::fabs(s.changed - t.changed) >= kSameTime) plan(s, t, record, s.changed > t.changed);
          break;
        }
      }
    }
    StatusProgress(n + 1, noteCount);
    if (run.CheckCancelled()) return false;
  }

  StatusNextStep();
  // The rest become new tabs of the archive copies of their notes.
  for (auto& [idNote, list] : candidates) {
    TNote* tn = targetNotes.FindNote(notes.ToRecord(idNote));
    for (const TTabRow* s : list) {
      if (taken[s]) continue;
      if (!tn || tn->ReadOnly()) {
        kept.emplace(idNote, krReadOnly);
        continue;
      }
      int64_t id = NewItemID(itNoteTab);
      TSyncInfo& record = map.Pair(id, s->id);
      record.SetSyncTime(s->changed);
      toTarget.push_back({s, id, tn->idItem(), true, idNote, nullptr});
    }
    if (run.CheckCancelled()) return false;
  }
  if (run.DryRun()) return !run.CheckCancelled();

  StatusNextStep();
  if (!RunCopies(run, toSource, dirToSource, map, kept, run.TabsCopiedBack())) return false;
  StatusNextStep();
  if (!RunCopies(run, toTarget, dirToTarget, map, kept, run.TabsCopied())) return false;
  // Pairs kept in the source follow the copies they point to.
  if (&map.DB() != &static_cast<TDB&>(run.Target())) map.Store(false, false);
  return !run.CheckCancelled();
}

}  // namespace qelm
