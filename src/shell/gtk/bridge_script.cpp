/*
 * Produces the page-side script that gives pages their hostBridge object by filling the shell's
 * origin, message-handler name and token into a fixed template. The script does nothing outside
 * the top frame, for another origin, without the handler, or when hostBridge already exists. Each
 * invoke stores its promise under a fresh number and posts the command, its arguments as JSON text
 * and the token. The shell later passes batches to the deliver function: entries marked "e" go to
 * the listeners of that event name, and the others settle the pending promise whose number they
 * carry, by their ok flag. Once set up, the script posts a ready message.
 */
#include "shell/gtk/bridge_script.h"

namespace kormal::shell {
namespace {

// Runs at document start in the top frame, before any script of the page. Replies and events
// arrive as one JSON text per batch that this script parses: nothing the shell sends is ever
// evaluated as script. A listener is registered synchronously, so it receives every event that
// arrives after `listen` was called, and the promise resolves afterwards with its unlisten
// function.
constexpr char kScript[] = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol + '//' + location.host !== '@ORIGIN@') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.@HANDLER@;
  if (!channel || window.hostBridge) return;
  const token = '@TOKEN@';
  const post = (message) => channel.postMessage(Object.assign({ token }, message));
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      let text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      post({ kind: 'call', id, command: String(command), args: text === undefined ? 'null' : text });
    });
  }

  function listen(event, handler) {
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(() => {
      const registered = listeners.get(name);
      if (registered) registered.delete(id);
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function deliver(batch) {
    for (const message of JSON.parse(batch)) {
      if (message.t === 'e') {
        const registered = listeners.get(message.n);
        if (!registered) continue;
        for (const [id, handler] of Array.from(registered)) {
          if (!registered.has(id)) continue;
          try {
            handler({ event: message.n, id, payload: message.p });
          } catch (error) {
            console.error(error);
          }
        }
      } else {
        const call = pending.get(message.i);
        if (!call) continue;
        pending.delete(message.i);
        (message.ok ? call.resolve : call.reject)(message.v);
      }
    }
  }

  Object.defineProperty(window, '__kormalDeliver', { value: deliver });
  Object.defineProperty(window, 'hostBridge', {
    enumerable: true,
    value: Object.freeze({
      invoke,
      appWindow: Object.freeze({ listen, emit }),
      event: Object.freeze({ listen, emit }),
      shell: Object.freeze({ open: (target) => invoke('plugin:shell|open', { target: String(target) }) }),
      app: Object.freeze({
        getName: () => invoke('plugin:app|name'),
        getVersion: () => invoke('plugin:app|version'),
      }),
    }),
  });
  post({ kind: 'ready' });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that contains its own placeholder
  // is not expanded again and the loop ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// origin must equal the page's location.protocol, "//" and location.host exactly: scheme, host and
// any port, with no trailing slash. Otherwise the script stays inert.
std::string bridge_script(std::string_view origin, std::string_view token) {
  std::string script = kScript;
  replace_all(script, "@ORIGIN@", origin);
  replace_all(script, "@HANDLER@", kBridgeHandler);
  // The token goes in as it is between single quotes, so it must hold no quote or backslash; hex
  // digits never do.
  replace_all(script, "@TOKEN@", token);
  return script;
}

}  // namespace kormal::shell
