#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace morv {

// Read access to environment variables. The program reads the process
// environment; tests hand in a fixed table instead of changing their own.
class Environment {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string&)>;

  explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}

  static Environment process() {
    return Environment([](const std::string& name) -> std::optional<std::string> {
      if (const char* value = std::getenv(name.c_str())) return std::string(value);
      return std::nullopt;
    });
  }

  static Environment fixed(std::map<std::string, std::string> values) {
    return Environment([values = std::move(values)](const std::string& name) -> std::optional<std::string> {
      if (auto it = values.find(name); it != values.end()) return it->second;
      return std::nullopt;
    });
  }

  std::optional<std::string> get(const std::string& name) const { return lookup_(name); }

 private:
  Lookup lookup_;
};

}  // namespace morv
