// Sample password entries: titles, users, masked secrets (with characters
// that look like tags), addresses, notes and a masked user field, in a tree
// of groups; some old, some in the trash, a share of exact duplicates.
#include <algorithm>
#include <cmath>

#include "db/database.h"
#include "items/password.h"
#include "sample/sample_kinds.h"

namespace qelm {
namespace {

const char* const kSites[] = {"Bank", "Mail", "Shop", "Forum", "Router", "Insurance", "Cloud", "Caf\xC3\xA9 Wi-Fi"};
const char* const kUsers[] = {"anna", "bert", "admin", "anna.berg@example.org", "team"};
const char* const kSymbols[] = {"<", ">", "&", "!", " ", "\xC3\xA9", "#"};

// Builds a secret of 8 to 19 pieces, each a symbol from kSymbols with chance 0.15 and otherwise
// one letter from kLetters. A symbol may take more than one byte, so the byte length can exceed
// the piece count.
std::string Secret(TSampleContext& c) {
  static const char kLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string s;
  size_t n = 8 + c.Below(12);
  for (size_t i = 0; i < n; ++i)
    s += c.Chance(0.15) ? std::string(c.Pick(kSymbols)) : std::string(1, kLetters[c.Below(sizeof kLetters - 1)]);
  return s;
}

}  // namespace

TSampleKindReport MakeSamplePasswords(TSampleContext& c, int count) {
  TSampleKindReport report;
  if (count <= 0) return report;
  TPassEntryList list(c.DB);
  TPassEntryFieldList& fields = list.Fields();
  // An index at or past EnabledCount is treated as no field, and a new masked field is added. If
  // AddField returns a negative index, pin stays negative and no entry gets a PIN.
  int pin = fields.IndexOfFieldByName("PIN");
  if (pin < 0 || pin >= fields.EnabledCount()) {
    pin = fields.AddField("PIN", 0);
    if (pin >= 0) fields.Get(pin).SetMasked(true);
  }
  // The fields are stored before any entry, so the entries can refer to the PIN field.
  fields.Store(false);

  std::vector<int64_t> stored;
  const int kBatch = 500;
  // Stores the batch and collects the ids for the groups and the trash below. It then clears the
  // list, so the list never holds more than kBatch entries and duplicates come only from the
  // current batch.
  auto flush = [&] {
    list.Store(false);
    for (int i = 0; i < list.Count(); ++i) stored.push_back(list.Get(i).idItem());
    c.Progress(list.Count());
    list.Clear();
  };
  for (int i = 0; i < count; ++i) {
    // A duplicate copies a random entry of the current batch and counts both as an item and as a
    // duplicate.
    if (list.Count() > 0 && c.Chance(c.Options.DuplicateShare)) {
      TPassEntry& source = list.Get(static_cast<int>(c.Below(list.Count())));
      list.AddNew().Assign(source, false);
      ++report.Duplicates;
      ++report.Items;
      if (list.Count() >= kBatch) flush();
      continue;
    }
    TPassEntry& e = list.AddNew();
    std::string site = c.Pick(kSites);
    e.SetFieldByID(kPassTitleField, site + " " + std::to_string(1 + c.Below(50)));
    e.SetFieldByID(802, c.Pick(kUsers));
    std::string secret = Secret(c);
    e.SetFieldByID(kPassPasswordField, secret);
    // The repeat field gets the same secret as the password field.
    e.SetFieldByID(kPassRepeatField, secret);
    if (c.Chance(0.6)) e.SetFieldByID(805, "https://" + std::to_string(c.Below(1000)) + ".example.org/login");
    if (pin >= 0 && c.Chance(0.2)) e.SetField(pin, std::to_string(1000 + c.Below(9000)));
    if (c.Chance(0.2)) e.SetFieldByIDHTML(kPassNotesField, "Changed <b>yearly</b>.\r\nSecurity question: pet");
    // Gives an icon index from -1 up to 18.
    e.SetIconIndex(static_cast<int32_t>(c.Below(20)) - 1);
    // With chance 0.1, grants access to one user mask other than the first, combined with bit 1.
    if (c.Chance(0.1) && c.UserMasks.size() > 1) e.SetAccess(1 | c.UserMasks[1 + c.Below(c.UserMasks.size() - 1)]);
    if (c.Chance(0.3)) {
      TDateTime old = c.Day() - 365;
      e.SetCreated(old);
      e.SetLastChanged(old);
    }
    ++report.Items;
    if (list.Count() >= kBatch) flush();
  }
  flush();

  TPassGroupList groups(c.DB);
  // A parent is found by title among the groups already added, so a parent must come before its
  // children in this array.
  const char* names[][2] = {{"Banking", ""}, {"Web", ""}, {"Social", "Web"}, {"Work", ""}};
  for (auto& n : names) {
    TPassGroup& g = groups.AddNew();
    g.SetTitle(n[0]);
    g.SetIconIndex(static_cast<int32_t>(c.Below(10)));
    if (*n[1])
      for (int k = 0; k < groups.Count(); ++k)
        if (groups.Get(k).Title() == n[1]) g.SetidParent(groups.Get(k).idItem());
    // Each group gets 1 to 15 entries, never more than were stored. They are picked at random,
    // possibly the same one more than once.
    size_t members = std::min<size_t>(stored.size(), 1 + c.Below(15));
    for (size_t m = 0; m < members; ++m) g.AddPassEntry(stored[c.Below(stored.size())]);
    ++report.Groups;
  }
  groups.Store(false);

  std::string ids = c.TakeIDs(stored, TrashCount(c, report.Items));
  TPassEntryList trashed(c.DB);
  // The ids are loaded first so that the trashed count is known before deleting.
  trashed.Load(ids);
  report.Trashed = trashed.Count();
  trashed.DeleteItems(ids, true, false);
  return report;
}

}  // namespace qelm
