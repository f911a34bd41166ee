// Painting one 1920x1080 frame into a window-sized backing store: the image painter of the
// session page beside a bare drawImage of the same image, at scale 1 (a plain copy) and at 0.5
// (smoothed), and the page's paint path through a widget's paint event.
#include <benchmark/benchmark.h>

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "remote/ui/image_painter.h"
#include "widget_bench_main.h"

using namespace orvanta;

namespace {

QImage frame() {
  QImage image(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  }
  return image;
}

// What a window's raster backing store is on this platform.
QImage backingStore() {
  return QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
}

void BM_BareDrawImage(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100;
  const QImage image = frame();
  QImage store = backingStore();
  for (auto _ : state) {
    QPainter painter(&store);
    if (scale == 1.0) {
      painter.drawImage(QPointF(0, 0), image);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.scale(scale, scale);
      painter.drawImage(QPointF(0, 0), image);
    }
    painter.end();
    benchmark::DoNotOptimize(store.constBits());
  }
}
BENCHMARK(BM_BareDrawImage)->Arg(100)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_ImagePainter(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100;
  const QImage image = frame();
  QImage store = backingStore();
  for (auto _ : state) {
    QPainter painter(&store);
    ImagePainter(&image, 0, 0, scale).paint(painter, QSizeF(store.size()));
    painter.end();
    benchmark::DoNotOptimize(store.constBits());
  }
}
BENCHMARK(BM_ImagePainter)->Arg(100)->Arg(50)->Unit(benchmark::kMicrosecond);

// The whole view's paint event, as the window paints it: the image painter and the black around
// the image rectangle.
class View : public QWidget {
 public:
  View(const QImage& image, double scale) : image_(image), scale_(scale) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(1920, 1080);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const ImagePainter p(&image_, 0, 0, scale_);
    p.paint(painter, QSizeF(size()));
    const QRegion rest = event->region() - QRegion(p.targetRect().toAlignedRect());
    for (const QRect& r : rest) painter.fillRect(r, Qt::black);
  }

 private:
  const QImage& image_;
  double scale_;
};

void BM_ViewPaintEvent(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100;
  const QImage image = frame();
  QImage store = backingStore();
  View view(image, scale);
  for (auto _ : state) {
    view.render(&store, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(store.constBits());
  }
}
BENCHMARK(BM_ViewPaintEvent)->Arg(100)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

ORVANTA_WIDGET_BENCHMARK_MAIN()
