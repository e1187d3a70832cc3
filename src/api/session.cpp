/*
 * Logs in once with the given credentials and folds any failure into the returned Status instead
 * of an error.
 */
#include "api/session.h"

#include "api/ssh_session.h"

namespace kormal::api {

Status verify_connection(const std::string& host, const std::string& user,
                         const std::string& password) {
  Status status;
  if (auto connected = connect(user, password, host); !connected) {
    status.error = true;
    status.message = connected.error().display();
  }
  return status;
}

}  // namespace kormal::api
