// A link with a real MTU for tests: two network namespaces joined by a veth
// pair at MTU 1500. The receiving end has 198.18.0.1/24 and 2001:2::1, the
// sending end 198.18.0.2/24, 2001:2::2 and any further 198.18.0.H asked
// for; fixed link-layer addresses and neighbour entries, so that no address
// resolution loses the first datagrams. The process that builds it moves
// into the receiving namespace; a program runs in the sending one as kIp
// with inSender(its command line). Needs root and ip; the namespaces carry
// the process ID.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veth_link
{

class Link
{
public:
  static constexpr const char* kIp = "/usr/sbin/ip";
  const std::string broadcast = "198.18.0.255";

  // False, with why(), when the link cannot stand here.
  bool build(const std::string& stem, const std::vector<int>& senderHosts = {})
  {
    const std::string suffix = std::to_string(getpid());
    rx_ = stem + "_rx_" + suffix;
    tx_ = stem + "_tx_" + suffix;
    rxLink_ = "vrx" + suffix;
    why_ = buildSteps(senderHosts);
    return ready();
  }
  bool ready() const { return !rx_.empty() && why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& receivingDevice() const { return rxLink_; }
  std::string senderAddress(int host) const { return "198.18.0." + std::to_string(host); }
  // The arguments of kIp that run `command` in the sending namespace.
  std::vector<std::string> inSender(const std::vector<std::string>& command) const
  {
    std::vector<std::string> args = {"netns", "exec", tx_};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  void remove()
  {
    if (rx_.empty()) return;
    shell(std::string(kIp) + " netns del " + rx_);
    shell(std::string(kIp) + " netns del " + tx_);
  }

private:
  static bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::string buildSteps(const std::vector<int>& senderHosts)
  {
    if (geteuid() != 0) return "building the link needs root (network namespaces); skipped";
    if (access(kIp, X_OK) != 0) return std::string(kIp) + " is missing; skipped";
    const std::string txLink = "vtx" + std::to_string(getpid());
    const std::string rx = std::string(kIp) + " -n " + rx_ + " ", tx = std::string(kIp) + " -n " + tx_ + " ";
    std::vector<std::string> steps = {
        std::string(kIp) + " netns add " + rx_,
        std::string(kIp) + " netns add " + tx_,
        std::string(kIp) + " link add " + rxLink_ + " address 02:00:00:00:00:01 netns " + rx_ +
            " type veth peer name " + txLink + " address 02:00:00:00:00:02 netns " + tx_,
        rx + "addr add 198.18.0.1/24 dev " + rxLink_,
        tx + "addr add 198.18.0.2/24 dev " + txLink,
        rx + "link set " + rxLink_ + " up mtu 1500",
        tx + "link set " + txLink + " up mtu 1500",
        rx + "link set lo up",
        tx + "link set lo up",
        rx + "addr add 2001:2::1/64 dev " + rxLink_ + " nodad",
        tx + "addr add 2001:2::2/64 dev " + txLink + " nodad",
        rx + "neigh replace 198.18.0.2 lladdr 02:00:00:00:00:02 dev " + rxLink_ + " nud permanent",
        tx + "neigh replace 198.18.0.1 lladdr 02:00:00:00:00:01 dev " + txLink + " nud permanent",
        rx + "neigh replace 2001:2::2 lladdr 02:00:00:00:00:02 dev " + rxLink_ + " nud permanent",
        tx + "neigh replace 2001:2::1 lladdr 02:00:00:00:00:01 dev " + txLink + " nud permanent",
    };
    for (const int host : senderHosts) steps.push_back(tx + "addr add " + senderAddress(host) + "/24 dev " + txLink);
    for (const std::string& step : steps)
      if (!shell(step)) return "cannot build the link: \"" + step + "\" failed";
    const int fd = ::open(("/run/netns/" + rx_).c_str(), O_RDONLY);
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    return entered ? "" : "cannot enter network namespace " + rx_;
  }

  std::string rx_, tx_, rxLink_;
  std::string why_ = "the link was not built";
};

}  // namespace veth_link
