#pragma once
// Where every user-facing error with a reference goes once it is made: the client-error
// auditor files it with the gateway. Errors are made by free functions on any thread, so the
// listener is registered with the process rather than passed along every call.
#include <string_view>

#include "app/errors.hpp"

namespace qrv {

class UserErrorListener {
 public:
  virtual ~UserErrorListener() = default;
  // Called on the thread that made the error, for every UserError that has a reference. Must
  // be short and must not make a UserError itself.
  virtual void userErrorMade(const UserError& error, std::string_view what) = 0;
};

// Registers a listener for the lifetime of this object. Destruction waits for a call to the
// listener that is under way, so the listener may go right after it.
class UserErrorSubscription {
 public:
  explicit UserErrorSubscription(UserErrorListener& listener);
  ~UserErrorSubscription();
  UserErrorSubscription(const UserErrorSubscription&) = delete;
  UserErrorSubscription& operator=(const UserErrorSubscription&) = delete;

 private:
  UserErrorListener& listener_;
};

}  // namespace qrv
