/*
 * Serves the client's private URI scheme inside WebKit from the page server, with no network
 * involved in this code. register_page_scheme() ties the scheme to a handler on a web context, and
 * the handler turns each request's path into a status, headers and a body stream. The response is
 * complete in memory before the request is finished.
 */
#include "gtk/page_scheme.hpp"

#include <string>

#include "gtk/gobject_ptr.hpp"
#include "lib/config.hpp"
#include "lib/page_server.hpp"

namespace orvalis::gtk {

namespace {

// Translates one request of the private scheme into the page server's answer.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as an empty one.
  auto page = serve_page(path ? std::string_view(path) : std::string_view());

  // The size is taken before the body is moved out below.
  const auto size = static_cast<gint64>(page.body.size());
  auto* body = new std::string(std::move(page.body));
  // The bytes point into the heap string without copying it and delete it with their last
  // reference, so the stream can still be read after this function has returned.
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

}  // namespace

// Marking the scheme secure keeps WebKit from treating its pages as insecure content, and marking
// it CORS-enabled allows cross-origin requests to it.
void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(config::kPrivateScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request, nullptr,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace orvalis::gtk
