#include "shell/window/gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "json/json.h"
#include "shell/window/page_messages.h"

namespace zuv::shell {
namespace {

constexpr const char* kScheme = "zuv";
constexpr const char* kOrigin = "zuv://localhost/";

struct WindowState {
  const AppContext* context = nullptr;
  const ShellServices* services = nullptr;
  const WindowProbe* probe = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

WindowState* g_state = nullptr;

void finish_with(WebKitURISchemeRequest* request, unsigned status, std::string_view type,
                 std::string body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!type.empty())
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", g_state->context->policy.c_str());
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// zuv://localhost/<path>: the page's files from the table.
void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto file = find_page_file(*g_state->context->pages, path);
  if (!file) {
    finish_with(request, 404, "", "");
    return;
  }
  finish_with(request, 200, file->content_type, std::move(file->body));
}

void run_in_page(std::string script) {
  webkit_web_view_evaluate_javascript(g_state->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Runs `job` on the window's thread: at once when called there, else from
// the event loop.
void on_window_thread(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      heap);
}

// window.webkit.messageHandlers.zuv.postMessage('{"id":7,"cmd":"…","args":{…}}')
void on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto call = read_page_call(text);
  g_free(text);
  if (!call) return;  // not one of the page's calls
  route_call(*g_state->services, std::move(call->command), std::move(call->args),
             [id = call->id](dispatch::Answer answer) {
               on_window_thread([script = resolve_script(id, answer)] { run_in_page(script); });
             });
}

}  // namespace

void emit_to_page(std::uint64_t channel, const std::string& message) {
  on_window_thread([script = event_script(channel, message)] {
    if (g_state != nullptr && g_state->view != nullptr) run_in_page(script);
  });
}

namespace {

void write_probe_result(const std::string& message) {
  const WindowProbe& probe = *g_state->probe;
  int width = 0;
  int height = 0;
  gtk_window_get_size(g_state->window, &width, &height);
  GdkPixbuf* icon = gtk_window_get_icon(g_state->window);
  GList* defaults = gtk_window_get_default_icon_list();
  const int default_icon = defaults ? gdk_pixbuf_get_width(GDK_PIXBUF(defaults->data)) : 0;
  g_list_free(defaults);
  json::Writer w(json::Writer::Style::kCompact);
  w.begin_object();
  w.key("message");
  w.string(message);
  w.key("title");
  w.string(gtk_window_get_title(g_state->window));
  w.key("width");
  w.unsigned_integer(static_cast<std::uint64_t>(width));
  w.key("height");
  w.unsigned_integer(static_cast<std::uint64_t>(height));
  w.key("icon");
  w.unsigned_integer(icon ? static_cast<std::uint64_t>(gdk_pixbuf_get_width(icon)) : 0);
  w.key("default_icon");
  w.unsigned_integer(static_cast<std::uint64_t>(default_icon));
  w.end_object();
  std::ofstream(probe.result_path) << w.take() << "\n";
}

void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message = text;
  g_free(text);
  write_probe_result(message);
  webkit_web_view_get_snapshot(
      g_state->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer) {
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        if (surface != nullptr) {
          cairo_surface_write_to_png(surface, g_state->probe->snapshot_path.c_str());
          cairo_surface_destroy(surface);
        }
        gtk_widget_destroy(GTK_WIDGET(g_state->window));
      },
      nullptr);
}

// The setup hook: the 512 x 512 picture as the window's icon. Every failure
// leaves the default icon.
void setup_main_window_icon(GtkWindow* main_window, std::string_view png) {
  // GdkPixbuf accepts a PNG cut short and shows what it got: a whole image
  // ends with its IEND chunk.
  constexpr std::string_view kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  if (main_window == nullptr || !png.ends_with(kEnd)) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  const bool decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr) &&
                       gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* icon = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (icon != nullptr) gtk_window_set_icon(main_window, icon);
  if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
}

void set_default_icon(std::string_view rgba) {
  if (rgba.size() != 16 * 16 * 4) return;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

}  // namespace

Status run_gtk_window(const AppContext& context, const ShellServices& services,
                      const WindowProbe* probe) {
  if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
  static WindowState state;
  static ShellServices window_services;
  window_services = services;
  window_services.toggle_maximize = [](dispatch::Responder respond) {
    on_window_thread([] {
      if (gtk_window_is_maximized(g_state->window)) {
        gtk_window_unmaximize(g_state->window);
      } else {
        gtk_window_maximize(g_state->window);
      }
    });
    respond(dispatch::answer_null());
  };
  state = WindowState{&context, &window_services, probe, nullptr, nullptr};
  g_state = &state;

  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, kScheme, serve_page_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::zuv", G_CALLBACK(on_bridge_message), nullptr);
  if (!webkit_user_content_manager_register_script_message_handler(content, "zuv")) {
    return error("cannot register the command bridge");
  }
  if (probe != nullptr) {
    g_signal_connect(content, "script-message-received::zuvprobe", G_CALLBACK(on_probe_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "zuvprobe");
    WebKitUserScript* script =
        webkit_user_script_new(probe->script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
  state.window = GTK_WINDOW(window);
  state.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  setup_main_window_icon(state.window, context.window_icon_png);

  const std::string start = std::string(kOrigin) + context.window.start_page;
  webkit_web_view_load_uri(state.view, start.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return {};
}

}  // namespace zuv::shell
