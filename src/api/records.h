#pragma once

#include <string>

#include "common/json.h"

namespace kormal::api {

// One progress line of an installation, or the answer of a log-in. The fields are serialised in
// declaration order.
struct Status {
  bool update = false;
  bool error = false;
  // The message takes the place of the page log's last non-empty line.
  bool replace = false;
  std::string message;
  std::string prevmessage;
};

// The reply of a successful `install`.
struct Installation {
  bool success = true;
  // The job log was fetched into the resource folder "log".
  bool downloaded = false;
};

Json serialize_status(Status status);
Json serialize_installation(bool success, bool downloaded);

// Appends the record's compact JSON text, the payload of "install-status", to `out`.
void write_status_json(const Status& status, std::string& out);

}  // namespace kormal::api
