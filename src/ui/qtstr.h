#pragma once
// Conversions between the core's UTF-8 strings and Qt's strings.
#include <QString>
#include <string>

namespace qelm {

inline QString QStr(const std::string& text) { return QString::fromStdString(text); }
inline std::string StdStr(const QString& text) { return text.toStdString(); }

}  // namespace qelm
