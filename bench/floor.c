// SPDX-License-Identifier: MIT
// The plainest parallel walk: N threads share one stack of folder paths,
// list each folder with getdents64, count the names that end in a suffix
// (ASCII, case-insensitive) and push the subfolders. No order, no records,
// no output but the count. What a search cannot beat on this machine.
// With "queue", the folders wait in a first-in first-out queue instead, the
// other plain way to share the work; which is faster depends on the machine.
//   floor THREADS SUFFIX FOLDER [queue]
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linux_dirent64 {
  ino_t d_ino;
  off_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;
static char** stack;
static size_t first, depth, capacity;  // waiting: stack[first..depth)
static int fifo;
static int busy;
static atomic_long matches;
static const char* suffix;
static size_t suffixLength;

static void push(char* path) {
  if (depth == capacity && first > 0) {
    memmove(stack, stack + first, (depth - first) * sizeof *stack);
    depth -= first;
    first = 0;
  }
  if (depth == capacity) {
    capacity = capacity ? capacity * 2 : 1024;
    stack = realloc(stack, capacity * sizeof *stack);
    if (!stack) abort();
  }
  stack[depth++] = path;
}

static void listFolder(char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[32768];
  size_t length = strlen(path);
  long found = 0;
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct linux_dirent64* d = (struct linux_dirent64*)(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        size_t nameLength = strlen(name);
        char* child = malloc(length + nameLength + 2);
        char* end = mempcpy(child, path, length);
        *end++ = '/';
        memcpy(end, name, nameLength + 1);
        pthread_mutex_lock(&lock);
        push(child);
        pthread_cond_signal(&more);
        pthread_mutex_unlock(&lock);
      } else {
        size_t nameLength = strlen(name);
        if (nameLength >= suffixLength && strcasecmp(name + nameLength - suffixLength, suffix) == 0) ++found;
      }
    }
  }
  close(fd);
  atomic_fetch_add(&matches, found);
}

static void* work(void* unused) {
  (void)unused;
  pthread_mutex_lock(&lock);
  for (;;) {
    while (depth == first && busy > 0) pthread_cond_wait(&more, &lock);
    if (depth == first) break;
    char* path = fifo ? stack[first++] : stack[--depth];
    ++busy;
    pthread_mutex_unlock(&lock);
    listFolder(path);
    free(path);
    pthread_mutex_lock(&lock);
    if (--busy == 0 && depth == first) pthread_cond_broadcast(&more);
  }
  pthread_mutex_unlock(&lock);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "queue") != 0)) {
    fprintf(stderr, "usage: floor THREADS SUFFIX FOLDER [queue]\n");
    return 2;
  }
  fifo = argc == 5;
  int threads = atoi(argv[1]);
  if (threads < 1) threads = 1;
  suffix = argv[2];
  suffixLength = strlen(suffix);
  push(strdup(argv[3]));
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  for (int i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, work, NULL);
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  printf("%ld\n", atomic_load(&matches));
  return 0;
}
