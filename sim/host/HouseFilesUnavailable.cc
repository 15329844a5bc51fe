// The files of a house of one's own on the hosts that build no houses
// (Windows, the browser): buildsHouses() says so first, so nothing here is
// called; each says so all the same, rather than pretend (see
// sim/host/HouseFiles.h).
#include <string>

#include "sim/host/HouseFiles.h"

namespace sim {
namespace {

constexpr const char* kNotHere = "houses of one's own are not built here";

}  // namespace

HeldDirectory::~HeldDirectory() = default;
HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}
HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
  fd_ = other.fd_;
  path_ = std::move(other.path_);
  other.fd_ = -1;
  return *this;
}
std::string HeldDirectory::pathForOthers() const { return path_; }
std::optional<HeldDirectory> HeldDirectory::makeFresh(const std::string& /*prefix*/,
                                                      std::string* failure) const {
  *failure = kNotHere;
  return std::nullopt;
}
std::optional<HeldDirectory> HeldDirectory::ownDirectory(const std::string& /*name*/,
                                                         std::string* failure) const {
  *failure = kNotHere;
  return std::nullopt;
}
bool HeldDirectory::writeNew(const std::string& /*name*/, const std::string& /*bytes*/,
                             std::string* failure) const {
  *failure = kNotHere;
  return false;
}
bool HeldDirectory::isOwnFile(const std::string& /*name*/) const { return false; }
bool HeldDirectory::rename(const std::string& /*from*/, const HeldDirectory& /*target*/,
                           const std::string& /*to*/, std::string* failure) const {
  *failure = kNotHere;
  return false;
}
void HeldDirectory::remove(const std::string& /*name*/) const {}
void HeldDirectory::touch(const std::string& /*name*/) const {}
std::vector<DirectoryEntry> HeldDirectory::entries() const { return {}; }
int HeldDirectory::openOwnExecutable(const std::string& /*name*/, std::string* failure) const {
  *failure = kNotHere;
  return -1;
}
void HeldDirectory::handOver(const std::string& /*name*/, char** /*argv*/) const {}

std::optional<HeldDirectory> privateCacheDirectory(std::string* failure) {
  *failure = kNotHere;
  return std::nullopt;
}

HouseFileRead readHouseFile(const std::string& /*path*/, size_t /*most*/, std::string* /*text*/,
                            std::string* failure) {
  *failure = kNotHere;
  return HouseFileRead::kUnreadable;
}

ProcessEnd runCommandGroup(const std::vector<std::string>& /*argv*/,
                           const std::string& /*messagesFile*/, std::string* failure) {
  *failure = kNotHere;
  return {};
}

bool processExists(int64_t /*pid*/) { return false; }

int64_t ownProcessId() { return 0; }

}  // namespace sim
