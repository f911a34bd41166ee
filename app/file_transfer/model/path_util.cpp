/*
 * Splits, joins and compares file paths as plain text, with a flag choosing Windows or POSIX
 * rules, and never reads the disk. rootOf and split are the base: a path becomes its root, if it
 * has one, followed by its non-empty parts, and the comparisons run part by part on those lists.
 * getOtherSidePath uses this to carry a path over to the other side's style, passing the parts it
 * adds through isSafeName before join. Nothing is kept between calls but two constants in
 * validName, so the order of calls does not matter.
 */
#include "file_transfer/model/path_util.h"

#include <QRegularExpression>

namespace orvanta {

namespace {

bool isDriveLetter(QChar c) {
  // Only ASCII letters count, so an accented letter before a colon makes no drive.
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// "X:" at the start of a Windows path.
bool hasDrivePrefix(const QString& path) {
  return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == QLatin1Char(':');
}

bool samePart(const QString& a, const QString& b, bool isWindows) {
  return a.compare(b, isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

bool isDotPart(const QString& part) {
  return part == QLatin1String(".") || part == QLatin1String("..");
}

// The parts of a path below its root, or nothing when one of them is "." or "..".
std::optional<QStringList> plainParts(const QString& path, bool isWindows) {
  QStringList parts = PathUtil::split(path, isWindows);
  const QString root = PathUtil::rootOf(path, isWindows);
  // split puts the root first. With it gone, "/a/b" gives "a" and "b", and "C:\" gives an empty
  // list.
  if (!root.isEmpty()) parts.removeFirst();
  for (const QString& part : parts)
    if (isDotPart(part)) return std::nullopt;
  if (isWindows && !parts.isEmpty() && root.isEmpty()) {
    // A bare drive ("C:") at the start stands for that drive.
    if (hasDrivePrefix(parts.first())) return std::nullopt;
  }
  return parts;
}

}  // namespace

bool PathUtil::isSeparator(QChar c, bool isWindows) {
  // In the POSIX style a backslash is an ordinary character of a name.
  return c == QLatin1Char('/') || (isWindows && c == QLatin1Char('\\'));
}

QString PathUtil::rootOf(const QString& path, bool isWindows) {
  if (path.isEmpty()) return {};
  // The separator after the colon is required: "C:\x" has the root "C:\", while "C:" and "C:x"
  // have none.
  if (isWindows && path.size() >= 3 && hasDrivePrefix(path) && isSeparator(path[2], true))
    return path.left(3);
  if (isSeparator(path[0], isWindows)) return path.left(1);
  return {};
}

QString PathUtil::join(const QString& first, const QString& second, bool isWindows) {
  if (first.isEmpty()) return second;
  if (second.isEmpty()) return first;
  if (isSeparator(first.back(), isWindows)) return first + second;
  return first + (isWindows ? QLatin1Char('\\') : QLatin1Char('/')) + second;
}

QStringList PathUtil::split(const QString& path, bool isWindows) {
  QStringList parts;
  const QString root = rootOf(path, isWindows);
  if (!root.isEmpty()) parts << root;
  QString part;
  // Starting past the root keeps "C:" from being collected a second time: "C:/a//b/" gives "C:/",
  // "a", "b".
  for (qsizetype i = root.size(); i < path.size(); ++i) {
    if (isSeparator(path[i], isWindows)) {
      if (!part.isEmpty()) parts << part;
      part.clear();
    } else {
      part += path[i];
    }
  }
  if (!part.isEmpty()) parts << part;
  return parts;
}

QString PathUtil::dirname(const QString& path, bool isWindows) {
  const QString root = rootOf(path, isWindows);
  // Separators are trimmed from the rest only, so the root stays whole: "/a/b/" leaves "a/b", and
  // "/" leaves nothing and is returned as it is.
  QString rest = path.mid(root.size());
  while (!rest.isEmpty() && isSeparator(rest.back(), isWindows)) rest.chop(1);
  if (rest.isEmpty()) return root.isEmpty() ? QStringLiteral(".") : root;
  qsizetype cut = rest.size() - 1;
  while (cut >= 0 && !isSeparator(rest[cut], isWindows)) --cut;
  if (cut < 0) return root.isEmpty() ? QStringLiteral(".") : root;
  // Doubled separators leave one behind after the cut: "/a//b" gives "a/", then "a", and so "/a".
  QString parent = rest.left(cut);
  while (!parent.isEmpty() && isSeparator(parent.back(), isWindows)) parent.chop(1);
  return parent.isEmpty() ? root : root + parent;
}

std::optional<QString> PathUtil::getOtherSidePath(const QString& thisRoot, const QString& path,
                                                  bool thisIsWindows, const QString& otherRoot,
                                                  bool otherIsWindows) {
  // With "C:\a" as thisRoot, "c:/A/b/x" as path and "/home" as a POSIX otherRoot, the first two
  // parts match without regard to case and "b" and "x" are joined on, giving "/home/b/x". A path
  // equal to thisRoot gives otherRoot itself.
  const QStringList base = split(thisRoot, thisIsWindows);
  const QStringList full = split(path, thisIsWindows);
  if (full.size() < base.size()) return std::nullopt;
  for (qsizetype i = 0; i < base.size(); ++i) {
    // Roots compare with their separators told apart only by style ("C:\" and "C:/").
    const bool isRoot = i == 0 && !rootOf(thisRoot, thisIsWindows).isEmpty();
    const QString a = isRoot ? base[i].left(base[i].size() - 1) : base[i];
    const QString b = isRoot ? full[i].left(full[i].size() - 1) : full[i];
    // Cutting the last character turns both "/" and a part such as "a" into an empty string, so
    // the paths must also agree on having a root.
    if (isRoot != (i == 0 && !rootOf(path, thisIsWindows).isEmpty())) return std::nullopt;
    if (!samePart(a, b, thisIsWindows)) return std::nullopt;
  }
  QString result = otherRoot;
  for (qsizetype i = base.size(); i < full.size(); ++i) {
    // The receiving style decides: the POSIX name "a\b" is one part here but would be two on
    // Windows.
    if (!isSafeName(full[i], otherIsWindows)) return std::nullopt;
    result = join(result, full[i], otherIsWindows);
  }
  return result;
}

bool PathUtil::validName(const QString& name, bool isWindows) {
  if (isWindows) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    if (name.isEmpty()) return false;
    for (QChar c : name)
      if (forbidden.contains(c)) return false;
    return true;
  }
  static const QRegularExpression posix(QStringLiteral("^[^/\\x{0}]+$"));
  return posix.match(name).hasMatch();
}

bool PathUtil::isSafeName(const QString& name, bool targetIsWindows) {
  if (name.isEmpty() || isDotPart(name)) return false;
  for (QChar c : name) {
    if (c == QChar(0) || c == QLatin1Char('/')) return false;
    if (targetIsWindows && (c == QLatin1Char('\\') || c == QLatin1Char(':'))) return false;
  }
  return true;
}

bool PathUtil::isSafeRelativePath(const QString& path, bool isWindows) {
  if (path.isEmpty() || !rootOf(path, isWindows).isEmpty()) return false;
  if (isSeparator(path[0], isWindows) || path.contains(QChar(0))) return false;
  if (isWindows && path.contains(QLatin1Char(':'))) return false;
  // Every part, empty ones (doubled separators) included, must be a plain name.
  QString part;
  // One turn beyond the last character closes the final part. A trailing separator, as in "a/",
  // therefore leaves an empty part and is refused.
  for (qsizetype i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i], isWindows)) {
      if (part.isEmpty() || isDotPart(part)) return false;
      part.clear();
    } else {
      part += path[i];
    }
  }
  return true;
}

bool PathUtil::isUnder(const QString& folder, const QString& target, bool isWindows) {
  const QString folderRoot = rootOf(folder, isWindows);
  const QString targetRoot = rootOf(target, isWindows);
  // Roots are compared without their separator, so "C:\" equals "c:/". A missing root and "/" both
  // come out empty here, which is why their presence is compared too.
  if (!samePart(folderRoot.left(folderRoot.size() - 1), targetRoot.left(targetRoot.size() - 1),
                isWindows) ||
      folderRoot.isEmpty() != targetRoot.isEmpty())
    return false;
  const auto base = plainParts(folder, isWindows);
  const auto full = plainParts(target, isWindows);
  // Equal lengths are refused because a folder does not lie below itself. Whole parts are
  // compared, so "/data2/x" is not under "/data".
  if (!base || !full || full->size() <= base->size()) return false;
  for (qsizetype i = 0; i < base->size(); ++i)
    if (!samePart((*base)[i], (*full)[i], isWindows)) return false;
  return true;
}

}  // namespace orvanta
