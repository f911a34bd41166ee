// The questions the file transfer asks the user, behind one interface: the window shows them as
// overlay dialogs of the session (OverlayFileDialogs), and a test answers them itself, so that
// the delete, rename and overwrite flows run headless.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class FFI;

// An answer of a question with a "Do this for all conflicts" box: true (OK), false (Cancel) or
// nothing (Skip, or the dialog closed from outside).
struct FileDialogAnswer {
  std::optional<bool> decision;
  bool applyToAll = false;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Whether dialogs can be shown at all (the session's dialog manager exists).
  virtual bool available() const = 0;
  // The overwrite question: title, the file's path, and whether the two files are identical.
  virtual QCoro::Task<FileDialogAnswer> confirmOverwrite(QString title, QString path,
                                                         bool identical) = 0;
  // The delete question; the box is offered when withCheckbox is set.
  virtual QCoro::Task<FileDialogAnswer> confirmRemove(QString title, QString content,
                                                      bool withCheckbox) = 0;
  // The rename dialog: submit gets each text the user submits and answers the error to show
  // (the dialog stays open) or nothing (the dialog closes). Ends when the dialog closes.
  using RenameSubmit = std::function<QCoro::Task<std::optional<QString>>(QString text)>;
  virtual QCoro::Task<void> rename(QString label, QString initial, RenameSubmit submit) = 0;
  // A box with an error; type is the message box type.
  virtual void showError(QString type, QString title, QString text) = 0;
  virtual void showLoading(QString text) = 0;
  virtual void dismissAll() = 0;
};

// The overlay dialogs of a session object.
class OverlayFileDialogs : public FileDialogs {
 public:
  explicit OverlayFileDialogs(FFI& ffi);
  ~OverlayFileDialogs() override;

  bool available() const override;
  QCoro::Task<FileDialogAnswer> confirmOverwrite(QString title, QString path,
                                                 bool identical) override;
  QCoro::Task<FileDialogAnswer> confirmRemove(QString title, QString content,
                                              bool withCheckbox) override;
  QCoro::Task<void> rename(QString label, QString initial, RenameSubmit submit) override;
  void showError(QString type, QString title, QString text) override;
  void showLoading(QString text) override;
  void dismissAll() override;

 private:
  struct Guard;
  std::unique_ptr<Guard> ffi_;
};

}  // namespace orvanta
