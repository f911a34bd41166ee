// What the fuzz targets share: the one application object (offscreen), running a task on its
// event loop to the end, and turning fuzz bytes into the values the core posts.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

struct PostedObject;

namespace orvanta::fuzz {

// Made on the first call, on the offscreen platform; never destroyed.
void ensureApplication();

// Runs task on the event loop until it completes and the work it queued has run. Its failure is
// swallowed: a parser that rejects its input with an exception is doing its job.
void runToEnd(QCoro::Task<void> task);

// Runs the events queued so far (and those they queue) until none is left.
void drainEvents();

// A value as the core posts it, built from the bytes as a tree of posted objects (any kind,
// typed data of any element kind, doubles of any bit pattern, kinds the codec does not know).
// External typed data is read in place: copies must go before the tree. A receiver that may keep
// the value past the call gets typed data in its place (external false).
class PostedTree {
 public:
  explicit PostedTree(FuzzedDataProvider& data, bool external = true);
  ~PostedTree();
  PostedTree(const PostedTree&) = delete;
  PostedTree& operator=(const PostedTree&) = delete;
  PostedObject* root() const { return root_; }
  // What the tree's objects point at.
  struct Arena;
  // The receive side's copy.
  QVariant copy() const;

 private:
  std::unique_ptr<Arena> arena_;
  PostedObject* root_;
};

// A text of up to maxBytes bytes, read as UTF-8.
QString text(FuzzedDataProvider& data, size_t maxBytes = 256);

// The rest of the bytes as a list of texts split at NUL.
QStringList remainingTexts(FuzzedDataProvider& data);

}  // namespace orvanta::fuzz
