#include "gtk/resources.hpp"

#include <string>

#include "gtk/gobject_ptr.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/pages/page_server.hpp"

namespace orvalis::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, PageResponse page) {
  const auto size = static_cast<gint64>(page.body.size());
  auto* body = new std::string(std::move(page.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  for (const auto& [name, value] : page.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Translates one request of the private scheme into the page server's answer.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  startup_mark("page request", path ? path : "");
  finish(request, serve_page(path ? std::string_view(path) : std::string_view()));
}

void on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& handler = *static_cast<const ChannelHandler*>(data);
  ChannelRequest call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method ? method : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  call.path = path ? path : "";
  startup_mark("channel request", call.method + " " + call.path);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    call.origin = origin ? origin : "";
  }
  if (GObjectPtr<GInputStream> body{webkit_uri_scheme_request_get_http_body(request)}) {
    // One byte more than the limit tells an over-long body apart.
    std::string text(kMaxChannelBody + 1, '\0');
    gsize read = 0;
    if (g_input_stream_read_all(body.get(), text.data(), text.size(), &read, nullptr, nullptr)) {
      text.resize(read);
      call.body_too_large = read > kMaxChannelBody;
      call.body = std::move(text);
    }
  }
  if (!handler) {
    finish(request, PageResponse{});
    return;
  }
  // The request stays alive until the command answers.
  g_object_ref(request);
  handler(call, [request](ChannelResponse answer) {
    PageResponse page;
    page.status = answer.status;
    for (auto& [name, value] : answer.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        page.content_type = value;
      } else {
        page.headers.emplace_back(std::move(name), std::move(value));
      }
    }
    page.body = std::move(answer.body);
    finish(request, std::move(page));
    g_object_unref(request);
  });
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(config::kPrivateScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request, nullptr,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void register_channel_scheme(WebKitWebContext* context, const ChannelHandler* handler) {
  const std::string scheme(config::kChannelScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_channel_request,
                                         const_cast<ChannelHandler*>(handler), nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace orvalis::gtk
