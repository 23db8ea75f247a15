// The scripts of the bridge: the page script, which every frame runs in its own world, and the
// relay, which WebKit runs in a script world of its own in the top frame.

#include <string>

#include "host/access/catalogue.h"
#include "host/core/bridge_call.h"
#include "host/core/page_bridge.h"

namespace orvela::host::bridge {

namespace {

// A frame inside the page has no channel: it refuses every call with the program's own texts.
// In the top document every way out goes through post(), which refuses what the program would
// refuse for its size or a NUL before anything is copied out of the page. Arguments are written
// out by encode(), which refuses what JSON would drop or choke on, so that every call is either
// sent whole or answered at once. Channels are taken at document start, before any page script
// could replace what they are reached through. Call ids start with a random part of each
// document's own, so that an answer meant for a document that is gone never settles a call of
// the one that followed it.
constexpr const char* kPageScriptHead = R"JS((function () {
  "use strict";
  if (window.__orvela_host__) return;
  const limit = @LIMIT@;
  const nesting = @NESTING@;
  const tooLarge = @TOO_LARGE@;
  const tooDeep = @TOO_DEEP@;
  const nul = @NUL@;
  const top = window === window.top;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const webview2 = top && window.chrome && window.chrome.webview;
  const dispatch = window.dispatchEvent.bind(window);
  const Custom = CustomEvent;
  // WebKit: the relay in its own world takes the text when it cancels the event.
  const relay = function (t) {
    if (dispatch(new Custom(@CALL_EVENT@, { detail: t, cancelable: true })))
      throw "the bridge has no channel to the program";
  };
  const postText = !top ? null : webview2 ? function (t) { webview2.postMessage(t); } : relay;
  const catalogue = top ? null : new Set(@COMMANDS@);
  const refusal = function (command) {
    if (typeof command !== "string") return 'bridge message "command" must be a string';
    if (command === "") return 'bridge message "command" is empty';
    return "Command " + command + (catalogue.has(command) ? " not allowed by ACL" : " not found");
  };
  const encode = function (value) {
    const depths = new WeakMap();
    const parents = new WeakMap();
    return stringify(value, function (key, v) {
      switch (typeof v) {
        case "function": throw "bridge message cannot hold a function";
        case "symbol": throw "bridge message cannot hold a Symbol";
        case "bigint": throw "bridge message cannot hold a BigInt";
        case "object": {
          if (v === null) break;
          for (let p = this; p !== undefined; p = parents.get(p))
            if (p === v) throw "bridge message cannot hold an object that contains itself";
          const depth = (depths.get(this) || 0) + 1;
          if (depth > nesting) throw tooDeep;
          depths.set(v, depth);
          parents.set(v, this);
        }
      }
      return v;
    });
  };
  const prefix = (function () {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    return words[0].toString(36) + words[1].toString(36) + "z";
  })();
  let nextCall = 1;
  const pending = new Map();
  const refused = function (error) { return Promise.resolve({ ok: false, error: error }); };
  // Settles with the program's whole answer, or with a refusal of the same shape.
  const post = function (message) {
    if (typeof message !== "string") {
      try {
        message = String(encode(message));
      } catch (e) {
        return refused(String(e));
      }
    }
    if (message.length > limit) return refused(tooLarge);
    if (message.indexOf("\0") !== -1) return refused(nul);
    if (!postText) {
      let command;
      try {
        command = parse(message).command;
      } catch (e) {}
      return refused(refusal(command));
    }
    const id = prefix + (nextCall++).toString(36);
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      try {
        postText(id + ":" + message);
      } catch (e) {
        pending.delete(id);
        resolve({ ok: false, error: String(e) });
      }
    });
  };
  const invoke = function (command, args) {
    let text;
    try {
      text = encode({ command: command, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(text).then(function (answer) {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  // Event callbacks stay in the page, keyed by a number of the page's own that the host hands
  // back with each event. The key is known before the call goes out, so no event can come
  // before its callback is in place.
  const callbacks = new Map();
  const listeners = new Map();
  let nextHandler = 1;
  const listen = function (event, callback, options) {
    if (typeof callback !== "function") return Promise.reject("the callback must be a function");
    const app = !!(options && options.app);
    const key = nextHandler++;
    callbacks.set(key, callback);
    const command = app ? "app|register_listener" : "event|listen";
    return invoke(command, { event: event, handler: key }).then(function (id) {
      listeners.set(id, { key: key, app: app });
      return id;
    }, function (error) {
      callbacks.delete(key);
      throw error;
    });
  };
  const unlisten = function (id) {
    const entry = listeners.get(id);
    const command = entry && entry.app ? "app|remove_listener" : "event|unlisten";
    return invoke(command, { id: id }).then(function (value) {
      listeners.delete(id);
      if (entry) callbacks.delete(entry.key);
      return value;
    });
  };
  const fire = function (key, event) {
    const callback = callbacks.get(key);
    if (!callback) return;
    // A failing callback must not stop the others; its error still reaches the console.
    try {
      callback(event);
    } catch (e) {
      setTimeout(function () { throw e; });
    }
  };
  // Texts from the program: answers to calls, and events.
  const receive = function (text) {
    let message;
    try {
      message = parse(text);
    } catch (e) {
      return;
    }
    if (!message || typeof message !== "object") return;
    if (typeof message.reply === "string") {
      const resolve = pending.get(message.reply);
      if (!resolve) return;
      pending.delete(message.reply);
      resolve(message);
    } else if (typeof message.handler === "number") {
      fire(message.handler, message.event);
    }
  };
  if (webview2) {
    webview2.addEventListener("message", function (e) {
      if (typeof e.data === "string") receive(e.data);
    });
  } else if (top) {
    window.addEventListener(@ANSWER_EVENT@, function (e) {
      if (typeof e.detail === "string") receive(e.detail);
    });
  }
  const host = { invoke: invoke, listen: listen, unlisten: unlisten };
)JS";

#ifdef ORVELA_TEST_BUILD
// Test builds: a message text posted as it is, answered with the whole reply.
constexpr const char* kPageScriptTestSeam =
    R"JS(  Object.defineProperty(host, "_post", { value: post, enumerable: false });
)JS";
#else
constexpr const char* kPageScriptTestSeam = "";
#endif

constexpr const char* kPageScriptTail = R"JS(  Object.defineProperty(window, "__orvela_host__", {
    value: Object.freeze(host),
    writable: false, enumerable: false, configurable: false
  });
})();)JS";

// The page's world cannot reach this world's objects, nor this one the page's: only texts cross,
// as the detail of events on the top window. The relay takes a call event by cancelling it,
// checks the text again (the page can dispatch events of its own), and puts the document's own
// origin in front of it. Answers go back as events the page script listens to.
constexpr const char* kRelayScript = R"JS((function () {
  "use strict";
  if (window !== window.top || window.__orvela_host__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  const limit = @LIMIT@;
  const tooLarge = @TOO_LARGE@;
  const nul = @NUL@;
  const answer = function (text) {
    window.dispatchEvent(new CustomEvent(@ANSWER_EVENT@, { detail: text }));
  };
  // Nothing is posted before the host seals this relay with its view's seal: a view the engine
  // gave this view's scripts (a new window) is never sealed and has no channel.
  let seal = null;
  const waiting = [];
  const post = function (text) {
    channel.postMessage(seal + "\n" + self.origin + "\n" + text);
  };
  window.addEventListener(@CALL_EVENT@, function (event) {
    const text = event.detail;
    if (typeof text !== "string") return;
    event.preventDefault();
    const colon = text.indexOf(":");
    const id = colon > 0 && colon <= 64 ? text.slice(0, colon) : "";
    // Without a call id there is no one to answer: only a poster that bypasses the page script
    // sends such a text.
    if (!/^[0-9a-z]+$/.test(id)) return;
    const refuse = function (error) {
      answer(JSON.stringify({ reply: id, ok: false, error: error }));
    };
    if (text.length - colon - 1 > limit) return refuse(tooLarge);
    if (text.indexOf("\0") !== -1) return refuse(nul);
    if (seal !== null) return post(text);
    if (waiting.length < @WAITING@) waiting.push(text);
  });
  const sealWith = function (value) {
    if (seal !== null || typeof value !== "string") return;
    seal = value;
    waiting.splice(0).forEach(post);
  };
  Object.defineProperty(window, "__orvela_host__", {
    value: Object.freeze({ _receive: answer, _seal: sealWith }),
    writable: false, enumerable: false, configurable: false
  });
})();)JS";

std::string jsString(std::string_view text) {
  // ASCII-only JSON is also a valid JavaScript expression.
  return nlohmann::json(std::string(text)).dump(-1, ' ', true);
}

std::string filled(std::string script) {
  nlohmann::json commands = nlohmann::json::array();
  for (std::string_view c : catalogueCommands()) commands.push_back(std::string(c));
  const std::pair<std::string_view, std::string> values[] = {
      {"@LIMIT@", std::to_string(kMaxBridgeMessageBytes)},
      {"@NESTING@", std::to_string(kMaxBridgeNesting)},
      {"@TOO_LARGE@", jsString(tooLargeRefusal())},
      {"@TOO_DEEP@", jsString(tooDeepRefusal())},
      {"@NUL@", jsString(kNulRefusal)},
      {"@CHANNEL@", jsString(kChannelName)},
      {"@WAITING@", std::to_string(kMaxCallsBeforeSeal)},
      {"@CALL_EVENT@", jsString(kCallEvent)},
      {"@ANSWER_EVENT@", jsString(kAnswerEvent)},
      {"@COMMANDS@", commands.dump()},
  };
  for (const auto& [name, value] : values) {
    for (std::size_t at = script.find(name); at != std::string::npos;
         at = script.find(name, at + value.size())) {
      script.replace(at, name.size(), value);
    }
  }
  return script;
}

}  // namespace

const std::string& pageScript() {
  static const std::string script =
      filled(std::string(kPageScriptHead) + kPageScriptTestSeam + kPageScriptTail);
  return script;
}

const std::string& relayScript() {
  static const std::string script = filled(kRelayScript);
  return script;
}

}  // namespace orvela::host::bridge
