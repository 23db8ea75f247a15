/*
 * Ties GLib references and allocations to a unique_ptr, so every way out of a scope gives them
 * back.
 */
#pragma once
// Owning pointers for GLib objects and memory.

#include <glib-object.h>

#include <memory>

namespace orvela::host::gtk {

// Drops one reference, so adopt only one you own; a borrowed object needs g_object_ref first.
struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace orvela::host::gtk
