#include <gtest/gtest.h>

#include <string>

#include "core/util/json_reader.h"

namespace {

using Json = nlohmann::ordered_json;

// An object of `n` members "k0" .. "k{n-1}", then `tail`.
std::string members(int n, const std::string& tail) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  return text + tail + "}";
}

// The reader gives what nlohmann's own reader gives, member order and
// repeated keys included (first place, last value), for small objects and
// for objects past the size where it keeps an index of the keys.
TEST(JsonReader, ReadsAsNlohmannDoes) {
  for (const std::string& text : {
           std::string(R"({"b": 1, "a": [1, 2, {"c": null}], "d": "点状"})"),
           std::string(R"({"a": 1, "b": 2, "a": 3})"),
           std::string(R"({"o": {"x": 1, "y": 2, "x": {"z": 3}}, "o": {"w": 4}})"),
           std::string(R"([{"a": 1, "a": 2}, {"a": 3}])"),
           members(31, R"(, "k0": "again")"),
           members(32, R"(, "k0": "again", "k31": "last")"),
           members(100, R"(, "k5": "again", "k99": [], "new": 1, "k40": {"k40": 1, "k40": 2})"),
           std::string("3.5"),
           std::string(R"("text")"),
       }) {
    const std::optional<Json> read = util::read_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->dump(), Json::parse(text).dump()) << text;
  }
}

TEST(JsonReader, RefusesWhatIsNotOneValue) {
  for (const char* text : {"", "{", R"({"a": 1,})", R"({"a": 1} {"b": 2})", "[1, 2", "nan", "{'a': 1}"})
    EXPECT_FALSE(util::read_json(text)) << text;
}

}  // namespace
