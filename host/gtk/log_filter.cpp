/*
 * Puts a writer in front of GLib's default one: repeats that the filter rejects are swallowed, the
 * rest go on unchanged, and an exit handler prints how many were held back. The writer runs on
 * whichever thread logs, so it and the exit report share one filter under one mutex.
 */
#include "host/gtk/log_filter.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/core/repeat_filter.h"

namespace orvela::host::gtk {

namespace {

// Messages come from any thread; this lives until the process ends.
struct Shared {
  std::mutex lock;
  RepeatFilter filter;
};

Shared& shared() {
  // Never deleted, so the exit handler and threads that still log during static destruction find
  // the lock and the filter intact.
  static Shared* s = new Shared();
  return *s;
}

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = static_cast<const char*>(fields[i].value);
    } else if (g_strcmp0(fields[i].key, "MESSAGE") == 0) {
      message = static_cast<const char*>(fields[i].value);
    }
  }
  // Asked first, so that a message GLib would not print anyway never reaches the filter.
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  // An error ends the process; it is never held back.
  if (!(level & G_LOG_LEVEL_ERROR)) {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.filter.pass(domain ? domain : "", message ? message : "")) return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, count, data);
}

void reportSuppressed() {
  Shared& s = shared();
  std::uint64_t n;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    n = s.filter.suppressed();
  }
  if (n == 0) return;
  std::fprintf(stderr, "orvela: %llu avisos repetidos do motor foram omitidos\n",
               static_cast<unsigned long long>(n));
}

}  // namespace

void collapseRepeatedLogMessages() {
  // GLib takes a writer function once per process, and a second exit handler would print the total
  // twice.
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_log_set_writer_func(&write, nullptr, nullptr);
  std::atexit(&reportSuppressed);
}

}  // namespace orvela::host::gtk
