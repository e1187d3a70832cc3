#include "api/session.h"

#include "api/not_available.h"

namespace kormal::api {

Status verify_connection(std::string, std::string, std::string) {
  Status status;
  status.error = true;
  status.message = not_available("verify_connection");
  return status;
}

}  // namespace kormal::api
