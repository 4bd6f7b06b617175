/*
 * Answers the web view's requests for two private origins from inside the program, without a
 * network. filter_resources chooses which URLs raise the request event, and
 * answer_resource_request handles each one: a page is answered before it returns, while a channel
 * call is turned into a ChannelRequest and may be answered later through a callback. Returning
 * S_OK without setting a response leaves the request to WebView2's normal handling.
 */
#include "win32/resources.hpp"

#include <shlwapi.h>

#include "base/win32/text.hpp"
#include "lib/core/config.hpp"
#include "lib/core/url.hpp"
#include "lib/pages/page_server.hpp"

namespace orvalis::win32 {

namespace {

std::string text_of(std::wstring_view text) { return narrow(text); }

// Joins the headers as WebView2 takes them, with CRLF between lines and none at the end: two
// headers give "A: 1\r\nB: 2".
std::string header_lines(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string lines;
  for (const auto& [name, value] : headers) {
    if (!lines.empty()) lines += "\r\n";
    lines += name + ": " + value;
  }
  return lines;
}

// SHCreateMemStream copies the bytes, so the stream does not depend on `body` afterwards.
Com<IStream> stream_of(const std::string& body) {
  Com<IStream> stream;
  *stream.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                      static_cast<UINT>(body.size()));
  return stream;
}

// Reads up to `limit` + 1 bytes, so that a longer body shows.
std::string read_stream(IStream* stream, std::size_t limit) {
  std::string body;
  if (!stream) return body;
  char buffer[16384];
  // The size is checked between reads, so the result can pass `limit` by up to one buffer; the
  // caller cuts it back.
  while (body.size() <= limit) {
    ULONG got = 0;
    const HRESULT result = stream->Read(buffer, sizeof buffer, &got);
    // Bytes are kept before the result is looked at, since the last read can deliver some together
    // with S_FALSE.
    if (got > 0) body.append(buffer, got);
    if (FAILED(result) || result == S_FALSE || got == 0) break;
  }
  return body;
}

}  // namespace

void filter_resources(ICoreWebView2* web_view) {
  const auto own = widen(std::string(config::kPrivateOrigin) + "/*");
  const auto channel = widen(std::string(config::kChannelHttpOrigin) + "/*");
  web_view->AddWebResourceRequestedFilter(own.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  web_view->AddWebResourceRequestedFilter(channel.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

// The program's pages and the channel, answered by the core: bodies,
// statuses and headers as it gives them.
HRESULT answer_resource_request(ICoreWebView2Environment* environment,
                                ICoreWebView2WebResourceRequestedEventArgs* args,
                                const ChannelHandler& channel) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const auto uri = Url::parse(text_of(take_string(raw_uri)));
  if (!uri) return S_OK;
  Com<ICoreWebView2Environment> kept(environment);
  // The channel's callback keeps a copy of this lambda beyond the present call, so it captures its
  // own pointer to the environment.
  auto respond = [kept](ICoreWebView2WebResourceRequestedEventArgs* to, int status,
                        const std::string& reason, const std::string& headers,
                        const std::string& body) {
    Com<ICoreWebView2WebResourceResponse> response;
    const auto stream = stream_of(body);
    if (SUCCEEDED(kept->CreateWebResourceResponse(stream.get(), status, widen(reason).c_str(),
                                                  widen(headers).c_str(), response.put()))) {
      to->put_Response(response.get());
    }
  };

  const std::string origin = uri->origin();
  if (origin == config::kPrivateOrigin) {
    const auto page = serve_page(uri->pathname());
    auto headers = page.headers;
    // The page's type is held apart from its other headers and goes in front of them; a page
    // without one gets no Content-Type line.
    if (!page.content_type.empty())
      headers.insert(headers.begin(), {"Content-Type", page.content_type});
    respond(args, page.status, page.status == 200 ? "OK" : "Not Found", header_lines(headers),
            page.body);
    return S_OK;
  }
  if (origin != config::kChannelHttpOrigin) return S_OK;

  ChannelRequest call;
  LPWSTR raw_method = nullptr;
  request->get_Method(&raw_method);
  call.method = text_of(take_string(raw_method));
  call.path = uri->pathname();
  Com<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
    LPWSTR raw_origin = nullptr;
    // GetHeader fails when the request has no Origin, and call.origin then stays as it was
    // initialised.
    if (SUCCEEDED(headers->GetHeader(L"Origin", &raw_origin))) {
      call.origin = text_of(take_string(raw_origin));
    }
  }
  Com<IStream> content;
  request->get_Content(content.put());
  call.body = read_stream(content.get(), kMaxChannelBody);
  // An oversized body is cut to the limit and flagged, not refused here: the handler still gets
  // the call and decides the answer.
  if (call.body.size() > kMaxChannelBody) {
    call.body.resize(kMaxChannelBody);
    call.body_too_large = true;
  }
  // The answer may come later: the request waits on a deferral.
  Com<ICoreWebView2Deferral> deferral;
  // Taken before the handler runs, because without a deferral WebView2 would go on with the
  // request as soon as this function returns.
  args->GetDeferral(deferral.put());
  Com<ICoreWebView2WebResourceRequestedEventArgs> held(args);
  // The callback holds the event arguments and the deferral until the answer comes. WebView2
  // objects belong to the thread that created them, so the handler has to call back on that
  // thread.
  channel(call, [held, deferral, respond](ChannelResponse answer) {
    respond(held.get(), answer.status, answer.status < 400 ? "OK" : "Error",
            header_lines(answer.headers), answer.body);
    // Complete lets the request continue, so the response has to be set first.
    if (deferral) deferral->Complete();
  });
  return S_OK;
}

}  // namespace orvalis::win32
