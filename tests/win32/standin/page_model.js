"use strict";
// The page side of the stand-in engine, for tests only: a model of what a WebView2 document
// offers the scripts a host adds with AddScriptToExecuteOnDocumentCreated, run by a real
// JavaScript engine (Node.js). The stand-in DLL connects over loopback TCP and sends one JSON
// object per line; each committed top-level document gets a fresh global of its own with a
// minimal window, location, self.origin, CustomEvent, crypto.getRandomValues and
// window.chrome.webview as Microsoft documents it:
//  - postMessage(object): the object converted to JSON and posted to the host (the host's
//    WebMessageReceived gets that JSON, and the string itself when the object is a string);
//    with web messages off it throws an Error;
//  - a "message" event (a MessageEvent) for each host post: `data` is the string of
//    PostWebMessageAsString, or the object parsed from PostWebMessageAsJson; `source` is
//    window.chrome.webview.
//
//   node page_model.js PORT_FILE   listens on 127.0.0.1 (a free port), writes the port to
//                                  PORT_FILE, serves until its input closes or it is killed
//
// Messages from the stand-in: {op: "document", view, doc, uri, origin, webMessages, scripts},
// {op: "message", view, doc, kind: "string"|"json", data}, {op: "eval", view, tag, code},
// {op: "address", view, doc, uri} (the runtime moved the document to another address of its own),
// {op: "execute", view, id, code}, {op: "close", view}. Messages to it: {op: "post", view, doc, json, string?},
// {op: "same-document", view, doc, uri, how: "push"|"replace"|"fragment"} (history.pushState,
// history.replaceState, location.hash),
// {op: "result", view, tag, ok, value}, {op: "executed", view, id, json}, {op: "script-error", view, doc, index, error}.

const fs = require("fs");
const net = require("net");
const vm = require("vm");
const { webcrypto } = require("crypto");
const pageDom = require("./page_dom.js");

// Set up inside each document's own global, so that its objects belong to the page's realm.
const pageSetUp = `(function (native) {
  "use strict";
  const g = globalThis;
  g.window = g;
  g.self = g;
  g.top = g;
  g.parent = g;
  g.globalThis = g;
  class Event {
    constructor(type, init) {
      this.type = String(type);
      this.cancelable = !!(init && init.cancelable);
      this.defaultPrevented = false;
      this.target = null;
      this.currentTarget = null;
    }
    preventDefault() { if (this.cancelable) this.defaultPrevented = true; }
    stopImmediatePropagation() { this._stopped = true; }
  }
  class CustomEvent extends Event {
    constructor(type, init) {
      super(type, init);
      this.detail = init && "detail" in init ? init.detail : null;
    }
  }
  class MessageEvent extends Event {
    constructor(type, init) {
      super(type, init);
      this.data = init ? init.data : undefined;
      this.source = init ? init.source : null;
      this.origin = init && init.origin !== undefined ? init.origin : "";
    }
  }
  // addEventListener/removeEventListener/dispatchEvent as the DOM does them for one target:
  // listeners in order, a listener added twice runs once, one that throws reports its error and
  // the others still run; dispatchEvent answers whether the default was not prevented.
  const target = function (object) {
    const lists = new Map();
    object.addEventListener = function (type, listener) {
      if (typeof listener !== "function" &&
          !(listener && typeof listener.handleEvent === "function")) return;
      const list = lists.get(type) || [];
      if (list.indexOf(listener) === -1) list.push(listener);
      lists.set(type, list);
    };
    object.removeEventListener = function (type, listener) {
      const list = lists.get(type);
      if (!list) return;
      const at = list.indexOf(listener);
      if (at !== -1) list.splice(at, 1);
    };
    object.dispatchEvent = function (event) {
      event.target = object;
      event.currentTarget = object;
      for (const listener of (lists.get(event.type) || []).slice()) {
        try {
          if (typeof listener === "function") listener.call(object, event);
          else listener.handleEvent(event);
        } catch (e) {
          native.uncaught(e);
        }
        if (event._stopped) break;
      }
      return !event.defaultPrevented;
    };
    return object;
  };
  target(g);
  const webview = target({});
  webview.postMessage = function (message) {
    if (!native.webMessages) throw new Error("web messages are disabled for this document");
    const json = JSON.stringify(message);
    if (json === undefined) throw new TypeError("the message cannot be converted to JSON");
    native.post(json, typeof message === "string" ? message : null);
  };
  g.chrome = { webview: webview };
  g.Event = Event;
  g.CustomEvent = CustomEvent;
  g.MessageEvent = MessageEvent;
  g.crypto = { getRandomValues: function (array) { return native.random(array); } };
  g.setTimeout = function (fn, ms) { return native.setTimeout(fn, ms); };
  g.clearTimeout = function (id) { native.clearTimeout(id); };
  g.queueMicrotask = function (fn) { Promise.resolve().then(fn); };
  g.console = { log: function () {}, error: function () {}, warn: function () {} };
  // The document's address; the history API and fragments change it, the document stays.
  let href = native.uri;
  const originOf = (u) => u.protocol + "//" + u.host;
  const same = function (url, how) {
    const u = new native.URL(String(url), href);
    // The History API refuses another origin (a SecurityError), and so would a browser.
    if (originOf(u) !== originOf(new native.URL(href))) {
      const e = new Error("the address is not of the document's origin");
      e.name = "SecurityError";
      throw e;
    }
    if (u.href === href) return;
    href = u.href;
    native.sameDocument(href, how);
  };
  g.location = Object.freeze({
    get href() { return href; },
    origin: native.origin,
    get hash() { const at = href.indexOf("#"); return at === -1 ? "" : href.slice(at); },
    set hash(value) {
      const text = String(value);
      const base = href.split("#")[0];
      same(base + (text.startsWith("#") ? text : "#" + text), "fragment");
    },
    toString: function () { return href; }
  });
  let state = null;
  let length = 1;
  g.history = Object.freeze({
    get state() { return state; },
    get length() { return length; },
    pushState: function (data, unused, url) {
      if (url !== undefined && url !== null) same(url, "push");
      state = data === undefined ? null : data;
      length += 1;
    },
    replaceState: function (data, unused, url) {
      if (url !== undefined && url !== null) same(url, "replace");
      state = data === undefined ? null : data;
    }
  });
  Object.defineProperty(g, "origin", { value: native.origin, enumerable: true });
  g.isSecureContext = native.secure;
  g.document = { get URL() { return href; }, get documentURI() { return href; } };
  // What the host posts arrives here; the runtime's address changes of the document too.
  return {
    deliver: function (kind, data) {
      let value = data;
      if (kind === "json") value = JSON.parse(data);
      webview.dispatchEvent(new MessageEvent("message", { data: value, source: webview }));
    },
    moved: function (uri) { href = uri; }
  };
})`;

function serve(socket) {
  const documents = new Map(); // view -> the current document
  let buffer = "";
  const send = (object) => {
    if (!socket.destroyed) socket.write(JSON.stringify(object) + "\n");
  };

  const open = (m) => {
    const old = documents.get(m.view);
    if (old) old.gone = true;
    const doc = { view: m.view, id: m.doc, gone: false, timers: new Set() };
    const native = {
      uri: m.uri,
      origin: m.origin,
      secure: !!m.secure,
      webMessages: !!m.webMessages,
      post: (json, string) => {
        if (doc.gone) return; // an unloaded document posts nothing
        const out = { op: "post", view: doc.view, doc: doc.id, json: json };
        if (string !== null) out.string = string;
        send(out);
      },
      random: (array) => webcrypto.getRandomValues(array),
      setTimeout: (fn, ms) => {
        const t = setTimeout(() => {
          doc.timers.delete(t);
          if (!doc.gone) run(doc, () => fn());
        }, Math.max(0, Number(ms) || 0));
        doc.timers.add(t);
        return doc.timers.size;
      },
      clearTimeout: () => {},
      URL: URL,
      sameDocument: (uri, how) => {
        if (!doc.gone) send({ op: "same-document", view: doc.view, doc: doc.id, uri: uri, how: how });
      },
      uncaught: (e) => send({ op: "uncaught", view: doc.view, doc: doc.id, error: String(e) }),
    };
    doc.context = vm.createContext({});
    const page = vm.runInContext(pageSetUp, doc.context)(native);
    doc.deliver = page.deliver;
    doc.moved = page.moved;
    vm.runInContext(pageDom, doc.context, { filename: "page_dom.js" });
    documents.set(m.view, doc);
    (m.scripts || []).forEach((script, index) => {
      try {
        vm.runInContext(script, doc.context, { filename: `added-script-${index + 1}.js` });
      } catch (e) {
        send({ op: "script-error", view: doc.view, doc: doc.id, index: index, error: String(e) });
      }
    });
  };

  const run = (doc, fn) => {
    try {
      fn();
    } catch (e) {
      send({ op: "uncaught", view: doc.view, doc: doc.id, error: String(e) });
    }
  };

  const evaluate = (m) => {
    const doc = documents.get(m.view);
    const answer = (ok, value) => send({ op: "result", view: m.view, tag: m.tag, ok: ok,
                                         value: value, doc: doc ? doc.id : 0 });
    if (!doc) return answer(false, "no document");
    let value;
    try {
      value = vm.runInContext(m.code, doc.context, { filename: `eval-${m.tag}.js` });
    } catch (e) {
      return answer(false, String(e));
    }
    const plain = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v) ?? "null"));
    if (value && typeof value.then === "function") {
      value.then((v) => answer(true, plain(v)), (e) => answer(false, String(e)));
    } else {
      answer(true, plain(value));
    }
  };

  // ExecuteScript: the value as JSON, without waiting for a promise; "null" for undefined, a
  // value JSON cannot carry, or a script that throws (as the runtime's definition says).
  const execute = (m) => {
    const doc = documents.get(m.view);
    let json = "null";
    if (doc) {
      try {
        const value = vm.runInContext(m.code, doc.context, { filename: `execute-${m.id}.js` });
        json = JSON.stringify(value) ?? "null";
      } catch (e) {
        json = "null";
      }
    }
    send({ op: "executed", view: m.view, id: m.id, json: json, doc: doc ? doc.id : 0 });
  };

  const handle = (m) => {
    switch (m.op) {
      case "document":
        return open(m);
      case "message": {
        const doc = documents.get(m.view);
        // Meant for a document that is gone: discarded, as a navigation discards it.
        if (!doc || doc.id !== m.doc) return;
        return run(doc, () => doc.deliver(m.kind, m.data));
      }
      case "address": {
        const doc = documents.get(m.view);
        if (doc && doc.id === m.doc) doc.moved(m.uri);
        return;
      }
      case "eval":
        return evaluate(m);
      case "execute":
        return execute(m);
      case "close": {
        const doc = documents.get(m.view);
        if (doc) doc.gone = true;
        documents.delete(m.view);
        return;
      }
      default:
        send({ op: "model-error", error: `unknown op ${m.op}` });
    }
  };

  socket.setEncoding("utf8");
  socket.on("data", (chunk) => {
    buffer += chunk;
    for (let nl = buffer.indexOf("\n"); nl !== -1; nl = buffer.indexOf("\n")) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      if (!line.trim()) continue;
      let m;
      try {
        m = JSON.parse(line);
      } catch (e) {
        send({ op: "model-error", error: `not JSON: ${line.slice(0, 200)}` });
        continue;
      }
      handle(m);
    }
  });
  socket.on("error", () => {});
  socket.on("close", () => {
    for (const doc of documents.values()) doc.gone = true;
    documents.clear();
  });
}

const portFile = process.argv[2];
const server = net.createServer(serve);
server.listen(0, "127.0.0.1", () => {
  fs.writeFileSync(portFile + ".tmp", String(server.address().port));
  fs.renameSync(portFile + ".tmp", portFile);
});
// Ends with whoever started it.
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
