// The file transfer's part of every session object: the file model, its start once the peer is
// known, and the session events it takes.
#include "base/spawn.h"
#include "file_transfer/model/file_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_parts.h"

namespace orvanta {

// The rank gives the order a session object makes its models in, the other features' between.
const int FileModel::sessionSlot = registerSessionModel<FileModel>(60);

namespace {

class FileSessionPart final : public SessionPart {
 public:
  explicit FileSessionPart(FFI& ffi) : ffi_(ffi) {}

  // A file-transfer session starts its panes once the peer's platform is known.
  void peerDescribed(ConnType kind) override {
    if (kind == ConnType::fileTransfer)
      spawn(ffi_.model<FileModel>().onReady(), QStringLiteral("file model"));
  }

 private:
  FFI& ffi_;
};

[[maybe_unused]] const int kPart = registerSessionPart<FileSessionPart>(1030);

using M = FfiModel;
using Bound = SessionEventBinding;
[[maybe_unused]] const bool kEvents = session_parts::addEvents({
    // The file model and its job controller.
    // A listing's text (megabytes for a big folder) is moved along, not copied.
    {"file_dir", nullptr,
     [](Tied<M> m, EventMap e, Bound) -> TiedTask<void> {
       m->parentFFI()->model<FileModel>().receiveFileDir(std::move(e));
       co_return;
     },
     true},
    {"empty_dirs", [](M& m, const EventMap& e,
                      const Bound&) { m.parentFFI()->model<FileModel>().receiveEmptyDirs(e); }},
    {"job_progress", [](M& m, const EventMap& e,
                        const Bound&) { m.parentFFI()->model<FileModel>().handleJobProgress(e); }},
    {"job_done", nullptr,
     [](Tied<M> m, EventMap e, Bound) -> TiedTask<void> {
       co_await m->parentFFI()->model<FileModel>().handleJobDone(std::move(e));
     },
     true},
    {"job_error", [](M& m, const EventMap& e,
                     const Bound&) { m.parentFFI()->model<FileModel>().handleJobError(e); }},
    {"override_file_confirm",
     [](M& m, const EventMap& e, const Bound&) {
       m.parentFFI()->model<FileModel>().postOverrideFileConfirm(e);
     }},
    {"load_last_job", nullptr,
     [](Tied<M> m, EventMap e, Bound) -> TiedTask<void> {
       co_await m->parentFFI()->model<FileModel>().loadLastJob(std::move(e));
     }},
    {"update_folder_files",
     [](M& m, const EventMap& e, const Bound&) {
       m.parentFFI()->model<FileModel>().updateFolderFiles(e);
     }},
});

}  // namespace

}  // namespace orvanta
