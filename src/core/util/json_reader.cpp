#include "core/util/json_reader.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace util {
namespace {

using Json = nlohmann::ordered_json;
// The member vector under the ordered map, appended to without its search.
using Members = Json::object_t::Container;

// Builds the value from the reader's events; each large object keeps an
// index of its keys beside it while it is being read.
class LinearBuilder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    open_.push_back({place(Json::object()), {}});
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back({place(Json::array()), {}});
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool key(Json::string_t& k) {
    Open& top = open_.back();
    Members& members = *top.value->get_ptr<Json::object_t*>();
    // A small object is searched member by member, which costs less than
    // keeping an index; past SMALL_OBJECT members the index takes over.
    if (members.size() < SMALL_OBJECT) {
      for (auto& [name, value] : members)
        if (name == k) {
          member_ = &value;
          return true;
        }
      members.emplace_back(std::move(k), nullptr);
      member_ = &members.back().second;
      return true;
    }
    if (top.keys.empty())
      for (std::size_t i = 0; i < members.size(); ++i) top.keys.emplace(members[i].first, i);
    const auto [at, fresh] = top.keys.try_emplace(k, members.size());
    if (fresh) members.emplace_back(std::move(k), nullptr);
    member_ = &members[at->second].second;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json result;

 private:
  static constexpr std::size_t SMALL_OBJECT = 32;

  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> keys;  // objects past SMALL_OBJECT members only
  };

  // Puts a value where the text stands: the whole, the next array element,
  // or the member whose key was just read.
  Json* place(Json&& v) {
    if (open_.empty()) {
      result = std::move(v);
      return &result;
    }
    Json* top = open_.back().value;
    if (top->is_array()) {
      Json::array_t& elements = *top->get_ptr<Json::array_t*>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }

  std::vector<Open> open_;
  Json* member_ = nullptr;
};

}  // namespace

std::optional<nlohmann::ordered_json> read_json(std::string_view utf8) {
  LinearBuilder builder;
  if (!Json::sax_parse(utf8.begin(), utf8.end(), &builder)) return std::nullopt;
  return std::move(builder.result);
}

}  // namespace util
