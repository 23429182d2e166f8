// Sample contacts: every kind of field value, address blocks, dates with and
// without a year, pictures, nested groups with members; some old, some in
// the trash, a share of exact duplicates.
#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "db/database.h"
#include "env/status.h"
#include "items/contact.h"
#include "sample/sample_kinds.h"

namespace qelm {
namespace {

// First names, last names and the other lists below are drawn from with Pick, each entry equally
// likely.
const char* const kFirst[] = {"Anna", "Bert",  "Clara", "Dora", "Emil",  "Frieda", "G\xC3\xBCnter", "Hana",
                              "Ivo",  "Jana",  "Kemal", "Lotte", "Mika", "Nora",   "Otto",          "Zo\xC3\xAB"};
const char* const kLast[] = {"Berg",    "Klein",   "Jones",  "Ruiz",   "M\xC3\xBCller", "Nov\xC3\xA1k",
                             "Okafor",  "Schmidt", "Tanaka", "Wei\xC3\x9F", "Y\xC4\xB1lmaz", "van Dijk"};
// Three of the eight entries are empty, so a contact that gets a company field often gets an empty
// one.
const char* const kCompany[] = {"", "", "", "ACME GmbH", "Caf\xC3\xA9 Central", "M\xC3\xBCller & Co", "Northwind",
                                "<Initech>"};
const char* const kStreet[] = {"Hauptstra\xC3\x9F" "e 5", "Rue de la Paix 12", "Main Street 1", "Ulica D\xC5\x82uga 7"};
const char* const kCity[] = {"Berlin", "Krak\xC3\xB3w", "M\xC3\xBCnchen", "Z\xC3\xBCrich", "Lyon", "Oslo"};
// Two of the six entries are empty, so about a third of contacts get no tags.
const char* const kTags[] = {"", "", "family", "work", "customer", "work,vip"};
const char* const kSizes[] = {"S", "M", "L", "XL"};

// Indexes into the field list for the user-defined fields, -1 when a field is missing. HolidayHead
// is the ID of the address block's first field, or 0 when there is no block.
struct TContactFields {
  int Size, Newsletter, Vip, Hobbies, Since, Holiday, Gate;
  int32_t HolidayHead;
};

// The user-defined fields of the sample, made once per database.
TContactFields MakeFields(TContactFieldList& fields) {
  // Reuses an enabled field with the same name and type. A missing field, or one at or past
  // EnabledCount, makes AddField add a new one. Values are set only for a valid index and a
  // nonempty list.
  auto field = [&](const char* name, TFieldType type, std::vector<std::string> values) {
    int i = fields.IndexOfField(name, type, false);
    if (i < 0 || i >= fields.EnabledCount()) i = fields.AddField(name, type);
    if (i >= 0 && !values.empty()) fields.Get(i).SetValues(values);
    return i;
  };
  TContactFields f;
  f.Size = field("Shirt size", ftComboBox, {"S", "M", "L", "XL"});
  f.Newsletter = field("Newsletter", ftYesNo, {"Yes please", "No thanks"});
  f.Vip = field("VIP", ftCheckBox, {});
  f.Hobbies = field("Hobbies", ftCheckList, {"chess", "golf", "music", "hiking"});
  f.Since = field("Customer since", ftDate, {});
  // A date that needs no yearly task.
  if (f.Since >= 0) fields.Get(f.Since).SetTaskCategory(-1);
  f.Holiday = fields.IndexOfField("Holiday home", ftAddress, false);
  if (f.Holiday < 0) f.Holiday = fields.AddAddress("Holiday home", 0);
  f.HolidayHead = f.Holiday >= 0 ? fields.Get(f.Holiday).idField() : 0;
  // The gate code joins the holiday address block through its head field's ID, so it is added only
  // when that block exists.
  f.Gate = f.HolidayHead ? fields.AddAddressField("Gate code", f.HolidayHead, 0) : -1;
  // Stored once here, before any contact refers to these fields.
  fields.Store(false);
  return f;
}

std::string Picture(TSampleContext& c) {
  // Opaque bytes that start like an image; nothing reads them.
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  size_t n = 200 + c.Below(1800);
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(c.Below(256));
  return bytes;
}

void Fill(TSampleContext& c, TContact& ct, const TContactFields& f) {
  std::string first = c.Pick(kFirst), last = c.Pick(kLast);
  ct.SetFieldByID(kFirstNameField, first);
  ct.SetFieldByID(kLastNameField, last);
  if (c.Chance(0.4)) ct.SetFieldByID(kCompanyField, c.Pick(kCompany));
  ct.SetFieldByID(3, "+49 30 " + std::to_string(100000 + c.Below(900000)));
  if (c.Chance(0.5)) ct.SetFieldByID(4, "+49 170 " + std::to_string(1000000 + c.Below(9000000)));
  // A space in a last name becomes a dot, so "van Dijk" gives "…van.Dijk" before the domain.
  std::string mail = first + "." + last + "@example.org";
  std::replace(mail.begin(), mail.end(), ' ', '.');
  ct.SetFieldByID(5, mail);
  if (c.Chance(0.7)) {
    ct.SetFieldByID(6, c.Pick(kStreet));
    ct.SetFieldByID(7, c.Pick(kCity));
    ct.SetFieldByID(9, std::to_string(10000 + c.Below(89999)));
  }
  if (f.HolidayHead && c.Chance(0.05)) {
    ct.SetFieldByID(f.HolidayHead, c.Pick(kStreet));
    // The street goes in the head field and the city in the field whose ID comes right after it.
    ct.SetFieldByID(f.HolidayHead + 1, c.Pick(kCity));
    if (f.Gate >= 0) ct.SetField(f.Gate, std::to_string(c.Below(10000)));
  }
  // Yearly tasks are many rows each: only a few contacts have dates.
  if (c.Chance(0.04)) {
    // Days run only from 1 to 28, so every month gives a valid date.
    int month = 1 + static_cast<int>(c.Below(12)), day = 1 + static_cast<int>(c.Below(28));
    // Some without a year (stored in the year 1900).
    int year = c.Chance(0.3) ? 1900 : 1950 + static_cast<int>(c.Below(55));
    ct.SetFieldByID(kBirthdayField, FieldDateText(EncodeDate(year, month, day)));
  }
  // Ten years (3650 days) before a random day of the sample's three years.
  if (c.Chance(0.01)) ct.SetFieldByID(kAnniversaryField, FieldDateText(c.Day() - 3650));
  if (f.Size >= 0 && c.Chance(0.3)) ct.SetField(f.Size, c.Pick(kSizes));
  if (f.Newsletter >= 0 && c.Chance(0.5)) ct.SetField(f.Newsletter, c.Chance(0.5) ? "Yes please" : "No thanks");
  if (f.Vip >= 0 && c.Chance(0.1)) ct.SetField(f.Vip, "1");
  if (f.Hobbies >= 0 && c.Chance(0.3)) ct.SetField(f.Hobbies, c.Chance(0.5) ? "chess, music" : "golf");
  if (f.Since >= 0 && c.Chance(0.2)) ct.SetField(f.Since, FieldDateText(c.Day()));
  if (c.Chance(0.3)) {
    std::string notes = "Met at " + std::string(c.Pick(kCity)) + ".\r\n<b>Important:</b> call back";
    // One in twenty notes grows by 150 more lines, which makes a long notes text.
    if (c.Chance(0.05))
      for (int i = 0; i < 150; ++i) notes += "\r\nNote line " + std::to_string(i) + ": \xC3\xA4\xC3\xB6\xC3\xBC";
    ct.SetNotesHTML(notes);
  }
  if (c.Chance(0.1)) ct.SetPicture(Picture(c));
  ct.SetTags(c.Pick(kTags));
  // Bit 1 plus the mask of a user other than the first, chosen from index 1 onward. This needs at
  // least two masks.
  if (c.Chance(0.1) && c.UserMasks.size() > 1) ct.SetAccess(1 | c.UserMasks[1 + c.Below(c.UserMasks.size() - 1)]);
}

}  // namespace

// Done adds up over every kind, and the total is at least 1. Cancelling throws only after the
// progress has been shown.
void TSampleContext::Progress(int count) {
  Done += count;
  StatusProgress(Done, std::max(Options.Items, 1));
  if (StatusCancelled()) throw ECancelled();
}

TSampleKindReport MakeSampleContacts(TSampleContext& c, int count) {
  TSampleKindReport report;
  // No fields and no groups are made when there are no contacts.
  if (count <= 0) return report;
  TContactList list(c.DB);
  TContactFields fields = MakeFields(list.Fields());
  const int kBatch = 500;
  // IDs are read after Store and before Clear, so c.Contacts receives each stored contact of the
  // batch.
  auto flush = [&] {
    list.Store(false);
    for (int i = 0; i < list.Count(); ++i) c.Contacts.push_back(list.Get(i).idItem());
    c.Progress(list.Count());
    list.Clear();
  };
  for (int i = 0; i < count; ++i) {
    // The source comes from the current batch, because the list is cleared at every flush.
    // Duplicates count toward Items as well.
    if (list.Count() > 0 && c.Chance(c.Options.DuplicateShare)) {
      // An exact duplicate of a contact made earlier.
      TContact& source = list.Get(static_cast<int>(c.Below(list.Count())));
      list.AddNew().Assign(source, false);
      ++report.Duplicates;
      ++report.Items;
      if (list.Count() >= kBatch) flush();
      continue;
    }
    TContact& ct = list.AddNew();
    Fill(c, ct, fields);
    // Old contacts: made and last changed long ago.
    if (c.Chance(0.3)) {
      // A random sample day minus a year, so old contacts are one to four years old.
      TDateTime old = c.Day() - 365;
      ct.SetCreated(old);
      ct.SetLastChanged(old);
    }
    ++report.Items;
    if (list.Count() >= kBatch) flush();
  }
  flush();

  // Groups in a tree, with members.
  TContactList groups(c.DB, true);
  const char* names[][2] = {{"Family", ""}, {"Cousins", "Family"}, {"Work", ""}, {"Team A", "Work"}, {"Friends", ""}};
  for (auto& n : names) {
    auto& g = static_cast<TContactGroup&>(groups.AddNew());
    g.SetFieldByID(kGroupNameField, n[0]);
    if (*n[1])
      for (int k = 0; k < groups.Count(); ++k)
        if (groups.Get(k).Subject() == n[1]) g.SetidParent(groups.Get(k).idItem());
    // Between 2 and 21 draws, capped by the number of contacts. The same contact can be drawn
    // twice.
    size_t members = std::min<size_t>(c.Contacts.size(), 2 + c.Below(20));
    for (size_t m = 0; m < members; ++m) g.AddContact(c.Contacts[c.Below(c.Contacts.size())]);
    ++report.Groups;
  }
  groups.Store(false);

  // Some contacts and the last group go to the trash.
  std::string ids = c.TakeIDs(c.Contacts, TrashCount(c, report.Items));
  TContactList trashed(c.DB);
  trashed.Load(ids);
  report.Trashed = trashed.Count();
  trashed.DeleteItems(ids, true, false);
  // The last group is trashed whenever any trash share is set. It does not count in
  // report.Trashed.
  if (c.Options.TrashShare > 0) groups.DeleteItem(&groups.Get(groups.Count() - 1), true, false);
  return report;
}

}  // namespace qelm
