#pragma once
// Mail rules (MailRules through MailRuleView) with their conditions and
// actions (MailRuleConditionView, MailRuleActionView). This program never
// applies rules; it loads, copies and stores them, keeping every code as a
// plain number.
//
// Two flags travel in the stored name: "^^^^^" in front when the rule
// applies to outgoing messages, then "~~~~~" when the spam filter is off;
// reading strips them in that order.
//
// New rules take a random identifier of at least 100 that no rule of the
// signed-in user holds. Main thread only. Database errors propagate; a
// list store that fails leaves its transaction for the caller to roll back
// and the rules' flags as they were.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qelm {

class TDB;
class TSQL;
class TMailRuleList;

struct TMailRuleCondition {
  int32_t idCondition = 0;
  int32_t Field = 0;
  int32_t Check = 0;
  // For a condition on a custom header: the header name, "&!&!&", the text.
  std::string Text;
  std::string CustomHeaderName() const;
  std::string CustomHeaderText() const;
};

struct TMailRuleAction {
  int32_t Action = 0;  // 10: save the attachments
  int32_t idFolder = 0;
  std::string Text;
};
inline constexpr int32_t kSaveAttachmentsAction = 10;

// The stored name of a rule and back.
std::string EncodeRuleName(const std::string& name, bool applyToOut, bool applySpamFilter);
void DecodeRuleName(const std::string& stored, std::string& name, bool& applyToOut, bool& applySpamFilter);

class TMailRule {
 public:
  // A new rule (fresh identifier, enabled, spam filter on, modified).
  explicit TMailRule(TMailRuleList& list);

  TMailRuleList& List() const { return *FList; }
  int32_t idRule() const { return FidRule; }
  TDateTime LastChanged() const { return FLastChanged; }
  void SetLastChanged(TDateTime value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool ApplyAll() const { return FApplyAll; }
  void SetApplyAll(bool value);
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  bool ApplyToOutMessages() const { return FApplyToOut; }
  void SetApplyToOutMessages(bool value);
  bool ApplySpamFilter() const { return FApplySpamFilter; }
  void SetApplySpamFilter(bool value);
  bool Modified() const { return FModified; }

  // Editing conditions and actions does not mark the rule modified; they
  // are rewritten by every StoreCondActions.
  std::vector<TMailRuleCondition>& Conditions() { return FConditions; }
  std::vector<TMailRuleAction>& Actions() { return FActions; }
  // A new condition with a random identifier below 2^31.
  TMailRuleCondition& AddNewCondition();
  TMailRuleAction& AddNewAction();
  bool HasAttachmentsAction() const;

  // The copy of from: name, enabled, apply-all, index, the conditions (new
  // identifiers), the actions with their texts and folders (each through
  // mapFolder, which gives 0 for a folder without a counterpart), and from's
  // last change. A new rule keeps its defaults for the two name flags, an
  // existing one its own.
  void Assign(const TMailRule& from, const std::function<int32_t(int32_t)>& mapFolder);

  // Nothing unless modified; update, else insert.
  void Store(bool inTransaction);
  void LoadCondActions();
  // Deletes the stored conditions and actions and inserts the ones in
  // memory.
  void StoreCondActions(bool inTransaction);
  void LoadRecord(TSQL& sql);

 private:
  friend class TMailRuleList;
  template <typename T>
  void Set(T& field, const T& value);

  TMailRuleList* FList;
  int32_t FidRule;
  TDateTime FLastChanged;
  std::string FName;
  bool FEnabled = true;
  bool FApplyAll = false;
  int32_t FIndex = 0;
  bool FModified = true;
  std::vector<TMailRuleCondition> FConditions;
  std::vector<TMailRuleAction> FActions;
  bool FApplyToOut = false;
  bool FApplySpamFilter = true;
};

class TMailRuleList {
 public:
  explicit TMailRuleList(TDB& db);
  ~TMailRuleList();
  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailRule& Get(int index) const { return *FItems[index]; }
  TMailRule& operator[](int index) const { return *FItems[index]; }
  // Searched from the last rule.
  int IndexOfRule(int32_t idRule) const;
  TMailRule* FindRule(int32_t idRule) const;
  // A new rule, last in the order.
  TMailRule& AddNew();
  void DeleteRule(int32_t idRule, bool inTransaction);
  void Clear() { FItems.clear(); }

  // Each empties the list first, then reads the rules in their order.
  void LoadAll();
  void LoadEnabled();
  void Load(const std::string& ids);
  void LoadCondActions();
  // Over all rules inside one transaction 1 unless inTransaction.
  void Store(bool inTransaction);
  void StoreCondActions(bool inTransaction);

  static const char* const kLoadFields;

 private:
  void ReadRules(TSQL& sql);
  TDB* FDB;
  std::vector<std::unique_ptr<TMailRule>> FItems;
};

}  // namespace qelm
