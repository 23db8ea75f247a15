// The least a WebKitGTK program does to show a page: the yardstick for Orvela's start-up.
// Built twice: as a program linked against WebKitGTK the ordinary way, and as a module that
// minimal_lazy.c loads the way Orvela loads its engine (see there).
// With --reload-control after the URL (program only), it is also the yardstick for memory across
// reloads: each line "reload" on standard input reloads the page from a script of the page, as
// the bench does in Orvela, and each finished load prints "load" on standard output.

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* shown_view;

__attribute__((visibility("default"))) void minimal_show_page(const char* url) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  shown_view = WEBKIT_WEB_VIEW(view);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
}

#ifndef MINIMAL_WEBKIT_MODULE
static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  fputs("load\n", stdout);
  fflush(stdout);
}

static gboolean on_control(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition;
  (void)data;
  gchar* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (g_str_has_prefix(line, "reload")) {
    webkit_web_view_evaluate_javascript(shown_view, "setTimeout(() => location.reload(), 0)", -1,
                                        NULL, NULL, NULL, NULL, NULL);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL [--reload-control]\n", argv[0]);
    return 2;
  }
  gtk_init(NULL, NULL);
  minimal_show_page(argv[1]);
  if (argc > 2 && strcmp(argv[2], "--reload-control") == 0) {
    g_signal_connect(shown_view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    GIOChannel* control = g_io_channel_unix_new(0);
    g_io_add_watch(control, G_IO_IN | G_IO_HUP | G_IO_ERR, on_control, NULL);
    g_io_channel_unref(control);
  }
  gtk_main();
  return 0;
}
#endif
