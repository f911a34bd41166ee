// A settings area that blocks itself while a remote controller is moving this machine's mouse:
// the pointer entering it re-evaluates the block, leaving it clears the block. While blocked the
// content takes no input, and with mask a black cover at 50 % lies over it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "base/observable.h"
#include "context/option_helpers.h"

namespace orvanta {

class PreventMouseKey;

class RemoteBlock : public QWidget {
  Q_OBJECT
 public:
  RemoteBlock(Observable<bool>& block, QWidget* child, bool mask, BlockUse use = {},
              QWidget* parent = nullptr);

  PreventMouseKey* content() const { return content_; }
  // The cover, or null without mask.
  QWidget* cover() const { return cover_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void rebuild();

  QPointer<Observable<bool>> block_;
  BlockUse use_;
  PreventMouseKey* content_;
  QWidget* cover_ = nullptr;
};

// The guarded area of the settings pages.
RemoteBlock* buildRemoteBlock(Observable<bool>& block, QWidget* child, bool mask,
                              BlockUse use = {});

}  // namespace orvanta
