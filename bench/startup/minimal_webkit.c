// The least a WebKitGTK program does to show a page: the yardstick for Orvela's start-up.
// Built twice: as a program linked against WebKitGTK the ordinary way, and as a module that
// minimal_lazy.c loads the way Orvela loads its engine (see there).

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

__attribute__((visibility("default"))) void minimal_show_page(const char* url) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
}

#ifndef MINIMAL_WEBKIT_MODULE
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(NULL, NULL);
  minimal_show_page(argv[1]);
  gtk_main();
  return 0;
}
#endif
