// Bound values and the input message they are laid out in.
#include "db/sql.h"

#include <cmath>
#include <cstring>

#include "base/ansi.h"
#include "base/errors.h"
#include "db/fault.h"
#include "db/fbinternal.h"
#include "db/sqlconvert.h"

namespace qelm {

using namespace sqlconv;
using Firebird::ThrowStatusWrapper;

// ---------------------------------------------------------------------------
// TSQLParam

void TSQLParam::SetString(std::string_view utf8) {
  FKind = TKind::Text;
  FText = ToAnsi(utf8);
}

void TSQLParam::SetBytes(std::string_view raw) {
  FKind = TKind::Text;
  FText.assign(raw.data(), raw.size());
}

void TSQLParam::SetInt64(int64_t value) {
  FKind = TKind::Int64;
  FInt = value;
}

void TSQLParam::SetDouble(double value) {
  FKind = TKind::Double;
  FDouble = value;
}

void TSQLParam::SetDateTime(TDateTime value) {
  FKind = TKind::DateTime;
  FDouble = value;
}

void TSQLParam::SetBlob(std::string_view raw) {
  if (raw.empty()) {
    SetNull();
    return;
  }
  FKind = TKind::Blob;
  FText.assign(raw.data(), raw.size());
}

void TSQLParam::SetNull() {
  FKind = TKind::Null;
  FText.clear();
}


// Lays out the input message for the values now bound. The layout is kept
// while every marker keeps its type and its text still fits, so a statement
// run again and again with new values builds it once.
void TSQL::BuildInput() {
  // A text value goes out behind a 2-byte length: a longer one would reach
  // the server cut to its length modulo 65536 and be stored so, silently.
  for (const TMarker& m : FMarkers) {
    const TSQLParam& p = FParams[m.Param];
    if ((p.Kind() == TSQLParam::TKind::Text || p.Kind() == TSQLParam::TKind::Blob) && m.Declared.Type != kSQLBlob &&
        p.Bytes().size() > 0xFFFF)
      throw EDatabaseError("string right truncation: a text value of " + std::to_string(p.Bytes().size()) +
                           " bytes is longer than a text parameter takes (parameter " + std::to_string(m.Param) +
                           " of: " + FTrimmed + ")");
  }
  bool same = FInMetaValid;
  for (TMarker& m : FMarkers) {
    const TSQLParam& p = FParams[m.Param];
    const TColumn& d = m.Declared;
    TColumn want = m.Bound;
    switch (p.Kind()) {
      case TSQLParam::TKind::Null:
        if (FInMetaValid) continue;  // any layout carries a NULL
        want = d;
        if (want.Type == kSQLNull) {
          want.Type = kSQLVarying;
          want.Length = 1;
          want.CharSet = 0;
        }
        break;
      case TSQLParam::TKind::Text:
      case TSQLParam::TKind::Blob:
        if (d.Type == kSQLBlob) {
          want.Type = kSQLBlob;
          want.SubType = d.SubType;
          want.CharSet = 0;
          want.Scale = 0;
          want.Length = 8;
        } else {
          unsigned need = static_cast<unsigned>(p.Bytes().size());
          unsigned cap = m.Bound.Type == kSQLVarying ? m.Bound.Length : 0;
          if (cap < need || m.Bound.Type != kSQLVarying) {
            cap = std::max<unsigned>(IsTextType(d.Type) ? d.Length : 0, 32);
            while (cap < need) cap *= 2;
            if (cap > 32765) cap = std::max<unsigned>(need, 32765);
          }
          want.Type = kSQLVarying;
          want.SubType = 0;
          want.CharSet = IsTextType(d.Type) && IsUtf8CharSet(d.CharSet) ? d.CharSet : 0;
          want.Scale = 0;
          want.Length = cap;
        }
        break;
      case TSQLParam::TKind::Int64:
        want.Type = kSQLInt64;
        want.Scale = 0;
        want.SubType = 0;
        want.CharSet = 0;
        want.Length = 8;
        break;
      case TSQLParam::TKind::Double:
        want.Type = kSQLDouble;
        want.Scale = 0;
        want.SubType = 0;
        want.CharSet = 0;
        want.Length = 8;
        break;
      case TSQLParam::TKind::DateTime:
        want.Type = kSQLTimestamp;
        want.Scale = 0;
        want.SubType = 0;
        want.CharSet = 0;
        want.Length = 8;
        break;
    }
    if (!FInMetaValid || want.Type != m.Bound.Type || want.Length != m.Bound.Length ||
        want.SubType != m.Bound.SubType || want.CharSet != m.Bound.CharSet || want.Scale != m.Bound.Scale) {
      m.Bound = want;
      same = false;
    }
  }
  if (!same) {
    FInMeta.Reset();
    FbCall([&](ThrowStatusWrapper* st) {
      TFbRef<Firebird::IMetadataBuilder> b(
          TFbClient::Instance().Master()->getMetadataBuilder(st, static_cast<unsigned>(FMarkers.size())));
      for (unsigned i = 0; i < FMarkers.size(); ++i) {
        const TColumn& c = FMarkers[i].Bound;
        b->setType(st, i, static_cast<unsigned>(c.Type) | 1u);
        if (c.Type == kSQLText || c.Type == kSQLVarying) b->setCharSet(st, i, static_cast<unsigned>(c.CharSet));
        if (c.Type == kSQLBlob) b->setSubType(st, i, c.SubType);
        b->setLength(st, i, c.Length ? c.Length : FixedLength(c.Type));
        b->setScale(st, i, c.Scale);
      }
      TFbRef<Firebird::IMessageMetadata> meta(b->getMetadata(st));
      for (unsigned i = 0; i < FMarkers.size(); ++i) {
        FMarkers[i].Bound.Offset = meta->getOffset(st, i);
        FMarkers[i].Bound.NullOffset = meta->getNullOffset(st, i);
      }
      FInBuffer.assign(meta->getMessageLength(st), 0);
      FInMeta = std::move(meta);
    });
    FInMetaValid = true;
  }

  for (TMarker& m : FMarkers) {
    const TSQLParam& p = FParams[m.Param];
    uint8_t* data = FInBuffer.data() + m.Bound.Offset;
    int16_t* nullFlag = reinterpret_cast<int16_t*>(FInBuffer.data() + m.Bound.NullOffset);
    m.TextBound = false;
    if (p.IsNull()) {
      *nullFlag = -1;
      continue;
    }
    *nullFlag = 0;
    switch (m.Bound.Type) {
      case kSQLVarying: {
        const std::string& bytes = p.Kind() == TSQLParam::TKind::Text || p.Kind() == TSQLParam::TKind::Blob
                                       ? p.Bytes()
                                       : std::string();
        uint16_t len = static_cast<uint16_t>(bytes.size());
        std::memcpy(data, &len, 2);
        std::memcpy(data + 2, bytes.data(), bytes.size());
        // Only a value that the server stores as text is content; a string
        // given for a number or a date is converted by the server and must
        // reach it as written.
        m.TextBound = p.Kind() == TSQLParam::TKind::Text && IsTextType(m.Declared.Type);
        break;
      }
      case kSQLBlob:
        // Written now, through the blob hook; the message carries its id.
        WriteBlob(FConnection, FTransaction, p.Bytes(), data);
        break;
      case kSQLInt64: {
        int64_t v = p.Int64Value();
        std::memcpy(data, &v, 8);
        break;
      }
      case kSQLDouble: {
        double v = p.DoubleValue();
        std::memcpy(data, &v, 8);
        break;
      }
      case kSQLTimestamp: {
        ISC_TIMESTAMP ts;
        ToTimestamp(p.DoubleValue(), ts.timestamp_date, ts.timestamp_time);
        std::memcpy(data, &ts, sizeof ts);
        break;
      }
      default:
        *nullFlag = -1;
        break;
    }
  }
}


}  // namespace qelm
