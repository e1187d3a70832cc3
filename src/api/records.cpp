/*
 * Builds the JSON objects of progress records and of the install reply, with keys written in the
 * order the fields are assigned.
 */
#include "api/records.h"

#include <utility>

namespace kormal::api {

// Taken by value so that its two texts can be moved into the object.
Json serialize_status(Status status) {
  Json object = Json::object();
  object["update"] = status.update;
  object["error"] = status.error;
  object["replace"] = status.replace;
  object["message"] = std::move(status.message);
  object["prevmessage"] = std::move(status.prevmessage);
  return object;
}

Json serialize_installation(bool success, bool downloaded) {
  Json object = Json::object();
  object["success"] = success;
  object["downloaded"] = downloaded;
  return object;
}

void write_status_json(const Status& status, std::string& out) {
  out += to_compact_json(serialize_status(status));
}

}  // namespace kormal::api
