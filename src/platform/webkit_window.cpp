#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/page_messages.h"
#include "bridge/page_secret.h"
#include "platform/window.h"

namespace qb::platform {

namespace {

std::thread::id g_main_thread;

struct Shell {
  const WindowDeps* deps = nullptr;
  std::string page_secret;  // this run's; only the injected bridge knows it
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;  // cleared when the window is destroyed
};

// Runs `fn` on the main thread: at once when already there (so inline
// commands answer before the next message), otherwise queued in order for
// the event loop. Once the loop has ended (the window is gone), late answers
// and events stay queued and never run.
void on_main_thread(std::function<void()> fn) {
  if (std::this_thread::get_id() == g_main_thread) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  PageResponse page = shell->deps->serve(webkit_uri_scheme_request_get_path(request));
  // The decompressed body is handed over, not copied again.
  auto* body = new std::string(std::move(page.body));
  const gsize size = body->size();
  auto* bytes = g_bytes_new_with_free_func(body->data(), size,
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status),
                                        page.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  // Pages only see the type through the header map.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool from_private_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v != nullptr && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

// The command text of a page message {secret, message}, when it carries the secret.
std::optional<std::string> secret_message(JSCValue* value, const std::string& secret) {
  if (!jsc_value_is_object(value)) return std::nullopt;
  auto given = string_property(value, "secret");
  if (!given || !bridge::same_secret(*given, secret)) return std::nullopt;
  return string_property(value, "message");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  auto answer = [reply, context](const Result<bridge::Json>& r) {
    std::string text = bridge::encode_reply(r);
    on_main_thread([reply, context, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  // Only our own top-level pages may reach native code. The handler is
  // visible in every frame, so the top page's address alone proves nothing
  // about the sender: a message must also carry this run's secret, which
  // only the bridge injected into the private origin's top frame holds.
  std::optional<std::string> message;
  if (from_private_origin(shell->view)) message = secret_message(value, shell->page_secret);
  if (!message) {
    spdlog::warn("bridge: message refused: it does not come from the application's own page");
    answer(Failure{"bridge: commands are only available to the application's own pages"});
    return TRUE;
  }
  shell->deps->dispatcher.dispatch(*message, answer);
  return TRUE;
}

// Events go only to a top-level page of the private origin. The native
// check drops them while another page is loaded; the check in the script
// holds when the page changes between the two.
void drain_events(Shell* shell) {
  std::vector<std::string> scripts = shell->deps->events.take();
  if (scripts.empty()) return;
  if (!from_private_origin(shell->view)) {
    spdlog::warn("bridge: {} events dropped: the loaded page is not the application's own", scripts.size());
    return;
  }
  const std::string guard = "if(location.origin===" + bridge::to_json_text(std::string(kOrigin)) + "){";
  for (const std::string& script : scripts) {
    const std::string guarded = guard + script + "}";
    webkit_web_view_evaluate_javascript(shell->view, guarded.c_str(), static_cast<gssize>(guarded.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const bool ours = from_private_origin(view);
  if (ours && (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// No page opens a second window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The log tells which page the window was on when something went wrong.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) spdlog::info("window: showing {}", webkit_web_view_get_uri(view));
}

WebKitWebsiteDataManager* make_data_manager(const std::optional<std::filesystem::path>& dir) {
  if (!dir) {
    spdlog::warn("window: no data folder, page storage will not persist");
    return webkit_website_data_manager_new_ephemeral();
  }
  const std::string data = (*dir / "data").string();
  const std::string cache = (*dir / "cache").string();
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

}  // namespace

bool init_toolkit() {
  g_main_thread = std::this_thread::get_id();
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

void quit_event_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

bool run_window(const WindowSpec& spec, const WindowDeps& deps) {
  auto shell = std::make_unique<Shell>();
  shell->deps = &deps;

  WebKitWebsiteDataManager* data_manager = make_data_manager(spec.storage_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  const std::string scheme(kScheme);
  // Secure (so pages get a secure context) and CORS-enabled, but not local:
  // a local scheme breaks same-origin fetch, modules and workers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request, shell.get(), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allow = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  shell->page_secret = bridge::make_page_secret();
  const std::string bridge_js = bridge::bridge_script(shell->page_secret);
  WebKitUserScript* bridge_script =
      webkit_user_script_new(bridge_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_script_unref(bridge_script);
  if (!spec.extra_script.empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(spec.extra_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
  g_signal_connect(content, "script-message-with-reply-received::quenbrook", G_CALLBACK(on_message), shell.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "quenbrook", nullptr)) {
    spdlog::error("window: could not register the bridge message handler");
    return false;
  }

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  shell->view = view;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, spec.developer_tools ? TRUE : FALSE);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  shell->window = window;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Shell*>(data)->window = nullptr;
                     quit_event_loop();
                   }),
                   shell.get());

  Shell* raw = shell.get();
  deps.events.set_wake([raw] { on_main_thread([raw] { drain_events(raw); }); });

  const std::string start = std::string(kOrigin) + "/" + spec.start_page;
  webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show_all(window);
  spdlog::info("window: {} opened on {}", spec.label, start);

  gtk_main();

  deps.events.set_wake(nullptr);
  if (shell->window != nullptr) gtk_widget_destroy(shell->window);
  g_object_unref(content);
  g_object_unref(context);
  return true;
}

}  // namespace qb::platform
