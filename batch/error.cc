#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corrkit/corrkit.h"

namespace corrkit {

struct Error::Detail {
  std::string argument;
  std::string text;
  std::vector<std::int64_t> positions;
};

namespace {

// The argument as name_of calls it, then the text with its placeholders
// filled in. A brace that opens no placeholder stays as it is.
std::string Render(const std::string& argument, const std::string& text,
                   const std::vector<std::int64_t>& positions, std::int64_t base,
                   const std::function<std::string(const std::string&)>& name_of) {
  std::string out = argument.empty() ? std::string() : name_of(argument) + ": ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
    if (close == std::string::npos || close == i + 1) {
      out += text[i];
      continue;
    }
    const std::string inside = text.substr(i + 1, close - i - 1);
    bool digits = true, word = true;
    for (char c : inside) {
      const auto u = static_cast<unsigned char>(c);
      digits = digits && std::isdigit(u) != 0;
      word = word && (std::islower(u) != 0 || c == '_');
    }
    if (digits && inside.size() < 4 && std::stoul(inside) < positions.size()) {
      // A position that the base carries past the 64-bit range (no index
      // of anything the library reads) shows as the unsigned sum.
      const std::int64_t position = positions[std::stoul(inside)];
      std::int64_t shown = 0;
      out += __builtin_add_overflow(position, base, &shown)
                 ? std::to_string(static_cast<std::uint64_t>(position) +
                                  static_cast<std::uint64_t>(base))
                 : std::to_string(shown);
    } else if (word) {
      out += name_of(inside);
    } else {
      out += text[i];
      continue;
    }
    i = close;
  }
  return out;
}

std::string LibraryName(const std::string& name) { return name; }

}  // namespace

Error::Error(ErrorKind kind, const std::string& message)
    : std::runtime_error(message),
      kind_(kind),
      detail_(std::make_shared<const Detail>(Detail{std::string(), message, {}})) {}

Error::Error(ErrorKind kind, std::string argument, std::string text,
             std::vector<std::int64_t> positions)
    : std::runtime_error(Render(argument, text, positions, 0, LibraryName)),
      kind_(kind),
      detail_(std::make_shared<const Detail>(
          Detail{std::move(argument), std::move(text), std::move(positions)})) {}

const std::string& Error::argument() const noexcept { return detail_->argument; }

const std::vector<std::int64_t>& Error::positions() const noexcept { return detail_->positions; }

std::string Error::Text(int index_base,
                        const std::function<std::string(const std::string&)>& name_of) const {
  // A message made whole (naming no argument) has no placeholders.
  if (detail_->argument.empty() && detail_->positions.empty()) return detail_->text;
  return Render(detail_->argument, detail_->text, detail_->positions, index_base, name_of);
}

}  // namespace corrkit
