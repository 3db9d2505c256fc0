/*
 * Compiles one BPF filter expression on first use for each link type and tests capture records
 * against it. compile keeps one Program per link type, holding either the compiled code or the
 * libpcap error. passes compiles on demand and then runs pcap_offline_filter on the record. An
 * empty expression lets every record through without compiling anything.
 */
#include "radar_driver/capture_filter.h"

#include <pcap/pcap.h>

namespace radar_driver
{

// usable records that code holds compiled code, so the destructor calls pcap_freecode only after a
// successful pcap_compile.
struct CaptureFilter::Program
{
  bool usable = false;
  std::string error;
  bpf_program code{};
  ~Program()
  {
    if (usable) pcap_freecode(&code);
  }
};

CaptureFilter::CaptureFilter(std::string expression) : expression_(std::move(expression)) {}

CaptureFilter::~CaptureFilter() = default;

bool CaptureFilter::compile(int linkType, std::string& error)
{
  if (expression_.empty()) return true;
  auto found = programs_.find(linkType);
  if (found == programs_.end())
  {
    std::unique_ptr<Program> program(new Program);
    // The dead handle only supplies the link type and snapshot length that pcap_compile needs; no
    // capture is opened.
    pcap_t* dead = pcap_open_dead(linkType, static_cast<int>(kMaxCaptureRecord));
    if (dead == nullptr)
    {
      program->error = "libpcap cannot compile filters for link type " + std::to_string(linkType);
    }
    else
    {
      if (pcap_compile(dead, &program->code, expression_.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0)
        program->usable = true;
      else
        program->error = pcap_geterr(dead);
      pcap_close(dead);
    }
    // Failures are cached as well, so later calls for this link type return the stored error
    // without compiling again.
    found = programs_.emplace(linkType, std::move(program)).first;
  }
  error = found->second->error;
  return found->second->usable;
}

bool CaptureFilter::passes(const CaptureRecord& record, std::string& error)
{
  if (expression_.empty()) return true;
  if (!compile(record.linkType, error)) return false;
  pcap_pkthdr header{};
  // caplen is the number of bytes captured and len the length on the wire, so length tests in the
  // filter see the original size.
  header.caplen = static_cast<bpf_u_int32>(record.length);
  header.len = record.originalLength;
  return pcap_offline_filter(&programs_[record.linkType]->code, &header, record.data) != 0;
}

}  // namespace radar_driver
