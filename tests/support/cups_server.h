// A CUPS scheduler of the tests' own, so that printing can be checked on a
// real CUPS without touching the machine's printers: cupsd runs on a
// configuration, spool and port in a temporary folder, with one cups-pdf
// queue as its default printer, whose PDFs land in that folder too.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace lumitest {

class CupsServer {
 public:
  /// Starts cupsd and sets up the queue. When this machine cannot run it
  /// (not root, CUPS or cups-pdf not installed) skip_reason() says why;
  /// when it should have run but did not, error() does.
  CupsServer();
  /// Stops cupsd and removes everything it made.
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;

  const std::string& skip_reason() const { return skip_; }
  const std::string& error() const { return error_; }
  const std::string& queue() const { return queue_; }

  /// NAME=VALUE entries that point CUPS' clients (lp, lpoptions, libcups)
  /// at this server alone: no system or user configuration is read.
  std::vector<std::string> env() const;
  /// Runs a CUPS command (lpoptions, lpstat, ...) against this server and
  /// gives its standard output; "" when it fails.
  std::string client(const std::string& command) const;
  /// The same as root on the scheduler's private socket, which may change
  /// printers (lpadmin); true when it succeeds.
  bool admin(const std::string& command) const;

  /// Waits up to `timeout_ms` until `n` more jobs than were taken so far
  /// have been printed, and gives their PDFs in the order they were sent;
  /// fewer when a job failed or time ran out (error() then says why).
  std::vector<std::string> take_pdfs(size_t n, int timeout_ms = 60000);

  /// The end of the scheduler's and cups-pdf's logs, for failure messages.
  std::string logs() const;

 private:
  bool start(bool private_etc);
  void stop();
  std::string dir_, queue_, skip_, error_;
  std::string etc_conf_;  // a cups-pdf configuration written into /etc/cups, if any
  int port_ = 0;
  pid_t pid_ = -1;
  size_t taken_ = 0;
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

}  // namespace lumitest
