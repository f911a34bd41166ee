// The big folder that the file pane benches list, and the bare listing they are held against.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

// One entry in this many is a folder.
inline constexpr int kBigFolderEntriesPerFolder = 100;

// count entries in folder: names in a shuffled order of creation, mixed case, a few extensions;
// file sizes from 0 to some MiB (sparse) and times spread over a year.
inline void makeBigFolder(const QString& folder, int count) {
  QDir().mkpath(folder);
  static const char* words[] = {"Report",  "photo", "Budget", "notes", "draft",
                                "Invoice", "scan",  "Movie",  "song",  "backup"};
  static const char* exts[] = {".txt", ".jpg", ".pdf", ".csv", ".mp4", ".bin", ""};
  std::mt19937 random(42);
  std::vector<int> order(size_t(count), 0);
  for (int i = 0; i < count; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), random);
  const QByteArray base = QFile::encodeName(folder);
  for (int i : order) {
    // 7919 is prime, and no count here is a multiple of it: every name differs.
    QByteArray path =
        base + '/' + words[i % 10] + '-' + QByteArray::number(qint64(i) * 7919 % count);
    if (i % kBigFolderEntriesPerFolder == 0) {
      ::mkdir(path.constData(), 0755);
      continue;
    }
    path += exts[i % 7];
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) continue;
    const bool sized = ::ftruncate(fd, off_t(random() % (8u << 20))) == 0;
    const timespec times[2] = {{time_t(1700000000 + random() % 31536000), 0},
                               {time_t(1700000000 + random() % 31536000), 0}};
    if (sized) ::futimens(fd, times);
    ::close(fd);
  }
}

// The work every listing must do: scandir with alphasort, then a stat of each entry by its path.
// Returns the milliseconds it took.
inline double scandirStatMs(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  timespec begin{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &begin);
  dirent** names = nullptr;
  const int n = ::scandir(path.constData(), &names, nullptr, alphasort);
  qint64 bytes = 0;
  for (int i = 0; i < n; ++i) {
    struct stat st {};
    const QByteArray file = path + '/' + names[i]->d_name;
    if (::stat(file.constData(), &st) == 0) bytes += st.st_size;
    ::free(names[i]);
  }
  ::free(names);
  clock_gettime(CLOCK_MONOTONIC, &end);
  // Read, so that the stats are not left out.
  volatile qint64 sink = bytes;
  (void)sink;
  return double(end.tv_sec - begin.tv_sec) * 1e3 + double(end.tv_nsec - begin.tv_nsec) / 1e6;
}
