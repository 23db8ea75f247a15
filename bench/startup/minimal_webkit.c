// The least a WebKitGTK program does to show a page: the yardstick for Orvela's start-up.
// Built twice: as a program linked against WebKitGTK the ordinary way, and as a module that
// minimal_lazy.c loads the way Orvela loads its engine (see there).
// With --reload-control after the URL (program only), it is also the yardstick for memory across
// reloads: each line "reload" on standard input reloads the page from a script of the page, as
// the bench does in Orvela, and each finished load prints "load" on standard output.
// With --same-work PAGE-SCRIPT RELAY-SCRIPT after the URL (program only), it does the work Orvela
// does before its first page, so that the difference is Orvela's own: a persistent profile in
// the same folders with cookies in SQLite, a secure local scheme answered by the program, the
// same two user scripts with a message channel in their own world, the same renderer choice, and
// the web process sandbox where bubblewrap and xdg-dbus-proxy are installed (the profile and
// cache writable, the downloads folder read-only).

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static WebKitWebView* shown_view;
static WebKitWebContext* same_work_context;
static WebKitUserContentManager* same_work_content;

static GtkWidget* new_view(void) {
  if (!same_work_context) return webkit_web_view_new();
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", same_work_context,
                                 "user-content-manager", same_work_content, NULL));
}

__attribute__((visibility("default"))) void minimal_show_page(const char* url) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = new_view();
  shown_view = WEBKIT_WEB_VIEW(view);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
}

#ifndef MINIMAL_WEBKIT_MODULE
static int render_node_opens(void) {
  DIR* dir = opendir("/dev/dri");
  if (!dir) return 0;
  int found = 0;
  for (struct dirent* e; !found && (e = readdir(dir));) {
    if (strncmp(e->d_name, "renderD", 7) != 0) continue;
    int fd = openat(dirfd(dir), e->d_name, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      found = 1;
    }
  }
  closedir(dir);
  return found;
}

static void serve_local(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  static const char page[] = "<!doctype html><title>local</title>";
  GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  g_object_unref(stream);
}

static void on_channel(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  (void)m;
  (void)r;
  (void)data;
}

static gchar* read_file(const char* path) {
  gchar* text = NULL;
  if (!g_file_get_contents(path, &text, NULL, NULL)) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  return text;
}

static void do_the_same_work(const char* page_script, const char* relay_script) {
  if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") && !g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") &&
      !render_node_opens())
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  gchar* data = g_build_filename(g_get_user_data_dir(), "br.com.orvela.app", NULL);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "br.com.orvela.app", NULL);
  g_mkdir_with_parents(data, 0700);
  g_mkdir_with_parents(cache, 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, NULL);
  same_work_context = webkit_web_context_new_with_website_data_manager(manager);
  gchar* cookies = g_build_filename(data, "cookies.sqlite", NULL);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  gchar* bwrap = g_find_program_in_path("bwrap");
  gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  if (bwrap && proxy) {
    webkit_web_context_set_sandbox_enabled(same_work_context, TRUE);
    webkit_web_context_add_path_to_sandbox(same_work_context, data, FALSE);
    webkit_web_context_add_path_to_sandbox(same_work_context, cache, FALSE);
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR))
      webkit_web_context_add_path_to_sandbox(same_work_context, downloads, TRUE);
  }
  g_free(bwrap);
  g_free(proxy);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(same_work_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvela");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvela");
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, "orvela");
  webkit_web_context_register_uri_scheme(same_work_context, "orvela", serve_local, NULL, NULL);

  same_work_content = webkit_user_content_manager_new();
  gchar* page_text = read_file(page_script);
  gchar* relay_text = read_file(relay_script);
  WebKitUserScript* page =
      webkit_user_script_new(page_text, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      relay_text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      "orvela-bridge", NULL, NULL);
  webkit_user_content_manager_register_script_message_handler_in_world(
      same_work_content, "__orvela_host__", "orvela-bridge");
  g_signal_connect(same_work_content, "script-message-received::__orvela_host__",
                   G_CALLBACK(on_channel), NULL);
  webkit_user_content_manager_add_script(same_work_content, relay);
  webkit_user_content_manager_add_script(same_work_content, page);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(page);
  g_free(page_text);
  g_free(relay_text);
  g_free(cookies);
  g_free(cache);
  g_free(data);
  g_object_unref(manager);
}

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
  if (argc > 4 && strcmp(argv[2], "--same-work") == 0) do_the_same_work(argv[3], argv[4]);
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
