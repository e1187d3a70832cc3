/*
 * Turns installation output, errors and phase changes into events for the page window. Output and
 * error text is HTML-escaped before it becomes a Status message.
 */
#include "api/status_events.h"

#include "api/html_text.h"

namespace kormal::api {

void emit_status(shell::Window& window, const Status& status) {
  std::string payload;
  write_status_json(status, payload);
  window.emit("install-status", std::move(payload));
}

void emit_output(shell::Window& window, std::string_view text, bool error) {
  Status status;
  // Only output chunks set update; emit_error leaves it unset.
  status.update = true;
  status.error = error;
  status.message = escape_html(text);
  emit_status(window, status);
}

void emit_error(shell::Window& window, std::string_view text) {
  Status status;
  status.error = true;
  status.message = escape_html(text);
  emit_status(window, status);
}

void emit_phase(shell::Window& window, std::string_view event) {
  window.emit(event, to_compact_json(Json("")));
}

}  // namespace kormal::api
