// A QR code painted from libqrencode's module matrix: dark modules on a light square with a
// quiet zone, scaled to the widget's size.
#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

namespace orvanta {

// The QR code of data (byte mode, error correction M): a square of modules, row by row, true
// where a module is dark; empty when the data does not fit a QR code.
QList<QList<bool>> qrModules(const QByteArray& data);

class QrCodeView : public QWidget {
  Q_OBJECT
 public:
  QrCodeView(const QByteArray& data, int size, QWidget* parent = nullptr);
  ~QrCodeView() override;

  const QList<QList<bool>>& modules() const { return modules_; }
  // Forgets the code (it may carry a secret).
  void clear();
  // The modules of the quiet zone on each side.
  static constexpr int kQuietZone = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<QList<bool>> modules_;
};

}  // namespace orvanta
