// The connection manager's side page for a file-transfer client: the log of what the client
// did with this computer's files, one card per transfer, delete, new folder or rename, with the
// size, the speed and the progress of a transfer that runs.
#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvanta {

class CmFileModel;
class WindowContext;
struct CmFileLog;

// The texts of a row's card, top to bottom, after its file name.
QStringList cmFileLogLines(WindowContext& context, const CmFileLog& row);

class FileTransferLogPage : public QWidget {
  Q_OBJECT
 public:
  explicit FileTransferLogPage(WindowContext& context, QWidget* parent = nullptr);

  // The cards shown, in log order.
  QList<QWidget*> cards() const;

 private:
  void follow();
  void rebuild();

  QPointer<WindowContext> context_;
  QPointer<CmFileModel> model_;
  QVBoxLayout* column_ = nullptr;
  QMetaObject::Connection tableConnection_;
};

}  // namespace orvanta
