/*
 * Reads, copies and writes mail rules with their conditions and actions through database views,
 * folding two rule flags into the stored name as prefixes. A TMailRuleList owns its rules, and
 * each rule reaches the database through its list. A rule stores its own row only when modified,
 * and rewrites its conditions and actions separately by deleting and inserting them. Rule setters
 * compare before writing, so an unchanged value leaves the rule unmodified, while conditions and
 * actions are plain vectors edited directly. Writes use transaction 1, which is started and
 * committed here unless the caller says it already holds one.
 */
#include "mail/mailrule.h"

#include "base/random.h"
#include "db/tdb.h"
#include "items/item.h"
#include "items/itemsql.h"
#include "mail/recordlist.h"

namespace qelm {
namespace {

constexpr const char* kOutPrefix = "^^^^^";
constexpr const char* kNoSpamPrefix = "~~~~~";
constexpr const char* kHeaderSeparator = "&!&!&";

}  // namespace

// Gives the text up to the first separator; a text with no separator has no header name, so the
// result is an empty string.
std::string TMailRuleCondition::CustomHeaderName() const {
  const size_t at = Text.find(kHeaderSeparator);
  return at == std::string::npos ? std::string() : Text.substr(0, at);
}

// Gives the text after the first separator, or the whole text when there is none: for
// "X-Tag&!&!&urgent" this is "urgent", and CustomHeaderName gives "X-Tag".
std::string TMailRuleCondition::CustomHeaderText() const {
  const size_t at = Text.find(kHeaderSeparator);
  return at == std::string::npos ? Text : Text.substr(at + std::string_view(kHeaderSeparator).size());
}

// The out prefix goes before the no-spam prefix, the order DecodeRuleName strips them in. The name
// "Bulk", for outgoing mail with the spam filter off, is stored as "^^^^^~~~~~Bulk". With both
// flags at their defaults the name is stored unchanged.
std::string EncodeRuleName(const std::string& name, bool applyToOut, bool applySpamFilter) {
  std::string out;
  if (applyToOut) out += kOutPrefix;
  if (!applySpamFilter) out += kNoSpamPrefix;
  return out + name;
}

// Each prefix is tested once, the out prefix first, so "~~~~~^^^^^X" decodes to applyToOut false,
// the spam filter off and the name "^^^^^X".
void DecodeRuleName(const std::string& stored, std::string& name, bool& applyToOut, bool& applySpamFilter) {
  std::string_view rest = stored;
  applyToOut = rest.starts_with(kOutPrefix);
  if (applyToOut) rest.remove_prefix(std::string_view(kOutPrefix).size());
  applySpamFilter = !rest.starts_with(kNoSpamPrefix);
  if (!applySpamFilter) rest.remove_prefix(std::string_view(kNoSpamPrefix).size());
  name = std::string(rest);
}

// ---------------------------------------------------------------------------
// TMailRule

TMailRule::TMailRule(TMailRuleList& list) : FList(&list), FidRule(0), FLastChanged(Now()) {}

// A value equal to the current one returns early and leaves LastChanged and the modified flag
// alone; any real change stamps the current time and marks the rule for Store.
template <typename T>
void TMailRule::Set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  FLastChanged = Now();
  FModified = true;
}

void TMailRule::SetLastChanged(TDateTime value) { Set(FLastChanged, value); }
void TMailRule::SetName(const std::string& value) { Set(FName, value); }
void TMailRule::SetEnabled(bool value) { Set(FEnabled, value); }
void TMailRule::SetApplyAll(bool value) { Set(FApplyAll, value); }
void TMailRule::SetIndex(int32_t value) { Set(FIndex, value); }
void TMailRule::SetApplyToOutMessages(bool value) { Set(FApplyToOut, value); }
void TMailRule::SetApplySpamFilter(bool value) { Set(FApplySpamFilter, value); }

TMailRuleCondition& TMailRule::AddNewCondition() {
  TMailRuleCondition c;
  // RandomBelow(2^31) yields at most 2^31-1, which fits an int32_t; the identifier is not checked
  // against the rule's other conditions.
  c.idCondition = static_cast<int32_t>(RandomBelow(uint64_t{1} << 31));
  FConditions.push_back(c);
  return FConditions.back();
}

TMailRuleAction& TMailRule::AddNewAction() {
  FActions.emplace_back();
  return FActions.back();
}

bool TMailRule::HasAttachmentsAction() const {
  for (const TMailRuleAction& a : FActions)
    if (a.Action == kSaveAttachmentsAction) return true;
  return false;
}

// Name, enabled, apply-all and index go through the setters. The rule still ends modified, and
// from's change time overwrites the times those setters stamped.
void TMailRule::Assign(const TMailRule& from, const std::function<int32_t(int32_t)>& mapFolder) {
  SetName(from.FName);
  SetEnabled(from.FEnabled);
  SetApplyAll(from.FApplyAll);
  SetIndex(from.FIndex);
  // Conditions are rebuilt through AddNewCondition, so the copies get new random identifiers
  // instead of from's.
  FConditions.clear();
  for (const TMailRuleCondition& c : from.FConditions) {
    TMailRuleCondition& copy = AddNewCondition();
    copy.Field = c.Field;
    copy.Check = c.Check;
    copy.Text = c.Text;
  }
  FActions.clear();
  for (const TMailRuleAction& a : from.FActions) {
    TMailRuleAction& copy = AddNewAction();
    copy.Action = a.Action;
    // A folder of 0 stays 0 without calling mapFolder; an empty mapFolder keeps every folder
    // identifier as it is.
    copy.idFolder = a.idFolder == 0 ? 0 : (mapFolder ? mapFolder(a.idFolder) : a.idFolder);
    // The action's text is its argument (an address to forward to, a
    // tag, a program): without it the copied action does nothing.
    copy.Text = a.Text;
  }
  FLastChanged = from.FLastChanged;
  FModified = true;
}

// Columns follow kLoadFields. Enabled is any nonzero value, but ApplyAll must be exactly 1, so a
// stored 2 reads as enabled but not apply-all.
void TMailRule::LoadRecord(TSQL& sql) {
  FidRule = sql.Fields(0).AsInteger();
  FLastChanged = sql.Fields(1).AsDateTime();
  DecodeRuleName(sql.Fields(2).AsUTF8String(), FName, FApplyToOut, FApplySpamFilter);
  FEnabled = sql.Fields(3).AsInteger() != 0;
  FApplyAll = sql.Fields(4).AsInteger() == 1;
  FIndex = sql.Fields(5).AsInteger();
  FModified = false;
}

void TMailRule::Store(bool inTransaction) {
  if (!FModified) return;
  TDB& db = FList->DB();
  // If anything below throws, FModified stays true, so a later Store writes the row again.
  if (!inTransaction) db.StartTransaction(1);
  UpdateOrInsert(db,
                 "update MailRuleView set LastChanged=:P0,Name=:P1,Enabled=:P2,ApplyAll=:P3,RuleIndex=:P4 where "
                 "idRule=:P5",
                 "insert into MailRuleView (LastChanged,Name,Enabled,ApplyAll,RuleIndex,idRule) "
                 "values(:P0,:P1,:P2,:P3,:P4,:P5)",
                 [&](TSQL& q) {
                   q.Params(0).SetDateTime(FLastChanged);
                   q.Params(1).SetBytes(EncodeRuleName(FName, FApplyToOut, FApplySpamFilter));
                   q.Params(2).SetInteger(FEnabled ? 1 : 0);
                   q.Params(3).SetInteger(FApplyAll ? 1 : 0);
                   q.Params(4).SetInteger(SmallIndex(FIndex));
                   q.Params(5).SetInteger(FidRule);
                 });
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
}

// Conditions keep their stored identifiers here, unlike in Assign. No order is asked for, so rows
// come in the order the database returns them.
void TMailRule::LoadCondActions() {
  FConditions.clear();
  FActions.clear();
  TDB& db = FList->DB();
  TSQL& c = db.PrepareReadSQL("select idCondition,Field,NCheck,Text from MailRuleConditionView where idRule=:P0");
  c.Params(0).SetInteger(FidRule);
  c.ExecQuery();
  for (; !c.Eof(); c.Next())
    FConditions.push_back({c.Fields(0).AsInteger(), c.Fields(1).AsInteger(), c.Fields(2).AsInteger(),
                           c.Fields(3).AsUTF8String()});
  c.Close();
  TSQL& a = db.PrepareReadSQL("select NAction,idFolder,Text from MailRuleActionView where idRule=:P0");
  a.Params(0).SetInteger(FidRule);
  a.ExecQuery();
  for (; !a.Eof(); a.Next())
    FActions.push_back({a.Fields(0).AsInteger(), a.Fields(1).AsInteger(), a.Fields(2).AsUTF8String()});
  a.Close();
}

void TMailRule::StoreCondActions(bool inTransaction) {
  TDB& db = FList->DB();
  if (!inTransaction) db.StartTransaction(1);
  // Deleting everything first makes the stored set match memory exactly: a condition removed in
  // memory disappears, and empty vectors leave the rule with none.
  db.ExecWriteSQL(1, "delete from MailRuleConditionView where idRule=:P0", FidRule, true);
  db.ExecWriteSQL(1, "delete from MailRuleActionView where idRule=:P0", FidRule, true);
  for (const TMailRuleCondition& c : FConditions) {
    TSQL& q = db.PrepareWriteSQL(
        1, "insert into MailRuleConditionView (idRule,idCondition,Field,NCheck,Text) values(:P0,:P1,:P2,:P3,:P4)");
    q.Params(0).SetInteger(FidRule);
    q.Params(1).SetInteger(c.idCondition);
    q.Params(2).SetInteger(c.Field);
    q.Params(3).SetInteger(c.Check);
    q.Params(4).SetBytes(c.Text);
    q.ExecQuery();
  }
  for (const TMailRuleAction& a : FActions) {
    TSQL& q =
        db.PrepareWriteSQL(1, "insert into MailRuleActionView (idRule,NAction,idFolder,Text) values(:P0,:P1,:P2,:P3)");
    q.Params(0).SetInteger(FidRule);
    q.Params(1).SetInteger(a.Action);
    q.Params(2).SetInteger(a.idFolder);
    q.Params(3).SetBytes(a.Text);
    q.ExecQuery();
  }
  if (!inTransaction) db.CommitTransaction(1);
}

// ---------------------------------------------------------------------------
// TMailRuleList

const char* const TMailRuleList::kLoadFields = "idRule,LastChanged,Name,Enabled,ApplyAll,RuleIndex";

TMailRuleList::TMailRuleList(TDB& db) : FDB(&db) {}
TMailRuleList::~TMailRuleList() = default;

int TMailRuleList::IndexOfRule(int32_t idRule) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidRule == idRule) return i;
  return -1;
}

TMailRule* TMailRuleList::FindRule(int32_t idRule) const {
  const int i = IndexOfRule(idRule);
  return i < 0 ? nullptr : FItems[i].get();
}

// draw takes NewIntID(100) values until one is held by no rule in this list. UnusedID gets the
// first value, the query on MailRuleView and draw for any further values.
TMailRule& TMailRuleList::AddNew() {
  auto rule = std::make_unique<TMailRule>(*this);
  auto draw = [this] {
    for (;;) {
      const int32_t id = NewIntID(100);
      if (IndexOfRule(id) < 0) return static_cast<int64_t>(id);
    }
  };
  rule->FidRule = static_cast<int32_t>(UnusedID(*FDB, "select idRule from MailRuleView where idRule=:P0", draw(), draw));
  // The index is set directly rather than through SetIndex: with three rules listed, the new one
  // gets index 3, last in the order. The rule is already modified from its construction.
  rule->FIndex = Count();
  FItems.push_back(std::move(rule));
  return *FItems.back();
}

// An identifier not in the list returns without touching the database. Otherwise the row is
// deleted before the rule leaves memory, so a failing delete keeps the rule listed.
void TMailRuleList::DeleteRule(int32_t idRule, bool inTransaction) {
  const int i = IndexOfRule(idRule);
  if (i < 0) return;
  FDB->ExecWriteSQL(1, "delete from MailRuleView where idRule=:P0", idRule, inTransaction);
  FItems.erase(FItems.begin() + i);
}

void TMailRuleList::ReadRules(TSQL& q) { ReadRecords(*this, FItems, q); }

void TMailRuleList::LoadAll() {
  FItems.clear();
  ReadRules(FDB->ExecReadSQL(std::string("select ") + kLoadFields + " from MailRuleView order by RuleIndex"));
}

void TMailRuleList::LoadEnabled() {
  FItems.clear();
  ReadRules(
      FDB->ExecReadSQL(std::string("select ") + kLoadFields + " from MailRuleView where Enabled>0 order by RuleIndex"));
}

// SplitIDs parses the text and InLists groups the identifiers into in-list texts, with one query
// each; RuleIndex orders rows within each query.
void TMailRuleList::Load(const std::string& ids) {
  FItems.clear();
  const std::vector<int64_t> list = SplitIDs(ids);
  for (const std::string& in : InLists(list))
    ReadRules(FDB->ExecReadSQL(std::string("select ") + kLoadFields + " from MailRuleView where idRule in(" + in +
                               ") order by RuleIndex"));
}

void TMailRuleList::LoadCondActions() {
  for (auto& rule : FItems) rule->LoadCondActions();
}

void TMailRuleList::Store(bool inTransaction) { StoreRecords(*FDB, FItems, inTransaction, {&TMailRule::FModified}); }

// An empty list starts no transaction. Each rule stores with inTransaction true, so all deletes
// and inserts share the one transaction 1, whether it is opened here or held by the caller.
void TMailRuleList::StoreCondActions(bool inTransaction) {
  if (FItems.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  for (auto& rule : FItems) rule->StoreCondActions(true);
  if (!inTransaction) FDB->CommitTransaction(1);
}

}  // namespace qelm
