/* Runs commands back to back and prints, per run, the wall time from spawn to exit in
 * microseconds and the exit status: "<index> <micros> <status>". Commands alternate:
 *   spawn_timer ROUNDS [-u NAME] PROG [ARGS...] [-- [-u NAME] PROG [ARGS...]]...
 * "-u NAME" runs that command without the environment variable NAME. Timing here rather than
 * in the driving script keeps the script's own start-up out of it. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { kMaxCommands = 16 };

struct Command {
  char** argv;
  char** envp;
};

static long long nowMicros(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

// The environment without NAME (a copy of the pointers; the strings stay where they are).
static char** environmentWithout(const char* name) {
  size_t count = 0;
  while (environ[count]) ++count;
  char** envp = calloc(count + 1, sizeof *envp);
  if (!envp) return NULL;
  const size_t length = strlen(name);
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(environ[i], name, length) == 0 && environ[i][length] == '=') continue;
    envp[kept++] = environ[i];
  }
  return envp;
}

static int parseCommand(char** argv, struct Command* command) {
  command->envp = environ;
  if (argv[0] && strcmp(argv[0], "-u") == 0) {
    if (!argv[1] || !argv[2]) return -1;
    command->envp = environmentWithout(argv[1]);
    if (!command->envp) return -1;
    argv += 2;
  }
  if (!argv[0]) return -1;
  command->argv = argv;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s ROUNDS [-u NAME] PROG [ARGS...] [-- [-u NAME] PROG [ARGS...]]...\n",
            argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  char** starts[kMaxCommands];
  int count = 0;
  starts[count++] = &argv[2];
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL;
    if (count == kMaxCommands) {
      fprintf(stderr, "at most %d commands\n", kMaxCommands);
      return 2;
    }
    starts[count++] = &argv[i + 1];
  }
  struct Command commands[kMaxCommands];
  for (int c = 0; c < count; ++c) {
    if (parseCommand(starts[c], &commands[c]) != 0) {
      fprintf(stderr, "command %d is incomplete\n", c);
      return 2;
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < count; ++c) {
      pid_t pid;
      const long long start = nowMicros();
      if (posix_spawn(&pid, commands[c].argv[0], NULL, NULL, commands[c].argv, commands[c].envp) !=
          0) {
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
