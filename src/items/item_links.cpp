// What every item has beside its own row: its links, its attachments and
// the items related to it through links.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "db/tdb.h"
#include "items/attachment.h"
#include "items/item.h"
#include "items/itemlink.h"
#include "items/links.h"
#include "items/texttags.h"

namespace qelm {
namespace {

bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle) {
  auto it = std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return it != text.end();
}

int64_t ParseID(std::string_view text) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

// The block size of a database's content cipher: an enciphered value
// begins like the enciphered form of its first whole blocks, and of
// nothing shorter.
size_t CipherBlockSize(int cryptoAlg) {
  switch (cryptoAlg & 0x7F) {
    case 2:  // DES
    case 4:  // Blowfish
      return 8;
    case 3:  // triple DES on 24-byte blocks
      return 24;
    default:
      return 16;
  }
}

}  // namespace

const std::string& TQELMItem::SubjectHTML() const {
  if (!FSubjectHTMLLinksLoaded) {
    // A lazily expanded cache; items are never const objects.
    auto* self = const_cast<TQELMItem*>(this);
    self->FSubjectHTMLLinksLoaded = true;
    self->FSubjectHTML = self->ExpandLinks(FSubjectHTML);
  }
  return FSubjectHTML;
}

TLinkList& TQELMItem::Links() {
  if (!FLinks) {
    FLinks = std::make_unique<TLinkList>(*this, false);
    // Links are added to what is stored, never in place of it: a text not
    // read yet still names the stored rows.
    if (FIsStored) FLinks->Load();
  }
  return *FLinks;
}

TLinkList& TQELMItem::NonTextLinks() {
  if (!FNonTextLinks) {
    FNonTextLinks = std::make_unique<TLinkList>(*this, true);
    if (FIsStored) FNonTextLinks->Load();
  }
  return *FNonTextLinks;
}

int64_t TQELMItem::AddLink(const std::string& link) {
  TLinkList& links = Links();
  int index = links.IndexOfLink(link);
  if (index >= 0) return links[index].idLink();
  TLink& added = links.AddNew();
  added.SetLink(link);
  return added.idLink();
}

std::string TQELMItem::GetLink(int64_t idLink) {
  if (idLink == 0) return {};
  bool existed = FLinks != nullptr;
  TLinkList& links = Links();
  int index = links.IndexOfLink(idLink);
  // Read again what another store may have added, unless that would drop
  // links added here and not stored yet.
  if (index < 0 && existed && FIsStored && !links.Modified()) {
    links.Load();
    index = links.IndexOfLink(idLink);
  }
  if (index < 0) return {};
  return FullLinkForm(links[index].Link(), DB().DatabaseName());
}

std::string TQELMItem::ExpandLinks(std::string_view text) {
  if (!ContainsNoCase(text, "<a href=")) return std::string(text);
  return RewriteLinkTargets(text, [this](const std::string& target, std::string& replacement) {
    replacement = GetLink(ParseID(target));
    return !replacement.empty();
  });
}

std::string TQELMItem::CollapseLinks(std::string_view text) {
  if (!ContainsNoCase(text, "qelm://")) return std::string(text);
  const std::string& name = DB().DatabaseName();
  return RewriteLinkTargets(text, [&](const std::string& target, std::string& replacement) {
    // An address too long for a link row stays in the text as it is.
    if (!IsItemLink(target) || !LinkFitsRow(target, name)) return false;
    replacement = std::to_string(AddLink(target));
    return true;
  });
}

void TQELMItem::StoreLinks(bool isNew) {
  if (FLinks) FLinks->Store(isNew);
  if (FNonTextLinks) FNonTextLinks->Store(isNew);
}

std::string TQELMItem::Link() { return ItemLink(DB(), FItemType, idParent(), FidItem); }

void TQELMItem::GetReferencesItemsID(std::vector<TItemReference>& ids, bool backTextOnly) {
  ids.clear();
  TDB& db = DB();
  const std::string& name = db.DatabaseName();
  const char* word = KindInfo(FItemType).LinkPath;
  if (word) {
    // The rows whose address begins with this item's relative address; the
    // addresses of its tabs and anchors begin the same way. The prefix also
    // finds longer identifiers, which the parsed address then tells apart.
    std::string prefix = std::string("/") + word + "/" + std::to_string(FidItem);
    std::string pattern = prefix;
    if (db.HasWriteCipher()) {
      // Select parameters are not enciphered by the connection: the pattern
      // is enciphered here, cut to whole cipher blocks.
      size_t block = CipherBlockSize(db.CryptoAlg());
      pattern.resize(pattern.size() / block * block);
      db.EncodeBuffer(pattern);
    }
    TSQL& q = db.PrepareReadSQL(backTextOnly
                                    ? "select idItem,NonText,Link from Links where Link starting with :P0 and NonText+0=0"
                                    : "select idItem,NonText,Link from Links where Link starting with :P0");
    q.Params(0).SetBytes(pattern);
    q.ExecQuery();
    TItemType kind = LinkItemType(prefix);
    for (; !q.Eof(); q.Next()) {
      std::string link = q.Fields(2).AsUTF8String();
      if (link.empty() || link[0] != '/' || LinkItemType(link) != kind || LinkItemID(link) != FidItem) continue;
      int64_t idItem = q.Fields(0).AsInt64();
      if (backTextOnly && idItem == FidItem) continue;
      ids.push_back({idItem, q.Fields(1).AsInteger() == 0 ? irBackText : irBackNonText});
    }
    q.Close();
    if (backTextOnly) return;
  } else if (backTextOnly) {
    return;
  }
  auto addForward = [&](const std::string& link) {
    if (!(link.size() > 0 && link[0] == '/') && !LinkIsOfDatabase(link, name)) return;
    int64_t id = LinkItemID(link);
    if (id != 0) ids.push_back({id, irForward});
  };
  TSQL& f = db.PrepareReadSQL("select Link from Links where idItem=:P0 and NonText+0=0");
  f.Params(0).SetInt64(FidItem);
  f.ExecQuery();
  for (; !f.Eof(); f.Next()) addForward(f.Fields(0).AsUTF8String());
  f.Close();
  TLinkList& nonText = NonTextLinks();
  for (int i = 0; i < nonText.Count(); ++i) addForward(nonText[i].Link());
  if (FItemType == itContact) {
    TSQL& a = db.PrepareReadSQL("select idTask from Assignees where idContact=:P0");
    a.Params(0).SetInt64(FidItem);
    a.ExecQuery();
    for (; !a.Eof(); a.Next()) {
      int64_t id = a.Fields(0).AsInt64();
      if (ItemTypeOfID(id) == itToDo) ids.push_back({id, irBackText});
    }
    a.Close();
  }
}

void TQELMItem::RestoreStoreFlags(const TStoreFlags& flags) {
  FModified = flags.Modified;
  FUserDataModified = flags.UserDataModified;
  FIsStored = flags.IsStored;
  if (FAttachments) FAttachments->MarkModified();
}

int64_t TQELMItem::AttachmentsOwner() const {
  return FItemType == itTask && FidParent != 0 ? FidParent : FidItem;
}

TAttachmentList& TQELMItem::Attachments() {
  if (!FAttachments) FAttachments = std::make_unique<TAttachmentList>(DB(), AttachmentsOwner());
  FAttachments->SetidParent(AttachmentsOwner());
  return *FAttachments;
}

const std::string& TQELMItem::AttachmentNames() {
  if (!FAttNamesLoaded) UpdateAttachmentNames();
  return FAttachmentNames;
}

void TQELMItem::UpdateAttachmentNames() {
  TSQL& q = DB().PrepareReadSQL("select FileName from AttachmentNameView where idParent=:P0");
  q.Params(0).SetInt64(AttachmentsOwner());
  q.ExecQuery();
  std::string names;
  for (; !q.Eof(); q.Next()) {
    std::string value = q.Fields(0).AsUTF8String();
    if (FItemType == itMessage && value.rfind("cid:", 0) == 0) continue;
    std::string shown = AttachmentDisplayName(value);
    if (shown.empty()) continue;
    if (!names.empty()) names += ", ";
    names += shown;
  }
  q.Close();
  FAttachmentNames = std::move(names);
  FAttNamesLoaded = true;
}

// ---------------------------------------------------------------------------
// TQELMItemList

void TQELMItemList::LoadAttachments(bool loadData) {
  for (auto& item : FItems) item->Attachments().Load(loadData);
}

void TQELMItemList::LoadNonTextLinks() {
  for (auto& item : FItems) item->NonTextLinks().Load();
}

void TQELMItemList::ClearAttNamesLoaded() {
  for (auto& item : FItems) item->ClearAttNamesLoaded();
}

}  // namespace qelm
