// SPDX-License-Identifier: MIT
// What an index search cannot beat: one statx() of every folder of a tree,
// the folders split into THREADS runs of walk order up front, so that the
// threads never meet. Each thread looks at a folder below its parent's
// O_PATH descriptor ("parent"), or by its path below the tree ("path").
// The trees are read once before the clock starts (within each folder's
// filesystem); only the statx() part is timed, and printed in milliseconds.
//   statxfloor THREADS parent|path FOLDER...
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct folder {
  char* name;
  long parent;
  int hasChildren;
};

static struct folder* folders;
static long count, capacity;
static int rootFd, byPath;
static long threads;

static long add(const char* name, long parent) {
  if (count == capacity) {
    capacity = capacity ? capacity * 2 : 1024;
    folders = realloc(folders, capacity * sizeof *folders);
    if (!folders) exit(2);
  }
  folders[count] = (struct folder){strdup(name), parent, 0};
  return count++;
}

static int byName(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

// Depth first, names in byte order: the order an index search delivers.
static void readTree(int fd, long self) {
  struct stat own;
  DIR* dir = fstat(fd, &own) == 0 ? fdopendir(fd) : NULL;
  if (!dir) return;
  char** names = NULL;
  size_t n = 0, cap = 0;
  struct dirent* e;
  while ((e = readdir(dir))) {
    if (e->d_type != DT_DIR || !strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != own.st_dev) continue;
    if (n == cap) names = realloc(names, (cap = cap ? cap * 2 : 16) * sizeof *names);
    names[n++] = strdup(e->d_name);
  }
  qsort(names, n, sizeof *names, byName);
  if (n) folders[self].hasChildren = 1;
  for (size_t i = 0; i < n; ++i) {
    long child = add(names[i], self);
    int sub = openat(dirfd(dir), names[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) readTree(sub, child);
    free(names[i]);
  }
  free(names);
  closedir(dir);
}

static void pathOf(long i, char* out, size_t size) {
  if (folders[i].parent <= 0) {
    snprintf(out, size, "%s", folders[i].name);
    return;
  }
  pathOf(folders[i].parent, out, size);
  size_t used = strlen(out);
  snprintf(out + used, size - used, "/%s", folders[i].name);
}

static long seen[256];
static long numbers[256];  // each thread's own number, handed over by address

static void* run(void* arg) {
  long t = *(const long*)arg, from = 1 + (count - 1) * t / threads, to = 1 + (count - 1) * (t + 1) / threads;
  long stackIndex[256];
  int stackFd[256];
  int depth = 0;
  char path[8192];
  struct statx st;
  for (long i = from; i < to; ++i) {
    if (byPath) {
      pathOf(i, path, sizeof path);
      if (statx(rootFd, path, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MTIME | STATX_CTIME, &st) == 0) ++seen[t];
      continue;
    }
    long parent = folders[i].parent;
    while (depth > 0 && stackIndex[depth - 1] != parent) close(stackFd[--depth]);
    int base = rootFd;
    if (parent > 0) {
      if (depth == 0) {
        pathOf(parent, path, sizeof path);
        stackFd[0] = openat(rootFd, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        stackIndex[0] = parent;
        depth = 1;
      }
      base = stackFd[depth - 1];
    }
    if (statx(base, folders[i].name, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MTIME | STATX_CTIME, &st) == 0) ++seen[t];
    if (folders[i].hasChildren && depth < 255) {
      stackFd[depth] = openat(base, folders[i].name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
      stackIndex[depth++] = i;
    }
  }
  while (depth > 0) close(stackFd[--depth]);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 4) return fprintf(stderr, "usage: statxfloor THREADS parent|path FOLDER...\n"), 2;
  threads = atol(argv[1]);
  if (threads < 1 || threads > 256) return 2;
  byPath = !strcmp(argv[2], "path");
  rootFd = open("/", O_RDONLY | O_DIRECTORY);
  add("/", -1);
  for (int i = 3; i < argc; ++i) {
    char* full = realpath(argv[i], NULL);
    if (!full || !strcmp(full, "/")) return fprintf(stderr, "%s: not a folder below /\n", argv[i]), 2;
    long top = add(full + 1, 0);
    int fd = openat(rootFd, full + 1, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) readTree(fd, top);
    free(full);
  }
  pthread_t ids[256];
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (long t = 0; t < threads; ++t) numbers[t] = t, pthread_create(&ids[t], NULL, run, &numbers[t]);
  long total = 0;
  for (long t = 0; t < threads; ++t) pthread_join(ids[t], NULL), total += seen[t];
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%ld folders of %ld looked at in %.2f ms\n", total, count - 1,
         (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6);
  return 0;
}
