// The state of a file job and the texts shown for it, shared by the file transfer's job table
// and the connection manager's log of its clients' file work: the state's word and a readable
// byte count.
#pragma once

#include <QString>

namespace orvanta {

class WindowContext;

enum class JobState { none, inProgress, done, error, paused };

struct JobStateDisplay {
  static QString display(WindowContext& context, JobState state);
};

// A byte count with two decimals and " B", " KB", " MB" or " GB", in steps of 1024.
QString readableFileSize(double size);

}  // namespace orvanta
