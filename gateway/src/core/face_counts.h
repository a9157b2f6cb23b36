// A face's own counts (connections, requests, refusals, ...) for the health
// message, without the MQTT face having to know the face that keeps them:
// the program hands each face's source to the health message.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qmgw {

class FaceCountSource {
  public:
    virtual ~FaceCountSource() = default;
    // The face's name in the health message ("modbus", "web").
    virtual std::string FaceName() const = 0;
    // Its counts of the moment, in a fixed order: (name, value). Called from
    // any thread; the counts are read without holding the face up.
    virtual std::vector<std::pair<std::string, std::uint64_t>> Counts() const = 0;
};

}  // namespace qmgw
