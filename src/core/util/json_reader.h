#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace util {

// Reads a JSON text (UTF-8) as an ordered_json, in time linear in its size.
// nlohmann's own reader looks up every member among the members read before
// it, which makes an object of n members cost n² / 2 key comparisons.
// A repeated key keeps its first place and takes the last value, as there.
// None for anything that is not one JSON value.
std::optional<nlohmann::ordered_json> read_json(std::string_view utf8);

}  // namespace util
