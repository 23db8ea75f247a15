/*
 * Follows the web engine's downloads from start to saved file and shows them as notices in the
 * window they came from. Handlers on a web view record short-lived facts about clicks, loads and
 * menu choices; when a download starts, the manager takes the matching facts to decide whether the
 * user must be asked first. A job then goes through question, staging folder, progress and final
 * commit, or is stopped or failed on the way. Both of those cancel the engine's download, whose
 * end signal does the clean-up. The manager belongs to the web context, the facts to their view.
 */
#include "host/gtk/downloads_gtk.h"

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/bars.h"
#include "host/core/download_files.h"
#include "host/core/downloads.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/notice_bar.h"
#include "host/gtk/shell_launch.h"

namespace orvela::host::gtk {

namespace {

using downloads::Texts;

// Keys for data hung on the web context, the web view and the GTK window, in this order. The
// owning object frees what is stored under them.
constexpr const char* kManagerKey = "orvela-downloads";
constexpr const char* kFactsKey = "orvela-download-facts";
constexpr const char* kCloseKey = "orvela-download-close";
// What a web view did is matched to a download that starts soon after, never to a later one.
constexpr gint64 kFactLifetime = 30 * G_USEC_PER_SEC;
// Bounds the memory a page can take by starting loads that lead to no download.
constexpr std::size_t kMaxFacts = 32;
// Shorter than the general lifetime because this fact marks a download as the user's own wish.
constexpr gint64 kUserLinkLifetime = 2 * G_USEC_PER_SEC;
// Progress is redrawn at most this often.
constexpr gint64 kProgressInterval = G_USEC_PER_SEC / 5;

// --- What a web view did ---------------------------------------------------------------------

struct Fact {
  enum class Kind { Gesture, MainFrame, ProgramMenu, UserLink };
  Kind kind;
  std::string uri;
  bool value;
  // Monotonic time in microseconds, so a change of the system clock neither ages nor revives a
  // fact.
  gint64 at;
};

// Facts are matched by address and used once each, so two loads of one address cannot lend
// each other what they were.
struct ViewFacts {
  std::deque<Fact> facts;

  void add(Fact::Kind kind, const char* uri, bool value) {
    if (!uri) return;
    gint64 now = g_get_monotonic_time();
    // Facts are appended in time order, so the oldest is at the front and the loop can stop at the
    // first one still young enough. With 32 held, one is dropped before the new one goes in, which
    // keeps the size at 32.
    while (!facts.empty() && (facts.size() >= kMaxFacts || now - facts.front().at > kFactLifetime))
      facts.pop_front();
    facts.push_back({kind, uri, value, now});
  }

  std::optional<bool> take(Fact::Kind kind, const std::string& uri,
                           gint64 lifetime = kFactLifetime) {
    gint64 now = g_get_monotonic_time();
    // Searches from the newest back, so of two loads of one address the later is used first. Facts
    // too old for this call are passed over and removed later by add().
    for (auto it = facts.rbegin(); it != facts.rend(); ++it) {
      if (it->kind != kind || it->uri != uri || now - it->at > lifetime) continue;
      bool value = it->value;
      // erase() needs a forward iterator, and base() points one element past what a reverse
      // iterator refers to. Stepping on by one first makes base() land on the fact just read.
      facts.erase(std::next(it).base());
      return value;
    }
    return std::nullopt;
  }
};

// Creates the store on first use; the view frees it when it is finalised. The reference is good
// for as long as the view is.
ViewFacts& factsOf(WebKitWebView* view) {
  auto* facts = static_cast<ViewFacts*>(g_object_get_data(G_OBJECT(view), kFactsKey));
  if (!facts) {
    facts = new ViewFacts();
    g_object_set_data_full(G_OBJECT(view), kFactsKey, facts,
                           [](gpointer p) { delete static_cast<ViewFacts*>(p); });
  }
  return *facts;
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    // Recorded before the decision below, because the download that follows looks for this fact in
    // started().
    factsOf(view).add(Fact::Kind::MainFrame, webkit_uri_request_get_uri(request),
                      webkit_response_policy_decision_is_main_frame_main_resource(response));
    // What the engine cannot show is a file to save, as in a browser ("application/octet-stream"
    // without a name); the engine's default would drop it unseen. Whether to ask is the
    // download's own rule.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
  } else {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Also runs for links that ask for a new window, as both kinds of decision carry a navigation
    // action.
    factsOf(view).add(Fact::Kind::Gesture,
                      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
                      webkit_navigation_action_is_user_gesture(action));
  }
  return FALSE;  // only watching; the decision is somebody else's
}

// --- Context menu ----------------------------------------------------------------------------

void onSaveActivated(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const char* uri = g_variant_get_string(parameter, nullptr);
  // Must come before the download is requested, so that started() finds it and knows this came
  // from the program's own menu.
  factsOf(view).add(Fact::Kind::ProgramMenu, uri, true);
  // The call returns a reference that belongs to the caller; the pointer releases it, while the
  // job takes its own.
  GObjectPtr<WebKitDownload> started(webkit_web_view_download_uri(view, uri));
}

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                       WebKitHitTestResult* hit, gpointer) {
  // Copied first, because the loop below removes and inserts items, which would upset a walk along
  // the menu's own list.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  }
  // Index in the menu as it is being rebuilt. For Open, Save link, Copy: Open moves it to 1, our
  // item replaces Save link at 1 and moves it to 2, and Copy moves it to 3.
  guint position = 0;
  for (WebKitContextMenuItem* item : items) {
    const char* label = nullptr;
    const char* uri = nullptr;
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        label = Texts::kSaveLink;
        uri = webkit_hit_test_result_get_link_uri(hit);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        label = Texts::kSaveImage;
        uri = webkit_hit_test_result_get_image_uri(hit);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        label = Texts::kSaveVideo;
        uri = webkit_hit_test_result_get_media_uri(hit);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        label = Texts::kSaveAudio;
        uri = webkit_hit_test_result_get_media_uri(hit);
        break;
      default:
        ++position;
        continue;
    }
    // The engine's own item would start a download nobody could tell from a page's; ours says
    // that the user asked for it.
    webkit_context_menu_remove(menu, item);
    // With no address there is nothing to save: the engine's item is gone and no other takes its
    // place, so position stays as it is.
    if (!uri || !*uri) continue;
    GObjectPtr<GSimpleAction> action(g_simple_action_new("orvela-save", G_VARIANT_TYPE_STRING));
    // Tied to the view's life: once the view is finalised the handler is disconnected and cannot
    // run with a stale pointer.
    g_signal_connect_object(action.get(), "activate", G_CALLBACK(&onSaveActivated), view,
                            GConnectFlags(0));
    webkit_context_menu_insert(menu,
                               webkit_context_menu_item_new_from_gaction(
                                   G_ACTION(action.get()), label, g_variant_new_string(uri)),
                               static_cast<gint>(position++));
  }
  return FALSE;
}

// --- Downloads -------------------------------------------------------------------------------

std::string siteOf(const char* uri) {
  if (!uri) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return {};
  std::string site;
  if (const char* host = webkit_security_origin_get_host(origin)) {
    site = host;
    // The port is 0 when it is the default for the scheme, so it is shown only when it is unusual,
    // as in host:8080.
    if (guint16 port = webkit_security_origin_get_port(origin)) {
      site += ":" + std::to_string(port);
    }
  }
  webkit_security_origin_unref(origin);
  return site;
}

// Unlike siteOf, this keeps the scheme: it serves to compare origins, not to be read by a person.
// An origin without a text form gives an empty string.
std::string originOf(const char* uri) {
  if (!uri) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return {};
  GCharPtr text(webkit_security_origin_to_string(origin));
  webkit_security_origin_unref(origin);
  return text ? std::string(text.get()) : std::string();
}

std::string baseName(const std::string& path) {
  // "/srv/files" gives "files"; a path without a slash is returned whole.
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the desktop will open a saved file as (GIO types a local file by its name and sniffs its
// content), and what its first bytes alone say it is.
downloads::SavedFileTypes typesOf(const std::string& path) {
  downloads::SavedFileTypes types;
  types.isA = [](std::string_view type, std::string_view kind) {
    return g_content_type_is_a(std::string(type).c_str(), std::string(kind).c_str()) != FALSE;
  };
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  // Links are not followed, so a symbolic link is typed as a link and not as what it points to.
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                               nullptr));
  if (const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr) {
    GCharPtr mime(g_content_type_get_mime_type(type));
    types.opensAs = mime ? mime.get() : type;
  }
  GObjectPtr<GFileInputStream> in(g_file_read(file.get(), nullptr, nullptr));
  if (!in) return types;
  std::string head(16384, '\0');
  gsize read = 0;
  // Reads until the buffer is full or the file ends, so a short read does not cut the sample. Only
  // the bytes counted in read are passed on, not the zeros after them.
  if (!g_input_stream_read_all(G_INPUT_STREAM(in.get()), head.data(), head.size(), &read, nullptr,
                               nullptr)) {
    types.content = "application/octet-stream";  // unread counts as unknown, never as safe
    return types;
  }
  // The name is left out on purpose of the call, so the answer rests on the bytes alone and can
  // disagree with opensAs.
  GCharPtr sniffed(
      g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), read, nullptr));
  if (sniffed) {
    GCharPtr mime(g_content_type_get_mime_type(sniffed.get()));
    types.content = mime ? mime.get() : sniffed.get();
  }
  return types;
}

// A GWeakRef is registered with GObject by its address, so it must stay where it is. On the heap
// behind a shared pointer, a callback can be copied while the reference itself does not move, and
// the last copy clears it.
std::shared_ptr<GWeakRef> weakRefTo(GObject* object) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, object);
  return std::shared_ptr<GWeakRef>(ref, [](GWeakRef* r) {
    g_weak_ref_clear(r);
    delete r;
  });
}

// Opens a file or a folder with the user's default application; says so when nothing did.
void openUri(const std::weak_ptr<NoticeArea>& weak, const std::string& path,
             const std::string& failedText) {
  // With the notice area gone there is no window left to launch from or to report to.
  auto area = weak.lock();
  if (!area) return;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GError* raw = nullptr;
  // Asked for the handler first: with none, GIO may still report success and start nothing.
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GObjectPtr<GAppInfo> handler(g_file_query_default_handler(file.get(), nullptr, &raw));
  if (handler && uri) {
    GObjectPtr<GdkAppLaunchContext> context =
        launchContext(gtk_widget_get_display(GTK_WIDGET(area->window())));
    // A list of one element on the stack; GIO only reads it, and nothing may free it.
    GList files{file.get(), nullptr, nullptr};
    if (g_app_info_launch(handler.get(), &files, G_APP_LAUNCH_CONTEXT(context.get()), &raw)) {
      return;
    }
  }
  // Takes over whichever error was set, by the lookup or by the launch. It can be empty, and then
  // the notice has no detail.
  GErrorPtr error(raw);
  NoticeContent failed;
  failed.kind = NoticeContent::Kind::Error;
  failed.text = failedText;
  if (error) failed.detail = error->message;
  area->show(std::move(failed));
}

class Manager {
 public:
  explicit Manager(GtkBackend& backend) : backend_(backend) {}
  // Undoes what still points at this object: close handlers on living windows, the idle source,
  // progress timers and download signals. Entries for windows already finalised have become null
  // and are skipped.
  ~Manager() {
    for (GtkWindow*& w : watching_) {
      if (!w) continue;
      g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(&Manager::onDelete), nullptr);
      g_object_remove_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&w));
    }
    if (cleanup_) g_source_remove(cleanup_);
    for (auto& job : jobs_) {
      if (job->progressTimer) g_source_remove(job->progressTimer);
      g_signal_handlers_disconnect_by_data(job->download.get(), job.get());
    }
  }

  static void onStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    static_cast<Manager*>(self)->started(download);
  }

 private:
  struct Job {
    Manager* manager = nullptr;
    GObjectPtr<WebKitDownload> download;
    std::weak_ptr<NoticeArea> area;
    std::string window;
    // What is known about how the download began; mustAsk bases its answer on it.
    downloads::Start start;
    std::string site;
    std::string name;  // sanitised; the file is numberedName(name, number)
    unsigned number = 0;
    std::string folder;
    // Set once writing can begin. running() takes its presence to mean that a file is being saved.
    std::optional<downloads::Staging> staging;
    // 0 means that no notice is up. Callbacks set it back to 0 when the bar goes, so that a later
    // step does not touch a bar that no longer exists.
    NoticeArea::Id notice = 0;
    bool decided = false;  // the engine asked where to write
    bool asking = false;
    bool stopped = false;  // refused or cancelled: nothing more is shown
    bool ended = false;
    // The first reason recorded is kept and becomes the text of the error notice.
    std::optional<std::string> failure;
    gint64 shownAt = 0;
    guint progressTimer = 0;  // a redraw held back by kProgressInterval
    bars::RateMeter rate;
    GWeakRef view{};  // the web view it came from, for "Tentar de novo"
    std::string uri;

    std::string fileName() const { return downloads::numberedName(name, number); }
    ~Job() { g_weak_ref_clear(&view); }
  };

  // Compares the view with those of all open windows. A view in none of them gives null, and
  // started() then cancels the download.
  GtkWindowCore* windowOf(WebKitWebView* view) const {
    if (!view || !backend_.app()) return nullptr;
    for (const auto& w : backend_.app()->windows()) {
      auto* core = static_cast<GtkWindowCore*>(w.core().get());
      for (const auto& v : core->views())
        if (v->view == view) return core;
    }
    return nullptr;
  }

  void started(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWindowCore* window = windowOf(view);
    auto area = window ? NoticeArea::of(window->overlay(), window->label()) : nullptr;
    if (!area) {
      // Nobody could see it.
      webkit_download_cancel(download);
      return;
    }
    auto job = std::make_unique<Job>();
    job->manager = this;
    // The signal only lends the download, so the job takes a reference to keep it past the
    // handler.
    job->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
    job->area = area;
    job->window = window->label();
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::string address = uri ? uri : "";
    ViewFacts& facts = factsOf(view);
    // Each take() uses the fact up. For the menu a missing fact counts as no, while the two below
    // stay empty when unknown, which mustAsk can tell from false.
    job->start.fromProgramMenu = facts.take(Fact::Kind::ProgramMenu, address).value_or(false);
    job->start.topFrame = facts.take(Fact::Kind::MainFrame, address);
    job->start.userGesture = facts.take(Fact::Kind::Gesture, address);
    // A link with the download attribute starts no load the engine asks about: the click on it
    // in the top document is what says that the user asked. It counts only for a moment.
    if (facts.take(Fact::Kind::UserLink, address, kUserLinkLifetime).value_or(false)) {
      job->start.topFrame = true;
      job->start.userGesture = true;
    }
    // The origin of the page in the view, while site is that of the file's own address; the two
    // may differ.
    job->start.topOrigin = originOf(webkit_web_view_get_uri(view));
    job->site = siteOf(uri);
    job->uri = address;
    g_weak_ref_init(&job->view, view);
    watchClose(window->gtkWindow(), area);

    Job* j = job.get();
    // The handlers get the bare job pointer. It stays valid because finished() disconnects them
    // before the job can be removed from jobs_.
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Manager::onDecide), j);
    g_signal_connect(download, "received-data", G_CALLBACK(&Manager::onReceived), j);
    g_signal_connect(download, "failed", G_CALLBACK(&Manager::onFailed), j);
    g_signal_connect(download, "finished", G_CALLBACK(&Manager::onFinished), j);
    jobs_.push_back(std::move(job));
  }

  // --- Closing a window while it downloads ---

  struct CloseWatch {
    Manager* manager;
    std::weak_ptr<NoticeArea> area;
    NoticeArea::Id question = 0;
    bool confirmed = false;
  };

  void watchClose(GtkWindow* window, const std::shared_ptr<NoticeArea>& area) {
    // One watch per window: a second download in the same window finds the key and adds no second
    // handler.
    if (!window || g_object_get_data(G_OBJECT(window), kCloseKey)) return;
    auto* watch = new CloseWatch{this, area};
    g_object_set_data_full(G_OBJECT(window), kCloseKey, watch,
                           [](gpointer p) { delete static_cast<CloseWatch*>(p); });
    g_signal_connect(window, "delete-event", G_CALLBACK(&Manager::onDelete), watch);
    watching_.push_back(window);
    // GObject sets this list element to null when the window is finalised, so the element's
    // address must not change. The destructor depends on that null.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&watching_.back()));
  }

  bool running(const std::string& window) const {
    for (const auto& job : jobs_)
      if (job->window == window && job->staging && !job->stopped && !job->ended) return true;
    return false;
  }

  static gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* watch = static_cast<CloseWatch*>(data);
    auto area = watch->area.lock();
    // FALSE lets the window close, TRUE keeps it open. Downloads still waiting for an answer have
    // no staging, so they do not hold the window back.
    if (watch->confirmed || !area || !watch->manager->running(area->windowLabel())) return FALSE;
    // The question is already up: a second press on the close button neither adds another nor
    // closes the window.
    if (watch->question && area->has(watch->question)) return TRUE;
    NoticeContent c;
    c.kind = NoticeContent::Kind::Question;
    c.text = bars::Texts::kQuitQuestion;
    c.closable = false;
    c.sticky = true;
    GtkWindow* window = GTK_WINDOW(widget);
    c.actions.push_back({bars::Texts::kStay,
                         [watch] {
                           if (auto area = watch->area.lock()) area->remove(watch->question);
                           watch->question = 0;
                         },
                         false, true});
    c.actions.push_back({bars::Texts::kQuit, [watch, window] {
                           // Set before the window is closed again, because that sends another
                           // delete-event to this same handler, which must now let it through.
                           watch->confirmed = true;
                           if (auto area = watch->area.lock()) {
                             watch->manager->stopAll(area->windowLabel());
                           }
                           gtk_window_close(window);
                         }});
    c.onClosed = [watch] { watch->question = 0; };
    watch->question = area->show(std::move(c));
    return TRUE;
  }

  void stopAll(const std::string& window) {
    // stop() can run callbacks that reach back into the manager, so the jobs are gathered first.
    // The pointers stay good, as jobs leave jobs_ only from the idle callback.
    std::vector<Job*> stopping;
    for (auto& job : jobs_)
      if (job->window == window && !job->ended) stopping.push_back(job.get());
    for (Job* job : stopping) {
      stop(job);
      // The program may end before the engine reports the end: the partial file goes now.
      job->staging.reset();
    }
  }

  static gboolean onDecide(WebKitDownload*, gchar* suggested, gpointer data) {
    auto* job = static_cast<Job*>(data);
    // Claimed without setting a destination, so nothing is written for a job already being
    // cancelled.
    if (job->stopped) return TRUE;
    job->decided = true;
    job->name = downloads::sanitiseFileName(suggested ? suggested : "");
    // Handled here whatever happens: the engine's default would write at once.
    if (downloads::mustAsk(job->start)) {
      job->manager->ask(job);
    } else {
      job->manager->begin(job);
    }
    return TRUE;
  }

  // --- Questions, one at a time per window ---

  void ask(Job* job) {
    auto& queue = questions_[job->window];
    // A page can start any number of downloads; past the limit they are refused without a word,
    // instead of piling up questions.
    if (queue.size() >= downloads::kMaxPendingQuestions) {
      stop(job);
      return;
    }
    job->asking = true;
    queue.push_back(job);
    // The front of the queue is the question on screen. A first entry is shown now; for a later
    // one the question already up is redrawn with a higher count of those waiting.
    if (queue.size() == 1) {
      showQuestion(job->window);
    } else {
      refreshQuestion(job->window);
    }
  }

  NoticeContent questionFor(Job* job, std::size_t waiting) {
    NoticeContent c;
    c.kind = NoticeContent::Kind::Question;
    c.text = Texts::question(job->name, job->site);
    c.detail = Texts::waitingMore(waiting);
    c.closable = false;
    c.sticky = true;
    c.actions.push_back({Texts::kAllow, [this, job] { answer(job, true); }, true});
    c.actions.push_back({Texts::kRefuse, [this, job] { answer(job, false); }});
    if (waiting > 0) {
      // Copied, since the button acts on the whole window and should not depend on this one job.
      std::string window = job->window;
      c.actions.push_back({Texts::kRefuseAll, [this, window] { refuseAll(window); }});
    }
    // Closing counts as a refusal. The notice is set to 0 first because it is already gone. If the
    // question was answered by a button, asking is false and answer() returns at once.
    c.onClosed = [this, job] {
      job->notice = 0;
      answer(job, false);
    };
    return c;
  }

  void showQuestion(const std::string& window) {
    auto& queue = questions_[window];
    // Goes on until a question is really up. A job whose area is gone, or for which show() returns
    // 0, is taken off and stopped, and the next is tried.
    while (!queue.empty()) {
      Job* job = queue.front();
      auto area = job->area.lock();
      if (area) {
        job->notice = area->show(questionFor(job, queue.size() - 1));
        if (job->notice) return;
      }
      queue.pop_front();
      // Cleared before stop(), whose call to unqueue() would otherwise come back into this method.
      job->asking = false;
      stop(job);
    }
  }

  void refreshQuestion(const std::string& window) {
    auto& queue = questions_[window];
    if (queue.empty()) return;
    Job* job = queue.front();
    if (auto area = job->area.lock(); area && job->notice) {
      area->update(job->notice, questionFor(job, queue.size() - 1));
    }
  }

  // For a job that ends or is stopped without an answer. If it was at the front, the next question
  // comes up; if it was further back, just the count on the visible one changes.
  void unqueue(Job* job) {
    if (!job->asking) return;
    job->asking = false;
    auto& queue = questions_[job->window];
    bool wasShown = !queue.empty() && queue.front() == job;
    queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
    if (wasShown) {
      showQuestion(job->window);
    } else {
      refreshQuestion(job->window);
    }
  }

  void answer(Job* job, bool allow) {
    // Makes a second answer harmless, as when removing the notice runs its closing callback after
    // the button did its work.
    if (!job->asking) return;
    job->asking = false;
    std::string window = job->window;
    auto& queue = questions_[window];
    queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
    if (allow) {
      // The notice is left in place, so begin() can turn the question's bar into the progress bar.
      begin(job);
    } else {
      stop(job);
    }
    showQuestion(window);
  }

  void refuseAll(const std::string& window) {
    // Taken out of the map before any job is stopped, so callbacks that look at this window's
    // queue find it empty and not half walked through.
    auto queue = std::move(questions_[window]);
    questions_[window].clear();
    for (Job* job : queue) {
      job->asking = false;
      stop(job);
    }
  }

  // --- Running ---

  void begin(Job* job) {
    auto area = job->area.lock();
    if (!area) {
      stop(job);
      return;
    }
    // May be null when the user has no download folder configured; chooseFolder then has just the
    // home folder to go by.
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    auto folder = downloads::chooseFolder(
        configured ? std::optional<std::string_view>(configured) : std::nullopt, g_get_home_dir());
    if (!folder) return fail(job, Texts::kReasonFolder);
    if (auto s = downloads::ensureFolder(*folder); !s) return fail(job, s.error().message);
    job->folder = *folder;
    // The number is kept apart from the name, so commit() gets both and the notice can show the
    // same numbered name meanwhile.
    auto number = downloads::firstFreeNumber(job->name, [&](const std::string& candidate) {
      return downloads::nameTaken(job->folder, candidate);
    });
    if (!number) return fail(job, Texts::kReasonNames);
    job->number = *number;

    // The notice is up before the first byte is written.
    NoticeContent c;
    c.text = bars::progressName(job->fileName(), std::nullopt);
    c.detail = bars::progressLine(0, total(job), std::nullopt);
    c.progress = 0.0;
    c.closable = false;
    c.sticky = true;
    c.actions.push_back({Texts::kCancel, [this, job] { stop(job); }});
    c.onClosed = [this, job] {
      job->notice = 0;
      stop(job);
    };
    // Reuses the question's bar if it is still there. update() gets a copy, so the content is
    // still whole when show() is needed instead.
    if (!job->notice || !area->update(job->notice, c)) job->notice = area->show(std::move(c));

    auto staging = downloads::Staging::create(job->folder, job->fileName());
    if (!staging) return fail(job, staging.error().message);
    job->staging.emplace(std::move(staging).value());
    // The engine must not replace an existing file; the destination is set last, once folder,
    // notice and staging are all in place.
    webkit_download_set_allow_overwrite(job->download.get(), FALSE);
    webkit_download_set_destination(job->download.get(), job->staging->file().c_str());
  }

  static std::optional<std::uint64_t> total(Job* job) {
    WebKitURIResponse* response = webkit_download_get_response(job->download.get());
    // A length of 0 stands for a size that was not announced, and the caller gets no value.
    guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
    return length ? std::optional<std::uint64_t>(length) : std::nullopt;
  }

  static void onReceived(WebKitDownload*, guint64, gpointer data) {
    auto* job = static_cast<Job*>(data);
    // A redraw is already on its way and will read the latest byte count when it runs, so this
    // signal can be dropped.
    if (job->progressTimer) return;
    // With the last redraw at 0 ms and data at 150 ms, 50000 microseconds are left and the timer
    // is set to 51 ms. The extra millisecond makes up for the division that rounds down.
    gint64 wait = job->shownAt + kProgressInterval - g_get_monotonic_time();
    if (wait <= 0) {
      showProgress(job);
      return;
    }
    // The last bytes before a pause must show too, so a held-back redraw comes later.
    job->progressTimer = g_timeout_add(
        static_cast<guint>(wait / 1000 + 1),
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->progressTimer = 0;
          showProgress(job);
          return G_SOURCE_REMOVE;
        },
        job);
  }

  static void showProgress(Job* job) {
    job->shownAt = g_get_monotonic_time();
    auto area = job->area.lock();
    if (!area || !job->notice) return;
    std::uint64_t received = webkit_download_get_received_data_length(job->download.get());
    auto size = total(job);
    // 300 of 1200 bytes give 0.25, shown as 25 percent. The cap covers a server that sends more
    // than it announced; without a size the bar stays at 0 and no percentage is shown.
    double fraction = size ? std::min(1.0, double(received) / double(*size)) : 0.0;
    job->rate.add(bars::RateMeter::Clock::now(), received);
    std::optional<unsigned> percent;
    if (size) percent = static_cast<unsigned>(fraction * 100);
    area->setProgress(job->notice, fraction, bars::progressLine(received, size, job->rate.rate()),
                      bars::progressName(job->fileName(), percent));
  }

  // Refused, cancelled, or its window is gone: the download ends and nothing more is shown.
  void stop(Job* job) {
    if (job->stopped) return;
    // Set before anything else: removing the notice and cancelling can both lead back here or to
    // onFailed, and this makes those calls return early.
    job->stopped = true;
    unqueue(job);
    if (auto area = job->area.lock(); area && job->notice) area->remove(job->notice);
    job->notice = 0;
    webkit_download_cancel(job->download.get());
  }

  void fail(Job* job, std::string reason) {
    // Stored before the cancel, so that onFailed keeps this reason instead of the engine's. No
    // notice is made here: finished() shows the text once the engine reports the end.
    job->failure = std::move(reason);
    webkit_download_cancel(job->download.get());
  }

  static void onFailed(WebKitDownload*, GError* error, gpointer data) {
    auto* job = static_cast<Job*>(data);
    // A stopped job shows nothing, and a reason given by fail() says more than the cancellation it
    // caused.
    if (job->stopped || job->failure) return;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK)) {
      job->failure = Texts::kReasonNetwork;
    } else {
      job->failure = Texts::kReasonOther;
    }
  }

  static void onFinished(WebKitDownload*, gpointer data) {
    auto* job = static_cast<Job*>(data);
    job->manager->finished(job);
  }

  void finished(Job* job) {
    if (job->ended) return;
    job->ended = true;
    // The download may end while its question is still waiting; the next question then moves up.
    unqueue(job);
    auto area = job->area.lock();
    // A download that ended before a destination was asked for has shown nothing, so its failure
    // is not reported either.
    if (!job->stopped && job->decided) {
      // Starts as a failure and turns into a success only if commit() returns a name. That name,
      // not the one planned in begin(), is used from here on.
      Result<std::string> saved = Error{job->failure.value_or(Texts::kReasonOther)};
      if (!job->failure && job->staging) saved = job->staging->commit(job->name, job->number);
      NoticeContent c;
      if (saved) {
        std::string path = job->folder + "/" + saved.value();
        std::weak_ptr<NoticeArea> weak = job->area;
        c.kind = NoticeContent::Kind::Completion;
        c.text = Texts::done(saved.value(), baseName(job->folder));
        // The button appears only if mayOpen agrees, given the final name and the types found in
        // the saved file. The folder can be opened in either case.
        if (downloads::mayOpen(saved.value(), typesOf(path))) {
          c.actions.push_back(
              {Texts::kOpen, [weak, path, failed = Texts::openFailed(saved.value())] {
                 openUri(weak, path, failed);
               }});
        }
        c.actions.push_back({Texts::kOpenFolder, [weak, folder = job->folder,
                                                  failed = bars::Texts::actionFailed(
                                                      "abrir a pasta " + baseName(job->folder))] {
                               openUri(weak, folder, failed);
                             }});
      } else {
        c.kind = NoticeContent::Kind::Error;
        c.text =
            Texts::failed(job->name.empty() ? job->site : job->fileName(), saved.error().message);
        // The weak reference yields a strong one or null. Without a living view or an address
        // there is nothing to retry with, and the button is left out.
        if (GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_weak_ref_get(&job->view)));
            view && !job->uri.empty()) {
          c.actions.push_back(
              {bars::Texts::kRetry, [uri = job->uri, held = weakRefTo(G_OBJECT(view.get()))] {
                 // Looked up again at the click, because the button holds the view weakly and the
                 // view may have gone since the notice appeared.
                 GObjectPtr<WebKitWebView> again(WEBKIT_WEB_VIEW(g_weak_ref_get(held.get())));
                 if (!again) return;
                 // Asked for by the user: the program's own action, as the context menu's.
                 factsOf(again.get()).add(Fact::Kind::ProgramMenu, uri.c_str(), true);
                 GObjectPtr<WebKitDownload> started(
                     webkit_web_view_download_uri(again.get(), uri.c_str()));
               }});
        }
      }
      if (area) {
        // One completion bar per window, the latest; it counts those it replaced.
        Completion* last = saved ? &completions_[job->window] : nullptr;
        std::size_t others = 0;
        // If bar 7 stands for one file and a second ends with bar 9, others becomes 1, bar 7 is
        // removed and {9, 1} is kept; a third gives 2. Had the user closed bar 7, has() would be
        // false and the count would start again at 0.
        if (last && last->id && last->id != job->notice && area->has(last->id)) {
          others = last->others + 1;
        }
        if (last) c.detail = bars::moreCompleted(others);
        const NoticeArea::Id shown =
            job->notice && area->update(job->notice, c) ? job->notice : area->show(std::move(c));
        if (last) {
          if (others) area->remove(last->id);
          *last = {shown, others};
        }
      }
      job->notice = 0;
    }
    job->staging.reset();
    // The timer holds the bare job pointer and must not fire after the job is gone.
    if (job->progressTimer) g_source_remove(std::exchange(job->progressTimer, 0));
    g_signal_handlers_disconnect_by_data(job->download.get(), job);
    // Gone once the engine's signal, and whatever of ours called into the engine, has returned.
    if (!cleanup_) {
      cleanup_ = g_idle_add(
          [](gpointer self) -> gboolean {
            auto* m = static_cast<Manager*>(self);
            m->cleanup_ = 0;
            m->jobs_.remove_if([](const auto& j) { return j->ended; });
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  GtkBackend& backend_;
  std::list<std::unique_ptr<Job>> jobs_;
  guint cleanup_ = 0;
  // Keyed by window label. The pointers are borrowed from jobs_; a job must leave its queue before
  // it is removed, which finished() sees to through unqueue().
  std::map<std::string, std::deque<Job*>> questions_;
  struct Completion {
    // 0 until a first file was saved in this window.
    NoticeArea::Id id = 0;
    std::size_t others = 0;
  };
  std::map<std::string, Completion> completions_;
  std::list<GtkWindow*> watching_;  // weak; a list keeps each pointer's address
};

}  // namespace

void manageDownloads(GtkBackend& backend, WebKitWebContext* context) {
  // Staging folders a run that ended abruptly left behind; this program is the only one of
  // this user writing them (one instance runs at a time).
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (auto folder = downloads::chooseFolder(
          configured ? std::optional<std::string_view>(configured) : std::nullopt,
          g_get_home_dir())) {
    // Done before the signal is connected, so no staging folder of this run can exist yet. The
    // folder is chosen in the same way as in begin(), or the sweep would look in the wrong place.
    downloads::removeLeftoverStaging(*folder);
  }
  auto* manager = new Manager(backend);
  // The context owns the manager and deletes it when it is finalised, so the bare pointer given to
  // the signal below stays valid for as long as the context can emit.
  g_object_set_data_full(G_OBJECT(context), kManagerKey, manager,
                         [](gpointer p) { delete static_cast<Manager*>(p); });
  g_signal_connect(context, "download-started", G_CALLBACK(&Manager::onStarted), manager);
}

// Must be called before the download starts, and the download must follow within the two seconds
// started() allows.
void noteUserLink(WebKitWebView* view, const std::string& uri) {
  factsOf(view).add(Fact::Kind::UserLink, uri.c_str(), true);
}

// Meant to be called once for a view: a second call would connect both handlers again and record
// each fact twice, leaving a spare one for a later download to pick up.
void watchDownloads(WebKitWebView* view) {
  factsOf(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&onDecidePolicy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(&onContextMenu), nullptr);
}

}  // namespace orvela::host::gtk
