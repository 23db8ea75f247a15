/* Runs commands back to back and prints, per run, the wall time from spawn to exit in
 * microseconds and the exit status: "<index> <micros> <status>". Commands alternate:
 *   spawn_timer ROUNDS PROG [ARGS...] [-- PROG [ARGS...]]...
 * Timing here rather than in the driving script keeps the script's own start-up out of it. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static long long nowMicros(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s ROUNDS PROG [ARGS...] [-- PROG [ARGS...]]...\n", argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  char** commands[16];
  int count = 0;
  commands[count++] = &argv[2];
  for (int i = 2; i < argc && count < 16; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      if (i + 1 < argc) commands[count++] = &argv[i + 1];
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < count; ++c) {
      pid_t pid;
      const long long start = nowMicros();
      if (posix_spawn(&pid, commands[c][0], NULL, NULL, commands[c], environ) != 0) {
        perror("posix_spawn");
        return 2;
      }
      int status;
      waitpid(pid, &status, 0);
      const long long took = nowMicros() - start;
      printf("%d %lld %d\n", c, took, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
  }
  return 0;
}
