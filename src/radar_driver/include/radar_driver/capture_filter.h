// A capture filter expression (tcpdump syntax) applied to the records of a
// capture file; libpcap compiles it once per link type.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "radar_driver/capture_file.h"

namespace radar_driver
{

class CaptureFilter
{
public:
  explicit CaptureFilter(std::string expression);
  ~CaptureFilter();
  CaptureFilter(const CaptureFilter&) = delete;
  CaptureFilter& operator=(const CaptureFilter&) = delete;

  const std::string& expression() const { return expression_; }
  // False with libpcap's reason in `error` when the expression does not
  // compile for `linkType` (an empty expression always compiles).
  bool compile(int linkType, std::string& error);
  // Whether the record passes. A record of a link type the expression does
  // not compile for does not pass; `error` then says why.
  bool passes(const CaptureRecord& record, std::string& error);

private:
  struct Program;
  std::string expression_;
  std::map<int, std::unique_ptr<Program>> programs_;
};

}  // namespace radar_driver
