/*
 * Hosts the page in a GTK window with a WebKit view. Its files come from the zuv scheme handler,
 * which serves them from the context's page table with the context's security policy. Its calls
 * arrive as script messages, go to route_call, and come back as scripts run in the page. Work from
 * other threads reaches the window through on_window_thread, which passes it to the default main
 * context where gtk_main runs. open sets every field the callbacks use; run_until_closed then
 * loops until the window's destroy signal quits it. A probe, when given, injects a script whose
 * message records the window's state and a snapshot, then closes the window.
 */
#include "shell/window/gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>

#include "json/json.h"
#include "shell/window/page_messages.h"

namespace zuv::shell {
namespace {

constexpr const char* kScheme = "zuv";
constexpr const char* kOrigin = "zuv://localhost/";

// Runs `job` on the window's thread: at once when called there, else from
// the event loop.
void on_window_thread(std::function<void()> job) {
  // The job is moved to the heap so it can travel through the C callback; the unique_ptr frees it
  // after its single run.
  auto* heap = new std::function<void()>(std::move(job));
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        // G_SOURCE_REMOVE makes the callback run once rather than again on every loop pass.
        return G_SOURCE_REMOVE;
      },
      heap);
}

// The setup hook: the 512 x 512 picture as the window's icon. Every failure
// leaves the default icon.
void setup_main_window_icon(GtkWindow* main_window, std::string_view png) {
  // GdkPixbuf accepts a PNG cut short and shows what it got: a whole image
  // ends with its IEND chunk.
  constexpr std::string_view kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  // Only a picture whose last 12 bytes match kEnd is decoded.
  if (main_window == nullptr || !png.ends_with(kEnd)) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  const bool decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr) &&
                       gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* icon = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (icon != nullptr) gtk_window_set_icon(main_window, icon);
  // When the write fails the short-circuit skips the close above, so the loader is closed here
  // before it is released.
  if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
}

void set_default_icon(std::string_view rgba) {
  // The default icon must be exactly 16 x 16 pixels of 4 bytes each, 1024 bytes, laid out in rows
  // of 64 bytes; any other size leaves the toolkit's default.
  if (rgba.size() != 16 * 16 * 4) return;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

class WebKitWindow final : public Window {
 public:
  explicit WebKitWindow(const WindowProbe* probe) : probe_(probe) {}

  Status open(const AppContext& context, const ShellServices& services) override {
    if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
    context_ = &context;
    services_ = &services;

    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web, kScheme, &WebKitWindow::serve_page_file, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Treating the scheme as secure and CORS-enabled lets the page behave as if served from a
    // secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::zuv",
                     G_CALLBACK(&WebKitWindow::on_bridge_message), this);
    // The handler is registered before the view is made with this content manager; if it cannot
    // be, no window is created.
    if (!webkit_user_content_manager_register_script_message_handler(content, "zuv")) {
      g_object_unref(content);
      return error("cannot register the command bridge");
    }
    // The probe's handler and script are added only for a harness; the program's own windows carry
    // neither.
    if (probe_ != nullptr) {
      g_signal_connect(content, "script-message-received::zuvprobe",
                       G_CALLBACK(&WebKitWindow::on_probe_message), this);
      webkit_user_content_manager_register_script_message_handler(content, "zuvprobe");
      WebKitUserScript* script =
          webkit_user_script_new(probe_->script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }

    set_default_icon(context.default_icon_rgba);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), context.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(context.window.width),
                                static_cast<int>(context.window.height));
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    window_ = GTK_WINDOW(window);
    view_ = WEBKIT_WEB_VIEW(view);
    // Destroying the window ends gtk_main, which is how run_until_closed returns.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    setup_main_window_icon(window_, context.window_icon_png);

    const std::string start = std::string(kOrigin) + context.window.start_page;
    webkit_web_view_load_uri(view_, start.c_str());
    gtk_widget_show_all(window);
    // Set last, so raise from another thread never presents the window before window_ is set.
    opened_.store(true);
    return {};
  }

  Status run_until_closed() override {
    gtk_main();
    return {};
  }

  void emit(std::uint64_t channel, const std::string& message) override {
    // The script is built on the calling thread and only run on the window's thread; before the
    // view exists it is dropped.
    on_window_thread([this, script = event_script(channel, message)] {
      if (view_ != nullptr) run_in_page(script);
    });
  }

  bool raise() override {
    if (!opened_.load()) return false;
    on_window_thread([this] { gtk_window_present(window_); });
    return true;
  }

  void toggle_maximize(dispatch::Responder respond) override {
    on_window_thread([this] {
      if (window_ == nullptr) return;
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
    });
    // The answer goes out at once, before the posted toggle has necessarily run.
    respond(dispatch::answer_null());
  }

 private:
  void finish_with(WebKitURISchemeRequest* request, unsigned status, std::string_view type,
                   std::string body) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    // An empty type, as on a 404, sets no content type.
    if (!type.empty())
      webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Every answer, the 404 included, carries the context's Content-Security-Policy and sends no
    // referrer.
    soup_message_headers_append(headers, "Content-Security-Policy", context_->policy.c_str());
    soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // zuv://localhost/<path>: the page's files from the table.
  static void serve_page_file(WebKitURISchemeRequest* request, gpointer self) {
    auto& window = *static_cast<WebKitWindow*>(self);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto file = find_page_file(*window.context_->pages, path);
    if (!file) {
      window.finish_with(request, 404, "", "");
      return;
    }
    window.finish_with(request, 200, file->content_type, std::move(file->body));
  }

  void run_in_page(std::string script) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // window.webkit.messageHandlers.zuv.postMessage('{"id":7,"cmd":"…","args":{…}}')
  static void on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Anything but a string is ignored, as is text read_page_call rejects.
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    auto call = read_page_call(text);
    g_free(text);
    if (!call) return;  // not one of the page's calls
    route_call(*window->services_, std::move(call->command), std::move(call->args),
               [window, id = call->id](dispatch::Answer answer) {
                 // The answer may come from another thread, so the resolve script is built there
                 // and run on the window's thread. Example: a call with id 7 answered true runs
                 // window.__zuvResolve(7,true,...) in the page.
                 on_window_thread([window, script = resolve_script(id, answer)] {
                   window->run_in_page(script);
                 });
               });
  }

  void write_probe_result(const std::string& message) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    GdkPixbuf* icon = gtk_window_get_icon(window_);
    GList* defaults = gtk_window_get_default_icon_list();
    // Only the width of the first default icon is recorded, 0 when there is none; the list is
    // freed but not its pictures.
    const int default_icon = defaults ? gdk_pixbuf_get_width(GDK_PIXBUF(defaults->data)) : 0;
    g_list_free(defaults);
    json::Writer w(json::Writer::Style::kCompact);
    w.begin_object();
    w.key("message");
    w.string(message);
    w.key("title");
    w.string(gtk_window_get_title(window_));
    w.key("width");
    w.unsigned_integer(static_cast<std::uint64_t>(width));
    w.key("height");
    w.unsigned_integer(static_cast<std::uint64_t>(height));
    w.key("icon");
    w.unsigned_integer(icon ? static_cast<std::uint64_t>(gdk_pixbuf_get_width(icon)) : 0);
    w.key("default_icon");
    w.unsigned_integer(static_cast<std::uint64_t>(default_icon));
    w.end_object();
    // The result file is overwritten on each report, one JSON line.
    std::ofstream(probe_->result_path) << w.take() << "\n";
  }

  static void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::string message = text;
    g_free(text);
    window->write_probe_result(message);
    // The snapshot is taken asynchronously after the result is written; its callback saves the PNG
    // when one was made and then destroys the window in either case, which ends gtk_main.
    webkit_web_view_get_snapshot(
        window->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer self) {
          auto* window = static_cast<WebKitWindow*>(self);
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
          if (surface != nullptr) {
            cairo_surface_write_to_png(surface, window->probe_->snapshot_path.c_str());
            cairo_surface_destroy(surface);
          }
          gtk_widget_destroy(GTK_WIDGET(window->window_));
        },
        window);
  }

  const WindowProbe* probe_;
  const AppContext* context_ = nullptr;
  const ShellServices* services_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Only raise reads this across threads; the other fields are used on the window's thread.
  std::atomic<bool> opened_{false};  // read from any thread
};

}  // namespace

// The probe pointer is kept, not copied, so it must outlive the window.
std::unique_ptr<Window> make_webkit_window(const WindowProbe* probe) {
  return std::make_unique<WebKitWindow>(probe);
}

}  // namespace zuv::shell
