/*
 * Runs the program's windows on GTK and WebKit: GtkShell owns the main loop, the kormal scheme
 * that serves the program's pages, and the open ShellWindows, each a GTK window holding one web
 * view. Pages of kOrigin get an injected bridge script that posts messages signed with the
 * window's token; on_message checks them and hands calls to handle_call, which answers the shell's
 * own plugin commands and passes the rest to the handler. Replies and events may come from any
 * thread: ShellWindow::post routes them through MainQueue, each job files its message in the
 * window's PageOutbox and marks the window dirty, and drain_cb then flushes each dirty window as
 * one batch. Window labels are reserved under a mutex from any thread before the window is made on
 * the main thread, and released when its GTK window is destroyed.
 */
#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "shell/gtk/bridge_script.h"
#include "shell/gtk/file_drop.h"
#include "shell/main_queue.h"
#include "shell/open_scope.h"
#include "shell/page_outbox.h"
#include "shell/page_table.h"
#include "shell/resources.h"

namespace kormal::shell {
namespace {

// Pages of the program live under this origin; only they get the bridge.
constexpr char kScheme[] = "kormal";
constexpr char kOrigin[] = "kormal://app";

struct GFree {
  void operator()(void* pointer) const { g_free(pointer); }
};
struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Builds 32 hex digits, each from the low four bits of one random_device draw, giving 128 random
// bits per window.
std::string random_token() {
  std::random_device random;
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += hex[random() & 15];
  return token;
}

// Gives an empty string when the property is missing, is not a string or cannot be converted, so a
// message without a token never matches a window's 32-character token.
std::string string_property(JSCValue* object, const char* name) {
  std::unique_ptr<JSCValue, GObjectUnref> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  std::unique_ptr<char, GFree> text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

class GtkShell;

// Must be owned by a shared_ptr: post, mark_dirty and handle_call call shared_from_this, and
// open_window makes every window with make_shared.
class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  // The token is drawn once per window and kept for its life, so every page this window loads is
  // checked against the same token.
  ShellWindow(GtkShell& shell, std::string label, bool bridged)
      : shell_(shell), label_(std::move(label)), bridged_(bridged), token_(random_token()) {}

  const std::string& label() const override { return label_; }
  App& app() const override;

  // Messages are made on the sender's thread; the main thread only queues and sends them.
  void emit(std::string_view event, std::string payload_json) override {
    // Events carry generation 0, while replies carry the generation that on_message packed into
    // their call id.
    post(0, event_message(event, std::move(payload_json)));
  }
  void resolve(CallId call, Json value) override {
    post(generation_of(call), reply_message(call, true, value));
  }
  void reject(CallId call, Json value) override {
    post(generation_of(call), reply_message(call, false, value));
  }

  // Main thread from here on.
  void create(const WindowDescription& description, bool automation);
  WebKitWebView* view() const { return view_; }
  bool bridged() const { return bridged_; }
  // Sends everything held for the page as one batch, once the page is ready for it.
  void flush();

 private:
  void post(std::uint32_t generation, std::string message);
  void on_message(JSCValue* message);
  void on_committed();
  void on_destroyed();

  static void message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    static_cast<ShellWindow*>(self)->on_message(webkit_javascript_result_get_js_value(result));
  }
  static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<ShellWindow*>(self)->on_committed();
  }
  static void close_cb(WebKitWebView*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (window->window_) gtk_widget_destroy(window->window_);
  }
  static void destroy_cb(GtkWidget*, gpointer self) {
    static_cast<ShellWindow*>(self)->on_destroyed();
  }
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // New windows are never made for a page: decide-policy hands their links to the system.
    return nullptr;
  }

  GtkShell& shell_;
  const std::string label_;
  const bool bridged_;
  const std::string token_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Set by on_destroyed; jobs already queued for this window see it and drop their message.
  bool closed_ = false;
  PageOutbox outbox_;
  // True while this window is listed in GtkShell::dirty_, so it is listed at most once per drain.
  bool dirty_ = false;
  std::unique_ptr<FileDropTarget> file_drop_;

  friend class GtkShell;
};

class GtkShell final : public App {
 public:
  GtkShell(const AppContext& context, InvokeHandler handler, RunOptions options)
      : context_(context), handler_(std::move(handler)), options_(options) {
    // post calls the waker only when a job lands in an empty queue, and drain_cb removes its idle
    // source after one run, so each burst of posts schedules one drain.
    queue_.set_waker([this] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, this, nullptr); });
  }

  std::optional<std::filesystem::path> resource_path(std::string_view relative) const override {
    const auto base = executable_folder();
    if (!base) return std::nullopt;
    return resolve_resource(*base, relative);
  }

  std::expected<void, std::string> build_window(WindowDescription description) override {
    // The label is reserved here on the calling thread, so a second caller asking for the same
    // label gets the error at once, even though the window itself is made later on the main
    // thread.
    if (!reserve(description.label))
      return std::unexpected("a window labelled " + description.label + " is open already");
    queue_.post([this, description = std::move(description)] {
      open_window(description, options_.automation);
    });
    return {};
  }

  int run() {
    web_context_ = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web_context_, kScheme, scheme_cb, this, nullptr);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(automation_started_cb), this);
    }
    // The pixel data must be exactly size × size RGBA bytes with rows of size × 4 bytes; for a
    // size of 32 that is 4096 bytes, and any other length leaves windows without an icon.
    if (context_.icon_size > 0 &&
        context_.icon_rgba.size() ==
            static_cast<std::size_t>(context_.icon_size) * context_.icon_size * 4) {
      icon_.reset(gdk_pixbuf_new_from_data(context_.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           context_.icon_size, context_.icon_size,
                                           context_.icon_size * 4, nullptr, nullptr));
    }
    const std::string identifier(context_.identifier);
    std::unique_ptr<GtkApplication, GObjectUnref> app(
        gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    app_ = app.get();
    g_signal_connect(app_, "activate", G_CALLBACK(activate_cb), this);
    // GApplication would read our arguments as its own: it gets the program name only.
    char name[] = "kormal-installer";
    char* argv[] = {name, nullptr};
    // Returns when the application has no windows and no hold left; app_ is cleared because the
    // application object is unreferenced when app goes out of scope.
    const int status = g_application_run(G_APPLICATION(app_), 1, argv);
    app_ = nullptr;
    return status;
  }

  // Main thread from here on.
  void mark_dirty(ShellWindow& window) {
    // The shared_ptr kept in dirty_ keeps the window alive until drain_cb has flushed it.
    if (window.dirty_) return;
    window.dirty_ = true;
    dirty_.push_back(window.shared_from_this());
  }

  void handle_call(ShellWindow& window, CallId id, std::string command,
                   const std::string& args_text) {
    Json args;
    // A parse failure is answered at once as a rejection naming the command, and neither builtin
    // nor the handler sees the call.
    try {
      args = Json::parse(args_text);
    } catch (const Json::exception& error) {
      window.reject(id, Json("invalid args for command `" + command + "`: " + error.what()));
      return;
    }
    if (command.starts_with("plugin:")) return builtin(window, id, command, args);
    try {
      handler_(CommandCall{std::move(command), std::move(args), window.shared_from_this(), id});
    } catch (const std::exception& error) {
      window.reject(id, Json(error.what()));
    }
  }

  void window_closed(ShellWindow& window) {
    {
      std::lock_guard lock(labels_mutex_);
      labels_.erase(window.label());
    }
    std::erase_if(windows_, [&](const auto& open) { return open.get() == &window; });
  }

  // What a page may hand to the system: http and https addresses, and files in "bin" and "log".
  std::expected<std::string, std::string> open_scope_check(std::string_view target) const {
    // A folder whose resource path cannot be found is left out; with neither found, only http and
    // https addresses pass.
    std::vector<std::filesystem::path> folders;
    for (const char* folder : {"bin", "log"})
      if (auto path = resource_path(folder)) folders.push_back(std::move(*path));
    return check_open_target(target, folders);
  }

  static std::expected<void, std::string> launch(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    GErrorPtr owned(error);
    // The launch may fail without filling the error, hence the fallback text.
    return std::unexpected(std::string(error ? error->message : "the system could not open it"));
  }

  const AppContext& context() const { return context_; }

 private:
  bool reserve(const std::string& label) {
    std::lock_guard lock(labels_mutex_);
    return labels_.insert(label).second;
  }

  ShellWindow& open_window(const WindowDescription& description, bool automation) {
    // An external window gets no bridge and loads its URL as given.
    auto window = std::make_shared<ShellWindow>(*this, description.label, !description.external);
    windows_.push_back(window);
    window->create(description, automation);
    return *window;
  }

  void builtin(ShellWindow& window, CallId id, const std::string& command, const Json& args) {
    // Gives an empty string when args is not an object or the key is missing or not a string.
    const auto text_arg = [&](const char* key) -> std::string {
      if (!args.is_object()) return {};
      const auto found = args.find(key);
      return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (command == "plugin:event|emit") {
      const std::string event = text_arg("event");
      // A missing payload is sent as JSON null.
      const std::string payload =
          to_compact_json(args.is_object() ? args.value("payload", Json()) : Json());
      // Broadcast to every bridged window, the sender included; windows without the bridge never
      // receive these events.
      for (const auto& open : windows_)
        if (open->bridged()) open->emit(event, payload);
      window.resolve(id, Json());
    } else if (command == "plugin:shell|open") {
      auto uri = open_scope_check(text_arg("target"));
      if (!uri) return window.reject(id, Json(uri.error()));
      auto launched = launch(*uri);
      if (!launched) return window.reject(id, Json(launched.error()));
      window.resolve(id, Json());
    } else if (command == "plugin:app|name") {
      window.resolve(id, Json(std::string(context_.name)));
    } else if (command == "plugin:app|version") {
      window.resolve(id, Json(std::string(context_.version)));
    } else {
      // Any other plugin: name is rejected here rather than passed to the handler.
      window.reject(id, Json("command " + command + " not found"));
    }
  }

  static gboolean drain_cb(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->queue_.drain();
    // Draining first lets every job of this turn fill its outbox, so each window is flushed once;
    // clear gives the moved-from vector a defined empty state for the next marks.
    auto dirty = std::move(shell->dirty_);
    shell->dirty_.clear();
    for (const auto& window : dirty) {
      window->dirty_ = false;
      window->flush();
    }
    return G_SOURCE_REMOVE;
  }

  static void activate_cb(GtkApplication*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Under automation no window opens here; the hold keeps g_application_run going until
    // create_web_view_cb releases it with the first view.
    if (shell->options_.automation) {
      // The driver asks for the first window itself; until then nothing may end the loop.
      g_application_hold(G_APPLICATION(shell->app_));
      shell->held_ = true;
      return;
    }
    // If the main label is already reserved, for example by an earlier build_window, no second
    // main window is made.
    if (shell->reserve(shell->context_.main_window.label))
      shell->open_window(shell->context_.main_window, false);
  }

  static void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const std::string name(shell->context_.name);
    webkit_application_info_set_name(info, name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Missing parts stay 0: a version of "2.1" gives 2.1.0, and text that does not start with a
    // number gives 0.0.0.
    std::sscanf(std::string(shell->context_.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), self);
  }

  // The driver's first view is the window "main" as the program opens it at start.
  static WebKitWebView* create_web_view_cb(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WindowDescription description = shell->context_.main_window;
    // The first view takes the main window's label; while it is taken, later views get
    // automation-1, automation-2 and so on, skipping any label already reserved.
    while (!shell->reserve(description.label))
      description.label = "automation-" + std::to_string(++shell->automation_windows_);
    WebKitWebView* view = shell->open_window(description, true).view();
    // Only the first view releases the hold taken in activate_cb.
    if (shell->held_) {
      shell->held_ = false;
      g_application_release(G_APPLICATION(shell->app_));
    }
    return view;
  }

  static void scheme_cb(WebKitURISchemeRequest* request, gpointer) {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view rest = uri;
    const bool ours = rest.starts_with(kOrigin) &&
                      (rest.size() == std::string_view(kOrigin).size() ||
                       std::string_view("/?#").find(rest[std::string_view(kOrigin).size()]) !=
                           std::string_view::npos);
    auto page = ours ? serve_page(rest.substr(std::string_view(kOrigin).size())) : std::nullopt;
    if (!page) {
      GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found",
                                  std::string(uri).c_str()));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    // The origin is echoed in Access-Control-Allow-Origin, so the page that asked may read the
    // response.
    const std::string origin = requesting_origin(request);
    const gsize size = page->body.size();
    GBytes* bytes = g_bytes_new(page->body.data(), size);
    std::unique_ptr<GInputStream, GObjectUnref> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    std::unique_ptr<WebKitURISchemeResponse, GObjectUnref> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), page->mime_type.c_str());
    // The response takes the headers; they replace all others, so Content-Type is set here too
    // (set_content_type alone is not visible to fetch()).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", page->mime_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // The origin of the page that asks: the request's Origin header where it has one (a fetch from
  // another page), else the page shown in the asking view, else our own.
  static std::string requesting_origin(WebKitURISchemeRequest* request) {
    // An empty Origin header counts as none.
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
      if (const char* origin = soup_message_headers_get_one(headers, "Origin"))
        if (*origin) return origin;
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request))
      if (const char* page = webkit_web_view_get_uri(view)) {
        auto origin = url_origin(page);
        if (!origin.empty()) return origin;
      }
    return kOrigin;
  }

  const AppContext& context_;
  InvokeHandler handler_;
  const RunOptions options_;
  MainQueue queue_;
  std::mutex labels_mutex_;
  // Read and written from any thread under labels_mutex_; a label stays reserved from build_window
  // until its window is destroyed.
  std::set<std::string> labels_;

  // Main thread only.
  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<GdkPixbuf, GObjectUnref> icon_;
  std::vector<std::shared_ptr<ShellWindow>> windows_;
  std::vector<std::shared_ptr<ShellWindow>> dirty_;
  bool held_ = false;
  // Counter for the suffix of extra automation labels; it only grows.
  int automation_windows_ = 0;

  friend class ShellWindow;
};

App& ShellWindow::app() const {
  return shell_;
}

// Any thread: the job holds a reference to this window, and MainQueue runs jobs in posting order,
// so messages reach the outbox in the order they were posted.
void ShellWindow::post(std::uint32_t generation, std::string message) {
  shell_.queue_.post(
      [self = shared_from_this(), generation, message = std::move(message)]() mutable {
        // A window closed after the job was posted drops the message instead of holding it for a
        // page that is gone.
        if (self->closed_) return;
        self->outbox_.add(generation, std::move(message));
        self->shell_.mark_dirty(*self);
      });
}

void ShellWindow::flush() {
  // Nothing is sent after the window is destroyed, or while take_batch has nothing ready for the
  // page.
  if (!view_) return;
  const auto batch = outbox_.take_batch();
  if (!batch) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "batch", g_variant_new_string(batch->c_str()));
  // The batch goes to kDeliverCall as its argument batch, with no callback, so the outcome of the
  // delivery is not checked.
  webkit_web_view_call_async_javascript_function(view_, kDeliverCall, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void ShellWindow::create(const WindowDescription& description, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (bridged_) {
    const std::string script = bridge_script(kOrigin, token_);
    const std::string pattern = std::string(kOrigin) + "/*";
    const char* const allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    const std::string signal = std::string("script-message-received::") + kBridgeHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(message_cb), this);
    webkit_user_content_manager_register_script_message_handler(content, kBridgeHandler);
  }
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context_, "user-content-manager",
                   content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);

  window_ = gtk_application_window_new(shell_.app_);
  gtk_window_set_title(GTK_WINDOW(window_), description.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(description.width),
                              static_cast<int>(description.height));
  if (shell_.icon_) gtk_window_set_icon(GTK_WINDOW(window_), shell_.icon_.get());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  g_signal_connect(view_, "close", G_CALLBACK(close_cb), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "create", G_CALLBACK(create_cb), this);
  // Files and links dropped on the window become events for the page, never a page in the view.
  file_drop_ = std::make_unique<FileDropTarget>(
      GTK_WIDGET(view_),
      [this](std::string_view event, std::string payload) { emit(event, std::move(payload)); });

  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  const std::string url =
      description.external ? description.url : std::string(kOrigin) + "/" + description.url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void ShellWindow::on_message(JSCValue* message) {
  // Messages arriving after the window is destroyed, and messages that are not objects, are
  // ignored.
  if (!view_ || !jsc_value_is_object(message)) return;
  const char* uri = webkit_web_view_get_uri(view_);
  // The bridge of our own page signs every message with this window's token; the handler itself
  // can be reached from any page that the view shows.
  if (url_origin(uri ? uri : "") != kOrigin || string_property(message, "token") != token_) {
    std::fprintf(stderr, "Refused a page call from %s\n", uri ? uri : "an unknown page");
    return;
  }
  const std::string kind = string_property(message, "kind");
  if (kind == "ready") {
    outbox_.page_ready();
    flush();
    return;
  }
  // Calls made before the page has said ready are dropped without an answer.
  if (kind != "call" || !outbox_.ready()) return;
  std::unique_ptr<JSCValue, GObjectUnref> id(jsc_value_object_get_property(message, "id"));
  if (!id || !jsc_value_is_number(id.get())) return;
  const double number = jsc_value_to_double(id.get());
  // Rejects ids below 1, above 2^32−1 and NaN, for which both comparisons are false; a fractional
  // id such as 2.5 passes and becomes 2.
  if (!(number >= 1 && number <= 0xffffffffu)) return;
  shell_.handle_call(*this, make_call_id(outbox_.generation(), static_cast<std::uint32_t>(number)),
                     string_property(message, "command"), string_property(message, "args"));
}

void ShellWindow::on_committed() {
  // The old page is gone: what is held waits for the new page's bridge, or, for a page not of
  // ours, is dropped with everything that follows.
  const char* uri = webkit_web_view_get_uri(view_);
  // The outbox keeps waiting for a bridge only when this window is bridged and the new page is on
  // kOrigin.
  outbox_.page_committed(bridged_ && url_origin(uri ? uri : "") == kOrigin);
}

void ShellWindow::on_destroyed() {
  // window_closed may drop the last shared_ptr from windows_, so this one keeps the object alive
  // until the method returns.
  auto keep = shared_from_this();
  file_drop_.reset();
  if (view_) {
    // Disconnecting every handler that carries this pointer keeps the view and its content manager
    // from calling into this window once it is gone.
    g_signal_handlers_disconnect_by_data(view_, this);
    if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_))
      g_signal_handlers_disconnect_by_data(content, this);
  }
  // closed_ makes queued jobs drop their messages, and clearing the outbox discards what was held.
  closed_ = true;
  view_ = nullptr;
  window_ = nullptr;
  outbox_.clear();
  shell_.window_closed(*this);
}

gboolean ShellWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  // Only new-window actions are handled here; FALSE leaves navigations and responses to WebKit's
  // default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* window = static_cast<ShellWindow*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A link that asks for a new window goes to the system's browser, within the open scope.
  if (uri) {
    // A target outside the open scope is dropped silently; a launch failure is only logged.
    if (auto target = window->shell_.open_scope_check(uri)) {
      if (auto launched = GtkShell::launch(*target); !launched)
        std::fprintf(stderr, "Could not open %s: %s\n", uri, launched.error().c_str());
    }
  }
  // The request is ignored in every case, so no new window or page ever opens inside WebKit.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

std::expected<int, std::string> run_app(const AppContext& context, InvokeHandler handler,
                                        RunOptions options) {
  // gtk_init_check gets no arguments; the error names the display from DISPLAY or says that it is
  // unset.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the display ") +
                           (display && *display ? display : "(DISPLAY is not set)"));
  }
  // Never destroyed: tasks on worker threads may still hold its windows and post to its queue
  // while the process ends.
  static GtkShell* const shell = new GtkShell(context, std::move(handler), options);
  return shell->run();
}

}  // namespace kormal::shell
