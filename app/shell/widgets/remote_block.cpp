#include "shell/widgets/remote_block.h"

#include <QGridLayout>
#include <QPainter>

#include "base/spawn.h"
#include "context/window_context.h"
#include "shell/widgets/prevent_mouse_key.h"

namespace orvanta {

namespace {

// Takes the content's pointer input like the content's own guard, and dims it.
class BlockCover : public PointerAbsorber {
 public:
  using PointerAbsorber::PointerAbsorber;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
  }
};

}  // namespace

RemoteBlock::RemoteBlock(Observable<bool>& block, QWidget* child, bool mask, BlockUse use,
                         QWidget* parent)
    : QWidget(parent), block_(&block), use_(std::move(use)) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content_ = new PreventMouseKey(block.value(), child, this);
  layout->addWidget(content_, 0, 0);
  if (mask) {
    cover_ = new BlockCover(this);
    layout->addWidget(cover_, 0, 0);
    cover_->raise();
  }
  connect(&block, &ObservableBase::changed, this, &RemoteBlock::rebuild);
  rebuild();
}

void RemoteBlock::rebuild() {
  const bool blocked = block_ && block_->value();
  content_->setBlocked(blocked);
  if (cover_ != nullptr) cover_->setVisible(blocked);
}

void RemoteBlock::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  WindowContext* context = WindowContext::of(this);
  if (context == nullptr || !block_) return;
  spawn(shouldBeBlocked(context, block_, use_), QStringLiteral("shouldBeBlocked"));
}

void RemoteBlock::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (block_) block_->setValue(false);
}

RemoteBlock* buildRemoteBlock(Observable<bool>& block, QWidget* child, bool mask, BlockUse use) {
  return new RemoteBlock(block, child, mask, std::move(use));
}

}  // namespace orvanta
