// Paths of either side of a file transfer, in the Windows style (separator "\", "/" accepted
// too, drive roots such as C:\) or the POSIX style (separator "/", root "/"), whatever the host
// is: the local and the remote side of one transfer may use different styles, which the host's
// own path classes cannot mix. Beside the plain operations, the checks that keep names and paths
// handed over by the peer inside the folder they are meant for.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

class PathUtil {
 public:
  // The two contexts, for callers that keep one at hand.
  struct Context {
    bool isWindows;
  };
  static constexpr Context windowsContext{true};
  static constexpr Context posixContext{false};

  static bool isSeparator(QChar c, bool isWindows);
  // The root at the start of path ("C:\", "\", "/"; "" when the path has none).
  static QString rootOf(const QString& path, bool isWindows);

  // The parts joined with the style's separator, with none added when the first part already
  // ends with one. Nothing is dropped: a second part that carries a root of its own is not taken
  // as a new start (callers that join names from the peer check them first).
  static QString join(const QString& first, const QString& second, bool isWindows);
  // The root (when there is one) followed by every non-empty part.
  static QStringList split(const QString& path, bool isWindows);
  // The parent folder; a root stays itself; a path without a folder gives ".".
  static QString dirname(const QString& path, bool isWindows);
  // path (under thisRoot, in this side's style) moved onto otherRoot in the other side's style.
  // Nothing when path does not lie under thisRoot or a part of it could leave otherRoot (".",
  // "..", a separator of the other style, a drive).
  static std::optional<QString> getOtherSidePath(const QString& thisRoot, const QString& path,
                                                 bool thisIsWindows, const QString& otherRoot,
                                                 bool otherIsWindows);
  // Whether a new file or folder name typed by the user is acceptable in the style.
  static bool validName(const QString& name, bool isWindows);

  // A name from the peer that may be joined onto a folder of the target style: not empty, not
  // "." or "..", no separator of either style, no drive prefix (Windows) and no NUL.
  static bool isSafeName(const QString& name, bool targetIsWindows);
  // A relative path from the peer (the files of a folder listed for a delete): separators are
  // allowed, but no root, no drive, no empty, "." or ".." part.
  static bool isSafeRelativePath(const QString& path, bool isWindows);
  // Whether target lies strictly below folder in the style (parts compared case-insensitively
  // in the Windows style); a "." or ".." part in either path answers false.
  static bool isUnder(const QString& folder, const QString& target, bool isWindows);
};

}  // namespace orvanta
