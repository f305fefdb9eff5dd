#pragma once
// Printing one element of simdjson's parse. Defined in the header: its loop is the hot path of
// both the whole-document print and the print in pieces, and each keeps it inlined.
#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fastprint/printer.hpp"
#include "output/json_text.hpp"
#include "output/output.hpp"

namespace vidrune::fastprint {

// Writes one element of simdjson's parse as encode() writes the decoded tree, indented as if
// it stood `base` levels deep. Objects are printed with their keys sorted and the last of
// equal keys winning, as the decoded tree holds them. One writer serves every element of a
// payload: its frames, and their lists of members, are kept and used again.
class ElementWriter {
 public:
  explicit ElementWriter(Printer& p) : p_(p) {}

  void Write(simdjson::dom::element root, std::size_t base) {
    base_ = base;
    open(root);
    while (depth_ > 0) {
      Frame& f = stack_[depth_ - 1];
      const bool object = f.object;
      const bool done = object ? f.next == f.fields.size() : f.it == f.end;
      if (done) {
        p_.newline(base_ + depth_ - 1);
        p_.out += object ? '}' : ']';
        --depth_;
        continue;
      }
      if (!f.first) p_.out += ',';
      f.first = false;
      p_.newline(base_ + depth_);
      simdjson::dom::element child;
      if (object) {
        const auto& [key, value] = f.fields[f.next++];
        output::detail::AppendString(p_.out, key, false);
        output::detail::AppendKeySeparator(p_.out, p_.compact);
        child = value;
      } else {
        child = *f.it;
        ++f.it;
      }
      open(child);  // may grow the stack: f is not used past this point
      p_.maybeFlush();
    }
  }

 private:
  using Field = std::pair<std::string_view, simdjson::dom::element>;
  struct Frame {
    bool object = false;
    bool first = true;
    std::vector<Field> fields;  // objects: sorted, one per key
    std::size_t next = 0;
    simdjson::dom::array::iterator it, end;
  };

  // The frame of a container being opened, with the room its earlier use left.
  Frame& push(bool object) {
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_++];
    f.object = object;
    f.first = true;
    f.fields.clear();
    f.next = 0;
    return f;
  }

  // Sorted by key, equal keys kept in text order, so the last of them ends each run. Objects
  // have few keys: sorting them by insertion spares stable_sort's buffer.
  static void sortFields(std::vector<Field>& fields) {
    auto before = [](const Field& a, const Field& b) { return a.first < b.first; };
    if (fields.size() > 16) {
      std::stable_sort(fields.begin(), fields.end(), before);
      return;
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(fields[j], fields[j - 1]); --j) std::swap(fields[j], fields[j - 1]);
    }
  }

  void open(simdjson::dom::element v) {
    using simdjson::dom::element_type;
    std::string& out = p_.out;
    switch (v.type()) {
      case element_type::OBJECT: {
        simdjson::dom::object o = v.get_object().value_unsafe();
        if (o.size() == 0) {
          out += "{}";
          return;
        }
        std::vector<Field>& fields = push(true).fields;
        for (auto field : o) fields.emplace_back(field.key, field.value);
        sortFields(fields);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (i + 1 < fields.size() && fields[i + 1].first == fields[i].first) continue;
          fields[kept++] = fields[i];
        }
        fields.resize(kept);
        out += '{';
        return;
      }
      case element_type::ARRAY: {
        simdjson::dom::array a = v.get_array().value_unsafe();
        if (a.begin() == a.end()) {
          out += "[]";
          return;
        }
        Frame& f = push(false);
        f.it = a.begin();
        f.end = a.end();
        out += '[';
        return;
      }
      case element_type::STRING: output::detail::AppendString(out, v.get_string().value_unsafe(), false); return;
      case element_type::INT64: out += std::to_string(v.get_int64().value_unsafe()); return;
      case element_type::UINT64: out += std::to_string(v.get_uint64().value_unsafe()); return;
      case element_type::DOUBLE: out += output::FormatNumber(v.get_double().value_unsafe()); return;
      case element_type::BOOL: out += v.get_bool().value_unsafe() ? "true" : "false"; return;
      case element_type::NULL_VALUE: out += "null"; return;
    }
  }

  Printer& p_;
  std::size_t base_ = 0;
  std::vector<Frame> stack_;  // frames [0, depth_) are open; the rest wait to be used again
  std::size_t depth_ = 0;
};

}  // namespace vidrune::fastprint
