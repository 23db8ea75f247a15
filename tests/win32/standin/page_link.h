#pragma once
// The stand-in's link to the page model (page_model.js, run by Node.js on the test machine):
// with ORVELA_STANDIN_PAGE=127.0.0.1:<port> set, every committed top-level document, its added
// scripts and the host's delivered messages go over one loopback connection, one JSON object a
// line, and what the page does comes back through the dispatcher's queue (never from inside a
// call of the host). Without the variable nothing is sent and no script runs.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace orvela::standin::page {

// Whether a page model is configured; connects on the first call. A configured model that
// cannot be reached is logged as "page-model-error" (the tests fail on it).
bool enabled();

void documentCreated(int view, UINT64 document, const std::wstring& uri, const std::wstring& origin,
                     bool secure, bool webMessages, const std::vector<std::wstring>& scripts);
// kind: "string" (PostWebMessageAsString) or "json" (PostWebMessageAsJson).
void messageToPage(int view, UINT64 document, const char* kind, const std::wstring& data);
// Runs code in the view's current document; its value (a promise's settlement) comes back as a
// "page-result" record with tag.
void evaluate(int view, const std::wstring& tag, const std::wstring& code);
// ExecuteScript in the view's current document; its JSON comes back through scriptExecuted.
void executeScript(int view, UINT64 id, const std::wstring& code);
void viewClosed(int view);
// The document's address changed without a new document (history API, fragment).
void addressChanged(int view, UINT64 document, const std::wstring& uri);

}  // namespace orvela::standin::page

namespace orvela::standin {

// What the page model reports, run from the dispatcher's queue (defined in webview.cpp).
// json: what postMessage made of its argument; string: the argument when it was a string.
void pageModelPosted(int view, UINT64 document, std::wstring json,
                     std::optional<std::wstring> string);
// The value of an ExecuteScript the page model ran, as JSON.
void scriptExecuted(int view, UINT64 id, std::wstring json);
// The document changed its own address: how is "push", "replace" (the history API) or
// "fragment" (location.hash).
void pageModelSameDocument(int view, UINT64 document, std::wstring uri, const std::string& how);

}  // namespace orvela::standin
