/*
 * Keeps the passwords the prompt was asked to remember in one function-local list, with at most
 * one record per item identifier. RememberPassword adds a record or replaces one,
 * FindRememberedPassword and TakeRememberedPassword look them up, and ForgetRememberedPasswords
 * overwrites them all and then drops them. Expired records are never removed;
 * TakeRememberedPassword compares the end time with now at each call.
 */
#include "env/passwords.h"

#include <algorithm>
#include <vector>

namespace qelm {

namespace {

std::vector<TPassword>& Remembered() {
  static std::vector<TPassword> list;
  return list;
}

// The bytes are zeroed before the string is emptied, so the old text does not stay in the buffer.
void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

TDateTime RememberedUntil(int remembIndex, TDateTime now) {
  constexpr double kMinute = 1.0 / (24 * 60);
  switch (remembIndex) {
    // Entry 1 is 600 minutes, or ten hours; entry 2 is one whole day.
    case 1: return now + 10 * 60 * kMinute;
    case 2: return now + 1.0;
    default: return now + 10 * kMinute;
  }
}

// The pointer goes into the vector: a later RememberPassword that adds a record, or
// ForgetRememberedPasswords, can invalidate it.
const TPassword* FindRememberedPassword(int64_t id) {
  if (id == 0) return nullptr;
  for (const TPassword& p : Remembered())
    if (p.ID == id) return &p;
  return nullptr;
}

bool TakeRememberedPassword(int64_t id, TDateTime now, std::string& password) {
  const TPassword* p = FindRememberedPassword(id);
  // An end time equal to now still counts as valid.
  if (!p || p->EndTime < now) return false;
  password = p->Password;
  return true;
}

void RememberPassword(int64_t id, const std::string& password, int remembIndex, TDateTime now) {
  if (id == 0) return;
  auto& list = Remembered();
  auto it = std::find_if(list.begin(), list.end(), [&](const TPassword& p) { return p.ID == id; });
  // A new item gets an empty record first, so the same steps below fill both new and existing
  // records.
  if (it == list.end()) it = list.insert(list.end(), TPassword{id, {}, 0, 0});
  Wipe(it->Password);
  it->Password = password;
  it->EndTime = RememberedUntil(remembIndex, now);
  it->RemembIndex = remembIndex;
}

void ForgetRememberedPasswords() {
  for (TPassword& p : Remembered()) Wipe(p.Password);
  Remembered().clear();
}

}  // namespace qelm
