#pragma once
// The client-error auditor: every failure the user was shown carries a reference, and support
// must be able to look it up. Each one is filed with the gateway (`recordClientError`), once
// per reference: the back end's report and the front end's report of the same failure become
// one record. Repeats of a failure filed in the last ten minutes are held back unless the user
// was shown them; at most 20 records go out a minute; "try again later" failures are retried
// four times, 30, 60, 90 and 120 seconds apart; a record is only ever filed under the session
// of the user who saw the failure. Every text that leaves is scrubbed of secrets first.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/error_sink.hpp"
#include "app/http_client.hpp"

namespace qrv {

using AuditClock = std::chrono::steady_clock;

// One failure to be filed. The first six members travel to the gateway.
struct ClientErrorRecord {
  std::string reference;  // at most 64 bytes; the record's identity
  std::string kind;       // at most 64 bytes
  std::string where;      // at most 512 bytes: where on screen it was shown
  std::string what;       // at most 512 bytes: what the user was doing
  std::string shown;      // at most 512 bytes: the text the user saw
  std::string cause;      // at most 4096 bytes before the prefixes; never empty
  AuditClock::time_point queuedAt{};
  AuditClock::time_point notBefore{};
  int attempts = 0;     // failed attempts that were retried
  std::string subject;  // the signed-in user when it was queued; empty before sign-in
};

// What the auditor knows of the current session. Replaced whole, never changed.
struct AuditSession {
  std::string jwt;
  std::string gqlURL;
  std::string subject;
};

// A filing that failed. Those that may succeed later ("audit: try again later: ...") are
// retried; the others are final.
struct AuditSendFailure {
  bool tryAgainLater = false;
  std::string text;
};

// The facts about this program that every filing carries.
struct AuditClientInfo {
  std::string version;
  std::string channel;
  std::string platform;
};

// Files one record with the session's gateway as its own request: no token renewal, no
// retry, no user-facing error. Nothing on success. Abandoned when `stop` is requested.
std::optional<AuditSendFailure> sendClientError(HttpClient& http, const AuditSession& session,
                                                const ClientErrorRecord& record,
                                                const AuditClientInfo& info,
                                                std::stop_token stop = {});

// White space trimmed; longer text cut to maxBytes with no broken character left behind.
std::string clipText(std::string_view text, std::size_t maxBytes);

class ClientAuditor final : public UserErrorListener {
 public:
  using Sender = std::function<std::optional<AuditSendFailure>(
      const AuditSession&, const ClientErrorRecord&, std::stop_token)>;

  struct Options {
    std::function<AuditClock::time_point()> now;  // default: the steady clock
    // Whether the back end made the failure with this reference (its raw-error store).
    std::function<bool(std::string_view reference)> backendKnows;
    std::function<void(const std::string& line)> log;  // default: the diagnostic log
    // Receive every UserError made in the process (off for tests that feed it themselves).
    bool listenToUserErrors = true;
    std::chrono::milliseconds workerPeriod{2000};
  };

  ClientAuditor();
  explicit ClientAuditor(Options options);
  ~ClientAuditor() override;
  ClientAuditor(const ClientAuditor&) = delete;
  ClientAuditor& operator=(const ClientAuditor&) = delete;

  // Bound: the front end's report of an error that it showed.
  void RecordClientError(const std::string& reference, const std::string& kind,
                         const std::string& where, const std::string& what,
                         const std::string& shown, const std::string& cause);

  // The back end's report of a user-facing error it made, with its operation label.
  void auditFailure(const UserError& error, std::string_view what);
  void userErrorMade(const UserError& error, std::string_view what) override {
    auditFailure(error, what);
  }

  // The session's token and gateway URL changed (an empty token after sign-out).
  void publishSession(std::string_view jwt, std::string_view gqlURL);

  // Installs the sending operation and starts the worker, which flushes every period and
  // whenever a record is queued. Does nothing while a worker runs.
  void start(Sender send);
  // Ends the worker and waits for it; a send under way is abandoned. Records stay queued.
  void stop();
  // Installs the sending operation without a worker: flush is then called by hand.
  void setSender(Sender send);

  // Files the records that are due, in queue order, one at a time. The worker's step.
  void flush(AuditClock::time_point now, std::stop_token stop = {});

  // What is held, for tests and diagnostics.
  std::vector<ClientErrorRecord> queued() const;
  std::optional<ClientErrorRecord> held(const std::string& reference) const;
  bool wasFiled(const std::string& reference) const;

 private:
  using RecordPtr = std::shared_ptr<ClientErrorRecord>;
  struct FiledAt {
    AuditClock::time_point at;
    std::string ref;
  };

  void enqueue(ClientErrorRecord record, bool fromBackend);
  std::vector<RecordPtr> due(AuditClock::time_point now) const;
  bool takeSendSlot(AuditClock::time_point now);
  void retryLater(const RecordPtr& record, AuditClock::time_point now);
  void waitForSession(const RecordPtr& record, AuditClock::time_point now);
  void finish(const RecordPtr& record, bool filed);
  void pruneFiled(AuditClock::time_point now, const std::string& keep);  // under mu_
  std::shared_ptr<const AuditSession> session() const;
  void run(std::stop_token stop);

  Options opt_;

  mutable std::mutex mu_;
  std::deque<RecordPtr> queue_;                              // guarded by mu_
  std::unordered_map<std::string, RecordPtr> pending_;       // guarded by mu_
  std::unordered_set<std::string> sent_;                     // guarded by mu_
  std::deque<std::string> sentOrder_;                        // guarded by mu_
  std::unordered_map<std::string, FiledAt> filed_;           // guarded by mu_
  std::unordered_map<std::string, ClientErrorRecord> held_;  // guarded by mu_
  std::deque<std::string> heldOrder_;                        // guarded by mu_
  std::deque<AuditClock::time_point> sendTimes_;             // guarded by mu_
  bool wake_ = false;                                        // guarded by mu_
  Sender send_;                                              // guarded by mu_
  std::condition_variable_any wakeCv_;

  // Read without the lock: replaced whole under sessionMu_, copied out under it.
  mutable std::mutex sessionMu_;
  std::shared_ptr<const AuditSession> session_;  // guarded by sessionMu_

  std::mutex workerMu_;  // start and stop, one at a time
  std::jthread worker_;  // guarded by workerMu_
  // Last: errors reach this object only once everything above exists, and no more once its
  // destruction has begun.
  std::optional<UserErrorSubscription> subscription_;
};

}  // namespace qrv
