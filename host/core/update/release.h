#pragma once
// A release as the updater keeps it after a manifest check, and its JSON form
// in the "vornik:updater:*" events.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvaz::update {

struct Artifact {
  std::string url;  // absolute, http or https
  std::string filename;
  std::string filetype;
  std::int64_t size = 0;  // progress total only; 0: use the response length
  std::string platform;
  std::string arch;
  std::string digestAlgo;  // as written in the manifest ("" means sha256)
  std::vector<std::uint8_t> digest;
  std::string signatureAlgo;  // as written in the manifest
  std::vector<std::uint8_t> signature;
};

struct Release {
  std::string version;  // without a leading "v"
  std::string channel;
  std::string name;
  std::string notes;
  std::string publishedAt;  // RFC 3339, empty when absent or unparsable
  Artifact artifact;
  nlohmann::json metadata;  // object or null
  std::string provider;     // name of the provider that found it
};

// Empty optional fields are left out.
nlohmann::json toJson(const Release& r);

}  // namespace korvaz::update
