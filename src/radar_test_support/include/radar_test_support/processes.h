// Helpers for integration tests: a private ROS master on loopback and node
// programs run as child processes with their console output captured.
// Header-only and free of ROS client libraries, so any test can use it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace radar_test_support
{

// A port on 127.0.0.1 that was free a moment ago (SOCK_DGRAM or SOCK_STREAM).
inline uint16_t freeLoopbackPort(int socketType = SOCK_STREAM)
{
  const int fd = ::socket(AF_INET, socketType, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
  {
    ::close(fd);
    throw std::runtime_error("could not find a free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Polls `condition` (running `between` after each failed try) until it holds
// or `timeoutSec` has passed. Returns the last value of the condition.
inline bool waitUntil(const std::function<bool()>& condition, double timeoutSec,
                      const std::function<void()>& between = [] {})
{
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(timeoutSec * 1000));
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    between();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string makeTempDir(const std::string& stem = "radar_test")
{
  std::string pattern = "/tmp/" + stem + "_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return std::string(buf.data());
}

// How many times `needle` appears in `text`, without overlaps.
inline std::size_t countOf(const std::string& text, const std::string& needle)
{
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The lines of a node's output that report a parameter it could not use
// ("parameter /ns/name is not ..."), in the order printed, without line ends.
inline std::vector<std::string> parameterReports(const std::string& output)
{
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 11, "parameter /") == 0) lines.push_back(line);
  return lines;
}

// The lines with which AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer and ThreadSanitizer report a finding in a
// program's output; none for a clean run or a build without sanitizers.
inline std::vector<std::string> sanitizerReportLines(const std::string& output)
{
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
  {
    const bool sanitizer = line.find("Sanitizer") != std::string::npos;
    if ((sanitizer && (line.find("SUMMARY: ") != std::string::npos || line.find("==ERROR: ") != std::string::npos)) ||
        line.find(": runtime error: ") != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

// Says what went wrong in a child program (`problem`, and any sanitizer
// report in its `output`) on standard error. When the environment variable
// RADAR_CHILD_REPORTS names a file, as in the sanitizer runs of the node
// tests, the whole output is appended there too: the run then fails on it
// even where the test did not look at the child's output or exit status.
inline void reportChildProblem(const std::string& program, pid_t pid, const std::string& output,
                               const std::string& problem = "")
{
  std::string what = problem;
  for (const std::string& line : sanitizerReportLines(output)) what += (what.empty() ? "" : "\n") + line;
  if (what.empty()) return;
  std::ostringstream note;
  note << "child program " << program << " (pid " << pid << "): " << what << "\n";
  std::fputs(note.str().c_str(), stderr);
  if (const char* path = ::getenv("RADAR_CHILD_REPORTS"))
    std::ofstream(path, std::ios::app) << "==== " << note.str() << "---- its output:\n" << output << "\n";
}

// A program run in its own process group with stdout and stderr going to a
// file, line-buffered so the output can be inspected while it runs. The
// destructor interrupts it (SIGINT, then SIGKILL) so nothing outlives a test.
// A sanitizer report in its output, or a program that had to be killed, is
// passed to reportChildProblem.
class ChildProcess
{
public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir = "")
    : program_(program)
  {
    char logPath[] = "/tmp/radar_child_XXXXXX";
    const int logFd = ::mkstemp(logPath);
    if (logFd < 0) throw std::runtime_error("mkstemp failed");
    logPath_ = logPath;

    std::vector<std::string> argv{"/usr/bin/stdbuf", "-oL", "-eL", program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0)
    {
      ::setpgid(0, 0);
      // Started from a background job, the test inherits an ignored SIGINT
      // and SIGTERM; the program must get them as Ctrl-C and kill send them.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
      const int devNull = ::open("/dev/null", O_RDONLY);
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(logFd, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(logFd);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess()
  {
    stop();
    ::unlink(logPath_.c_str());
  }

  pid_t pid() const { return pid_; }

  // Everything the program has written so far.
  std::string output() const
  {
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  bool waitForOutput(const std::string& needle, double timeoutSec) const
  {
    return waitUntil([&] { return output().find(needle) != std::string::npos; }, timeoutSec);
  }

  bool running()
  {
    reap(false);
    return !exited_;
  }

  // Waits for the program to end by itself; returns its exit code, or -1 if it
  // is still running after `timeoutSec` or was ended by a signal.
  int waitExit(double timeoutSec)
  {
    waitUntil([&] { return !running(); }, timeoutSec);
    return exited_ ? exitCode_ : -1;
  }

  // Interrupts the program as Ctrl-C would and returns its exit code (-1 when
  // it had to be killed or died from a signal).
  int stop(double graceSec = 20.0)
  {
    if (!running()) return exitCode_;
    ::kill(-pid_, SIGINT);
    if (waitExit(graceSec) == -1 && !exited_)
    {
      appendThreadStacks();
      ::kill(-pid_, SIGKILL);
      killed_ = true;
      reap(true);
    }
    return exitCode_;
  }

private:
  // Where each thread of a program that ignored Ctrl-C was, in its output
  // (when gdb is installed).
  void appendThreadStacks() const
  {
    const char gdb[] = "/usr/bin/gdb";
    if (::access(gdb, X_OK) != 0) return;
    std::ofstream(logPath_, std::ios::app) << "\n---- threads of pid " << pid_ << " after SIGINT:\n";
    const std::string command = std::string("timeout 60 ") + gdb + " -batch -nx -p " + std::to_string(pid_) +
                                " -ex 'thread apply all bt' >>" + logPath_ + " 2>&1 </dev/null";
    if (std::system(command.c_str()) != 0) std::ofstream(logPath_, std::ios::app) << "(gdb failed)\n";
  }

  void reap(bool block)
  {
    if (exited_) return;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_)
    {
      exited_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ::kill(-pid_, SIGKILL);  // anything the program left behind in its group
      reportChildProblem(program_, pid_, output(), killed_ ? "still running after SIGINT; killed" : "");
    }
  }

  std::string program_;
  pid_t pid_ = -1;
  bool killed_ = false;
  bool exited_ = false;
  int exitCode_ = -1;
  std::string logPath_;
};

// A private ROS master on a free loopback port. The constructor points this
// process's environment (and so every node started afterwards, including
// ros::init of the test itself) at it; the destructor stops it.
class RosMaster
{
public:
  RosMaster() : port_(freeLoopbackPort(SOCK_STREAM))
  {
    const std::string uri = "http://127.0.0.1:" + std::to_string(port_);
    ::setenv("ROS_MASTER_URI", uri.c_str(), 1);
    ::setenv("ROS_IP", "127.0.0.1", 1);
    ::unsetenv("ROS_HOSTNAME");
    process_.reset(new ChildProcess("/usr/bin/rosmaster", {"--core", "-p", std::to_string(port_)}));
    if (!waitUntil([&] { return accepting(); }, 20.0))
      throw std::runtime_error("rosmaster did not start: " + process_->output());
  }

  uint16_t port() const { return port_; }

private:
  bool accepting() const
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
  }

  uint16_t port_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace radar_test_support
