/*
 * Runs a private cupsd with a single cups-pdf queue out of a temporary folder, so that tests can
 * print through real CUPS and collect the PDFs. The constructor checks the requirements, writes
 * the settings, starts the daemon and adds the queue; it leaves a reason in skip_ when the machine
 * cannot do this and in error_ when something failed. Printing and queries go over a loopback
 * port, changes to the queue over a socket in a root-only folder. A test passes env() to the
 * program it runs and then calls take_pdfs(), which hands out results in job order and remembers
 * in taken_ how many are gone.
 */
#include "cups_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "print_check.h"
#include "process.h"

namespace lumitest {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kCupsd = "/usr/sbin/cupsd";
const char* kBackend = "/usr/lib/cups/backend/cups-pdf";
const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

void write_file(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of the statement, so the text is on file
  // before cupsd is started.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read_file(const std::string& path) {
  // A file that does not exist gives an empty string, which lets logs() ask for files that were
  // perhaps not created yet.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Looks for one line feed more than `lines`, because the one that ends the text counts too. For
// "a\nb\nc\n" and 1 line it finds the feeds at 5 and 3 and returns "c\n".
std::string tail(const std::string& text, size_t lines) {
  size_t at = text.size();
  for (size_t n = 0; at > 0 && n <= lines; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// A free port on the loopback interface, as the kernel hands one out.
int free_port() {
  // Port 0 in the zeroed address asks the kernel to choose, and getsockname() tells which port it
  // was. The socket is closed so that cupsd can bind the port; another process may get there
  // first, which is one reason the constructor tries start() up to three times. Returns 0 on
  // failure.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// cups-pdf reads its settings from /etc/cups only. In a mount namespace of
// its own cupsd, and with it cups-pdf, can see a folder of ours there.
bool bind_etc_cups(const std::string& etc) {
  // The order matters: the new namespace first, then all mounts made private, then the bind. Where
  // "/" is a shared mount, leaving out the middle step would carry the bind over to the whole
  // system and hide its real /etc/cups. The calling process keeps the changed view, so call this
  // only in a child.
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(etc.c_str(), "/etc/cups", nullptr, MS_BIND, nullptr) == 0;
}

// Only answers whether the bind works; start() makes it anew in the child that becomes cupsd.
bool can_bind_etc_cups(const std::string& etc) {
  return child_succeeds([&] { return bind_etc_cups(etc); });
}

}  // namespace

CupsServer::CupsServer() {
  if (geteuid() != 0) {
    skip_ = "a CUPS of the test's own needs root: cupsd runs the cups-pdf backend as root";
    return;
  }
  for (const char* f : {kCupsd, kBackend, kPpd, "/usr/bin/lp", "/usr/sbin/lpadmin", "/usr/bin/gs",
                        "/usr/bin/pdftotext"}) {
    // The PPD is not a program, so being readable is enough. For root this is in effect a test
    // that the file exists.
    if (access(f, X_OK) != 0 && access(f, R_OK) != 0) {
      skip_ = std::string(f) +
              " is missing: apt-get install cups cups-client printer-driver-cups-pdf "
              "poppler-utils (scripts/test.sh does)";
      return;
    }
  }
  // Only this server's default may decide where lp prints.
  for (const char* v : {"LPDEST", "PRINTER", "CUPS_SERVER", "CUPS_SERVERROOT"}) {
    if (const char* old = getenv(v)) saved_env_.push_back({v, old});
    unsetenv(v);
  }
  // mkdtemp() writes the final name into this array, so it cannot be a string constant. The folder
  // starts out open to its owner alone, hence the chmod below.
  char tmpl[] = "/tmp/lumicups-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  chmod(dir_.c_str(), 0755);  // the filters run as lp
  for (const char* d : {"conf", "client", "home", "spool", "spool/tmp", "cache", "state", "log",
                        "etc", "admin", "pdf", "pdf-spool", "pdf-log", "pdf-anon", "pdf-tmp"})
    fs::create_directories(dir_ + "/" + d);
  chmod((dir_ + "/admin").c_str(), 0700);
  queue_ = "lumitest" + std::to_string(getpid());

  // Out names a single folder without a part per user, as take_pdfs() looks there without
  // descending.
  const std::string cups_pdf = "Out " + dir_ + "/pdf\nSpool " + dir_ + "/pdf-spool\nLog " + dir_ +
                               "/pdf-log\nAnonDirName " + dir_ + "/pdf-anon\nGSTmp " + dir_ +
                               "/pdf-tmp\nGrp lp\nLogType 3\n";
  // cups-pdf picks this file by the name in the queue's device URI, cups-pdf:/<queue>, so the two
  // must agree. The process id in the queue name keeps test processes that run side by side apart.
  const std::string conf_name = "cups-pdf-" + queue_ + ".conf";
  const bool private_etc = can_bind_etc_cups(dir_ + "/etc");
  if (private_etc) {
    write_file(dir_ + "/etc/" + conf_name, cups_pdf);
  } else {
    // No mount namespace here (a container without CAP_SYS_ADMIN, say):
    // the file goes where cups-pdf looks, under a name no other queue has,
    // and is removed again at the end.
    etc_conf_ = "/etc/cups/" + conf_name;
    write_file(etc_conf_, cups_pdf);
  }

  // A failed start() leaves pid_ at -1 or at a cupsd that never answered; stop() ends the latter
  // and resets pid_, so the loop can go on.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    if (!start(private_etc)) stop();
  }
  if (pid_ < 0) return;
  // An earlier attempt may have left its message although a later one succeeded.
  error_.clear();
  // The -E after -p enables the queue and lets it accept jobs; placed before -p it would ask for
  // encryption. The lpstat call then confirms over the loopback port that clients see the queue as
  // default.
  if (!admin("lpadmin -p " + queue_ + " -E -v cups-pdf:/" + queue_ + " -P " + kPpd) ||
      !admin("lpadmin -d " + queue_) || client("lpstat -d").find(queue_) == std::string::npos)
    error_ = "setting up the queue failed\n" + logs();
}

bool CupsServer::start(bool private_etc) {
  port_ = free_port();
  const std::string conf = dir_ + "/conf/cupsd.conf", files = dir_ + "/conf/cups-files.conf";
  // Printing is open to local clients; changing printers needs root, which
  // the private socket (in a folder only root may enter) proves.
  write_file(conf,
             "LogLevel info\n"
             "Listen 127.0.0.1:" +
                 std::to_string(port_) +
                 "\n"
                 "Listen " +
                 dir_ +
                 "/admin/cups.sock\n"
                 "Browsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
                 "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                 "<Location /admin>\n  AuthType Default\n  Require user @SYSTEM\n"
                 "  Order allow,deny\n  Allow localhost\n</Location>\n"
                 "<Policy default>\n"
                 "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class "
                 "CUPS-Delete-Class CUPS-Set-Default CUPS-Accept-Jobs CUPS-Reject-Jobs "
                 "Pause-Printer Resume-Printer>\n"
                 "    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n"
                 "  </Limit>\n"
                 "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                 "</Policy>\n");
  // Moves every folder and log that cupsd would share with the system's own CUPS under dir_.
  write_file(files, "ServerRoot " + dir_ + "/conf\nRequestRoot " + dir_ + "/spool\nTempDir " +
                        dir_ + "/spool/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                        "/state\nAccessLog " + dir_ + "/log/access_log\nErrorLog " + dir_ +
                        "/log/error_log\nPageLog " + dir_ + "/log/page_log\nPrintcap " + dir_ +
                        "/printcap\nSystemGroup root\nFileDevice No\n");
  const std::string out = dir_ + "/log/cupsd.out", etc = dir_ + "/etc";
  pid_ = fork();
  if (pid_ == 0) {
    // Appends, so that the output of earlier attempts stays available to logs().
    FILE* f = freopen(out.c_str(), "a", stdout);
    if (f) dup2(fileno(f), 2);
    // The child leaves through _exit, which does not flush the stdio buffers or run the exit
    // handlers it inherited from the test process.
    if (private_etc && !bind_etc_cups(etc)) _exit(125);
    // -f keeps cupsd in the foreground. Without it cupsd would fork away and pid_ would name a
    // process that has already ended, useless for waiting and for stopping.
    execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
    _exit(127);
  }
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    if (wait_child(pid_, 0) >= 0) {
      pid_ = -1;
      error_ = "cupsd ended at once\n" + logs();
      return false;
    }
    // Both ways in must be ready: client() uses the port, admin() the socket.
    if (accepts(port_) && access((dir_ + "/admin/cups.sock").c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "cupsd did not listen on port " + std::to_string(port_) + "\n" + logs();
  return false;
}

void CupsServer::stop() {
  // kill() with 0 or -1 would signal the whole process group or every process within reach, so
  // nothing happens without a real child. This also makes a second call harmless.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (wait_child(pid_, 10000) < 0) kill_child(pid_);
  pid_ = -1;
}

CupsServer::~CupsServer() {
  // cupsd must be gone before its folder is removed, or it could still write there.
  stop();
  if (!etc_conf_.empty()) std::remove(etc_conf_.c_str());
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  for (const char* v : {"LPDEST", "PRINTER", "CUPS_SERVER", "CUPS_SERVERROOT"}) unsetenv(v);
  for (auto& [k, v] : saved_env_) setenv(k.c_str(), v.c_str(), 1);
}

// The client folder stays empty and HOME is the server's own, so neither a client.conf nor a
// user's saved lpoptions can redirect the job.
std::vector<std::string> CupsServer::env() const {
  return {"CUPS_SERVER=127.0.0.1:" + std::to_string(port_), "CUPS_SERVERROOT=" + dir_ + "/client",
          "HOME=" + dir_ + "/home"};
}

std::string CupsServer::client(const std::string& command) const {
  std::string line;
  // Put in front of the command as shell assignments, unquoted, so the values must not contain
  // blanks.
  for (const std::string& e : env()) line += e + " ";
  return command_output(line + command + " 2>/dev/null");
}

bool CupsServer::admin(const std::string& command) const {
  // A CUPS_SERVER that starts with a slash names a local socket; this is the way on which root may
  // change printers.
  return system(("CUPS_SERVER=" + dir_ + "/admin/cups.sock CUPS_SERVERROOT=" + dir_ +
                 "/client HOME=" + dir_ + "/home " + command + " >>" + dir_ +
                 "/log/lpadmin.out 2>&1")
                    .c_str()) == 0;
}

std::vector<std::string> CupsServer::take_pdfs(size_t n, int timeout_ms) {
  // Takes 12 from a name ending in "-job_12.pdf". The number is the map's key, so job 10 follows
  // job 9, which sorting by file name would reverse.
  static const std::regex job("-job_([0-9]+)\\.pdf$");
  std::map<int, std::string> pdfs;  // by job number
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pdfs.clear();
    for (const auto& e : fs::directory_iterator(dir_ + "/pdf")) {
      std::smatch m;
      const std::string name = e.path().filename().string();
      if (std::regex_search(name, m, job)) pdfs[std::stoi(m[1])] = e.path().string();
    }
    // A job's PDF is whole once the job has left the queue.
    if (pdfs.size() >= taken_ + n && client("lpstat -o " + queue_).empty()) break;
    // A disabled printer prints nothing more, so waiting for the time limit would be pointless.
    if (client("lpstat -p " + queue_).find("disabled") != std::string::npos) {
      error_ = "the printer stopped\n" + logs();
      break;
    }
    if (Clock::now() > until) {
      error_ = "only " + std::to_string(pdfs.size() - taken_) + " of " + std::to_string(n) +
               " jobs printed in time\n" + logs();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::string> v;
  for (auto& [_, path] : pdfs) v.push_back(path);
  // Skips what earlier calls returned, which requires that the PDFs stay in the folder. With
  // taken_ 2, n 1 and jobs 1 to 4 printed, this returns job 3 and leaves job 4 for the next call.
  // After an error the list may be shorter than n.
  v.erase(v.begin(), v.begin() + std::min(v.size(), taken_));
  v.resize(std::min(v.size(), n));
  taken_ += v.size();
  return v;
}

std::string CupsServer::logs() const {
  std::string s = "--- cupsd error_log:\n" + tail(read_file(dir_ + "/log/error_log"), 40);
  s += "--- cupsd output:\n" + tail(read_file(dir_ + "/log/cupsd.out"), 10);
  s += "--- lpadmin:\n" + tail(read_file(dir_ + "/log/lpadmin.out"), 10);
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty loop instead of an exception that would
  // hide the failure being reported.
  for (const auto& e : fs::directory_iterator(dir_ + "/pdf-log", ec))
    s += "--- " + e.path().filename().string() + ":\n" + tail(read_file(e.path()), 20);
  return s;
}

}  // namespace lumitest
