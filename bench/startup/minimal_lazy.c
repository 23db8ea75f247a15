// The minimal WebKitGTK program loaded the way Orvela loads its engine: the executable links
// GTK only, initialises it, then opens the module holding the WebKit part with lazy binding
// and deep binding, and runs the loop. The difference between this and Orvela is Orvela's own.

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(NULL, NULL);
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 1;
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  const char module[] = "/minimal-webkit-module.so";
  if (!slash || (size_t)(slash - path) + sizeof module > sizeof path) return 1;
  memcpy(slash, module, sizeof module);
  void* handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!handle) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  void (*show)(const char*) = (void (*)(const char*))dlsym(handle, "minimal_show_page");
  if (!show) return 1;
  show(argv[1]);
  gtk_main();
  return 0;
}
