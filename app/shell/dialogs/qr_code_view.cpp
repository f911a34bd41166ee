/*
 * Encodes bytes into a matrix of dark and light modules once, in the constructor, and paints that
 * matrix on demand. paintEvent works only from the stored modules, never from the data. Once clear
 * has emptied them, or when encoding failed, the widget is a plain white square.
 */
#include "shell/dialogs/qr_code_view.h"

#include <qrencode.h>

#include <QPainter>

namespace orvanta {

QList<QList<bool>> qrModules(const QByteArray& data) {
  QList<QList<bool>> modules;
  QRcode* code = QRcode_encodeData(
      int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M);
  if (code == nullptr) return modules;
  for (int y = 0; y < code->width; ++y) {
    QList<bool> row;
    row.reserve(code->width);
    // Bit 0 of a libqrencode byte is the colour; the higher bits describe the module's role and
    // are masked off.
    for (int x = 0; x < code->width; ++x) row << bool(code->data[y * code->width + x] & 1);
    modules << row;
  }
  // The encoder's copy of the data goes with the code; wipe what it kept of the matrix.
  std::fill(code->data, code->data + size_t(code->width) * size_t(code->width), 0);
  QRcode_free(code);
  return modules;
}

QrCodeView::QrCodeView(const QByteArray& data, int size, QWidget* parent)
    : QWidget(parent), modules_(qrModules(data)) {
  setObjectName(QStringLiteral("qr-code"));
  setFixedSize(size, size);
}

QrCodeView::~QrCodeView() {
  clear();
}

void QrCodeView::clear() {
  // Overwritten first, because clear alone would only release the memory.
  for (QList<bool>& row : modules_) row.fill(false);
  modules_.clear();
  update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (modules_.isEmpty()) return;
  // Whole pixels per module, so that no module blurs into its neighbour; centred.
  const int count = int(modules_.size()) + 2 * kQuietZone;
  // At size 200 a 21-module code gives count 25, module 8 and origin 16.
  const int module = std::max(1, std::min(width(), height()) / count);
  const int origin = (std::min(width(), height()) - module * count) / 2 + module * kQuietZone;
  for (int y = 0; y < modules_.size(); ++y) {
    for (int x = 0; x < modules_[y].size(); ++x) {
      if (modules_[y][x])
        p.fillRect(QRect(origin + x * module, origin + y * module, module, module), Qt::black);
    }
  }
}

}  // namespace orvanta
