#pragma once
// The sample generators of the kinds beyond tasks (to-dos, contacts,
// password entries), called by GenerateSample after the tasks. Each writes
// its items through the item model, puts a share in the trash and adds a
// share of exact duplicates; each reports progress as items done of all
// the sample's items and stops when the user cancels (ECancelled).
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "sample/sample.h"

namespace qelm {

class TDatabase;

// What the generators share: the database, the options, the reference day,
// the users' bits, the generator of choices and the progress so far.
struct TSampleContext {
  TDatabase& DB;
  const TSampleOptions& Options;
  TDateTime Today;
  std::vector<uint64_t> UserMasks;
  std::mt19937_64 Random;
  int Done = 0;
  // Contacts stored so far (assignees of to-dos come from them).
  std::vector<int64_t> Contacts;

  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(Random); }
  bool Chance(double share) { return std::uniform_real_distribution<double>(0, 1)(Random) < share; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }
  // A day of the three years before the reference day.
  TDateTime Day() { return Today - static_cast<double>(Below(3 * 365)); }
  // Progress by count more items; throws ECancelled when asked to stop.
  void Progress(int count);
  // Takes count random identifiers out of pool, joined by ",".
  std::string TakeIDs(std::vector<int64_t>& pool, int count) {
    std::string ids;
    for (int i = 0; i < count && !pool.empty(); ++i) {
      size_t k = Below(pool.size());
      if (!ids.empty()) ids += ',';
      ids += std::to_string(pool[k]);
      pool.erase(pool.begin() + static_cast<long>(k));
    }
    return ids;
  }
};

// The items of a kind to put in the trash: the trash share, at least one.
inline int TrashCount(const TSampleContext& c, int items) {
  if (c.Options.TrashShare <= 0 || items == 0) return 0;
  return std::max(1, static_cast<int>(c.Options.TrashShare * items + 0.5));
}

TSampleKindReport MakeSampleContacts(TSampleContext& context, int count);
TSampleKindReport MakeSampleToDos(TSampleContext& context, int count);
TSampleKindReport MakeSamplePasswords(TSampleContext& context, int count);

}  // namespace qelm
