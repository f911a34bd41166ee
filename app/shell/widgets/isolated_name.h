// A name from outside (a file's, a peer's, a connecting client's) as it is shown among other
// text. Right-to-left text and directional controls in a name would otherwise reorder what is
// around it, and a right-to-left override would show the name reversed: a file named
// "invoice" U+202E "fdp.exe" read "invoiceexe.pdf".
#pragma once

#include <QString>
#include <algorithm>

namespace orvanta {

namespace isolated_name_detail {

// Embeddings, overrides, their end, and the isolates: the controls that change the order of
// what follows them.
inline bool isDirectionalControl(char16_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace isolated_name_detail

// A name with right-to-left text or directional controls, set apart as an isolate (FSI ... PDI)
// so that its direction does not carry into the text around it, and without the embeddings,
// overrides and isolates it holds itself, so that it cannot show reversed. Other names are
// returned as they are. For display only: the name itself is what is sent back.
inline QString isolatedName(const QString& name) {
  using isolated_name_detail::isDirectionalControl;
  const bool needed = std::any_of(name.begin(), name.end(), [](QChar c) {
    const QChar::Direction d = c.direction();
    return isDirectionalControl(c.unicode()) || d == QChar::DirR || d == QChar::DirAL;
  });
  if (!needed) return name;
  QString out;
  out.reserve(name.size() + 2);
  out += QChar(0x2068);
  for (const QChar c : name)
    if (!isDirectionalControl(c.unicode())) out += c;
  out += QChar(0x2069);
  return out;
}

}  // namespace orvanta
