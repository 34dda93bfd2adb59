/*
 * Turns a record or enumeration declaration, found by an unqualified json_record or json_enum call
 * with a Tag, into a Codec specialisation. The record codec reads from a Reader or a Value in
 * array form, where fields match by position in declared order, or in object form, where keys
 * match by name and unknown keys are passed over. Both forms end in the same missing-field check.
 * Writing emits object form only. The enumeration codec maps names to values by a linear table
 * search, accepting a bare name or a single-key object holding null.
 */
#pragma once

// Declaring a record once gives its readers (object and array form, from text or
// from a Value) and its writers (compact and pretty):
//
//   struct Session {
//     std::string id;
//     std::uint32_t score_before = 0;
//     std::optional<std::string> note;         // absent or null: empty
//     std::vector<std::string> titles;
//   };
//   constexpr auto json_record(json::Tag<Session>) {
//     return json::record<Session>("Session",
//                                  json::field("id", &Session::id),
//                                  json::field("score_before", &Session::score_before),
//                                  json::field("note", &Session::note),
//                                  json::field_or_default("titles", &Session::titles));
//   }
//
// `json_record` lives beside the record, in its namespace, and is found from
// there. Keys are written in declared order. A field() is required, except that
// an std::optional member may be absent from an object; a field_or_default() may
// be absent from an object and may be left off the end of an array, and then
// keeps the value a default-constructed record gives it.
//
// An enumeration read from its name (or from an object whose only key is the
// name, holding null) is declared the same way:
//
//   constexpr auto json_enum(json::Tag<State>) {
//     return json::enumeration<State>({{"Planned", State::kPlanned}, {"Applied",
//     State::kApplied}});
//   }

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/codec.h"

namespace zuv::json {

// An empty marker whose type alone selects the declaration overload for T, so no T is constructed
// to find it.
template <typename T>
struct Tag {};

template <typename Owner, typename Member>
struct Field {
  std::string_view name;
  Member Owner::*member;
  // True only for field_or_default(); the read paths then leave an absent member as it is.
  bool defaulted;
};

template <typename Owner, typename Member>
[[nodiscard]] constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member) {
  return {name, member, false};
}

template <typename Owner, typename Member>
[[nodiscard]] constexpr Field<Owner, Member> field_or_default(std::string_view name,
                                                              Member Owner::*member) {
  return {name, member, true};
}

template <typename Owner, typename... Members>
struct Record {
  std::string_view name;
  std::tuple<Field<Owner, Members>...> fields;
};

template <typename Owner, typename... Members>
[[nodiscard]] constexpr Record<Owner, Members...> record(std::string_view name,
                                                         Field<Owner, Members>... fields) {
  return {name, {fields...}};
}

template <typename E, std::size_t N>
struct Enumeration {
  std::array<std::pair<std::string_view, E>, N> names;
};

// Copies the braced list entry by entry into a fixed array, so N is deduced from the list length
// and the table stays usable in constant expressions.
template <typename E, std::size_t N>
[[nodiscard]] constexpr Enumeration<E, N> enumeration(
    const std::pair<std::string_view, E> (&names)[N]) {
  Enumeration<E, N> out{};
  for (std::size_t i = 0; i < N; ++i) out.names[i] = names[i];
  return out;
}

// Satisfied when an unqualified json_record call with Tag<T> resolves; this is what selects the
// Codec specialisation below.
template <typename T>
concept DeclaredRecord = requires {
  json_record(Tag<T>{});
};

template <typename T>
concept DeclaredEnumeration = requires {
  json_enum(Tag<T>{});
};

namespace detail {

[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view expected);
[[nodiscard]] std::string struct_with_elements(std::string_view name, std::size_t count);
[[nodiscard]] std::string unknown_variant(std::string_view name, const std::string_view* names,
                                          std::size_t count);

}  // namespace detail

template <DeclaredRecord T>
struct Codec<T> {
  // Evaluated at compile time, so the declaration function must be constexpr; kNames copies the
  // keys out for index_of and the duplicate check.
  static constexpr auto kRecord = json_record(Tag<T>{});
  static constexpr std::size_t kSize =
      std::tuple_size_v<std::remove_cvref_t<decltype(kRecord.fields)>>;
  static constexpr auto kNames = std::apply(
      [](const auto&... fields) { return std::array<std::string_view, kSize>{fields.name...}; },
      kRecord.fields);

  static constexpr bool names_are_unique() {
    for (std::size_t i = 0; i < kSize; ++i) {
      for (std::size_t j = i + 1; j < kSize; ++j) {
        if (kNames[i] == kNames[j]) return false;
      }
    }
    return true;
  }
  // Needed because index_of answers the first match, so a second field with the same key could
  // never be read from an object.
  static_assert(names_are_unique(), "a record declares the same key twice");

  [[nodiscard]] static std::string expected() { return fill(texts::kExpectStruct, {kRecord.name}); }

  // The next character chooses the form: '[' reads array form, '{' object form; any other value is
  // consumed for the invalid-type fault, and end of text faults at the next position.
  static Step read(Reader& reader, T& out) {
    const auto next = reader.peek_past_white_space();
    if (!next) return tl::unexpected(reader.fault_next(texts::kEofWhileParsingValue));
    if (*next == '[') return reader.read_container('[', [&] { return read_elements(reader, out); });
    if (*next == '{') return reader.read_container('{', [&] { return read_members(reader, out); });
    return tl::unexpected(reader.invalid_type_here(expected()));
  }

  static Step read(const Value& value, T& out) {
    // Field i takes element i. With 2 elements and 3 fields, the third faults with length 2 unless
    // defaulted, when it keeps its value; 4 elements against 3 fields fault once every field is
    // read.
    if (const Value::Array* items = value.as_array()) {
      Step result;
      std::size_t index = 0;
      for_each_field([&](const auto& field) {
        if (index < items->size()) {
          result = read_nested((*items)[index], out.*field.member);
        } else if (!field.defaulted) {
          result = fault(
              detail::invalid_length(index, detail::struct_with_elements(kRecord.name, kSize)));
        }
        ++index;
        return result.has_value();
      });
      if (!result) return result;
      if (items->size() > kSize) {
        return fault(detail::invalid_length(items->size(), texts::kExpectFewerInArray));
      }
      return {};
    }
    if (const Value::Object* members = value.as_object()) {
      // seen makes a key repeated in the Value fault and tells check_missing which fields were
      // absent; keys naming no field are ignored.
      std::array<bool, kSize> seen{};
      for (const Value::Member& member : *members) {
        // Named, not bound: clang 14 lets no lambda capture a structured binding.
        const Value& item = member.second;
        const std::size_t index = index_of(member.first);
        if (index == kSize) continue;
        if (seen[index]) return fault(fill(texts::kDuplicateField, {kNames[index]}));
        Step step;
        visit_field(index, [&](const auto& field) { step = read_nested(item, out.*field.member); });
        if (!step) return step;
        seen[index] = true;
      }
      return check_missing(seen, out);
    }
    return wrong_type(value, expected());
  }

  // Writes every field, defaulted ones included, under its key in declared order.
  static void write(Writer& writer, const T& value) {
    writer.begin_object();
    for_each_field([&](const auto& field) {
      writer.key(field.name);
      write_nested(writer, value.*field.member);
      return true;
    });
    writer.end_object();
  }

 private:
  // Calls `visit` with each field in declared order while it answers true.
  template <typename Visit>
  static void for_each_field(Visit&& visit) {
    // The && fold short-circuits, so visit is not called for fields after the first false answer;
    // the callers answer false on a fault.
    std::apply([&](const auto&... fields) { (visit(fields) && ...); }, kRecord.fields);
  }

  template <typename Visit>
  static void visit_field(std::size_t index, Visit&& visit) {
    // Calls visit on the field whose position equals the runtime index; the || fold stops at the
    // match, and an index of kSize matches none.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (visit(std::get<I>(kRecord.fields)), true) : false) || ...);
    }
    (std::make_index_sequence<kSize>{});
  }

  [[nodiscard]] static std::size_t index_of(std::string_view key) {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (kNames[i] == key) return i;
    }
    return kSize;
  }

  // A closing bracket before a required field faults with the count of elements read so far.
  // Elements beyond the last field are left for end_array, which faults on the comma that precedes
  // them.
  static Step read_elements(Reader& reader, T& out) {
    Step result;
    bool first = true;
    std::size_t index = 0;
    for_each_field([&](const auto& field) {
      const auto more = reader.next_element(first);
      if (!more) {
        result = tl::unexpected(more.error());
      } else if (*more) {
        result = read_nested(reader, out.*field.member);
      } else if (!field.defaulted) {
        result =
            fault(detail::invalid_length(index, detail::struct_with_elements(kRecord.name, kSize)));
      }
      ++index;
      return result.has_value();
    });
    return result;
  }

  static Step read_members(Reader& reader, T& out) {
    std::array<bool, kSize> seen{};
    bool first = true;
    std::string key;
    while (true) {
      const auto more = reader.next_key(first, key);
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
      const std::size_t index = index_of(key);
      // A repeated key faults before its colon or value is read; keys naming no field are never
      // marked seen, so they may repeat.
      if (index < kSize && seen[index]) {
        return fault(fill(texts::kDuplicateField, {kNames[index]}));
      }
      if (auto separator = reader.colon(); !separator) return separator;
      Step step;
      if (index == kSize) {
        // An unknown key's value is checked and passed over at any depth without being built.
        step = reader.skip_value();
      } else {
        visit_field(index,
                    [&](const auto& field) { step = read_nested(reader, out.*field.member); });
      }
      if (!step) return step;
      if (index < kSize) seen[index] = true;
    }
    return check_missing(seen, out);
  }

  // The first required key absent, in declared order.
  static Step check_missing(const std::array<bool, kSize>& seen, T& out) {
    Step result;
    std::size_t index = 0;
    for_each_field([&](const auto& field) {
      using Member = std::remove_cvref_t<decltype(out.*field.member)>;
      // Defaulted fields keep their value. A required field whose type satisfies kAbsentMeansEmpty
      // is reset to Member{} instead of faulting, so in Session an absent note becomes an empty
      // optional.
      if (!seen[index] && !field.defaulted) {
        if constexpr (kAbsentMeansEmpty<Member>) {
          out.*field.member = Member{};
        } else {
          result = fault(fill(texts::kMissingField, {field.name}));
        }
      }
      ++index;
      return result.has_value();
    });
    return result;
  }
};

template <DeclaredEnumeration E>
struct Codec<E> {
  // Table order decides which name write emits when two names share a value; lookup matches names
  // exactly.
  static constexpr auto kEnumeration = json_enum(Tag<E>{});
  static constexpr std::size_t kSize = kEnumeration.names.size();
  static constexpr auto kNames = [] {
    std::array<std::string_view, kSize> names{};
    for (std::size_t i = 0; i < kSize; ++i) names[i] = kEnumeration.names[i].first;
    return names;
  }();

  // Accepts a name string, or the object form, which spends one level of the depth budget like a
  // built container; any other character faults at the next position.
  static Step read(Reader& reader, E& out) {
    const auto next = reader.peek_past_white_space();
    if (!next) return tl::unexpected(reader.fault_next(texts::kEofWhileParsingValue));
    if (*next == '"') return read_name(reader, out);
    if (*next != '{') return tl::unexpected(reader.fault_next(texts::kExpectedValue));
    if (auto depth = reader.enter(); !depth) return depth;
    reader.eat();
    Step body = read_name(reader, out);
    if (body) body = reader.colon();
    // The member's value must be null; any other value is consumed and answers the invalid-type
    // fault naming the unit expectation.
    if (body) body = reader.read_null(texts::kExpectUnit);
    reader.leave();
    if (!body) return body;
    // Only one key is allowed: a comma or any other character before the closing brace faults
    // instead of being read as a second key, and end of text uses the object end-of-file text.
    const auto close = reader.peek_past_white_space();
    if (close == '}') {
      reader.eat();
      return {};
    }
    return tl::unexpected(
        reader.fault_here(close ? texts::kExpectedValue : texts::kEofWhileParsingObject));
  }

  static Step read(const Value& value, E& out) {
    if (const std::string* name = value.as_string()) return lookup(*name, out);
    if (const Value::Object* members = value.as_object()) {
      // Mirrors the text form: exactly one member, its key the name, its value null; the name is
      // checked before the null.
      if (members->size() != 1) {
        return fault(fill(texts::kInvalidValue, {texts::kMapFound, texts::kExpectSingleKeyMap}));
      }
      if (auto step = lookup(members->front().first, out); !step) return step;
      if (!members->front().second.is_null()) {
        return wrong_type(members->front().second, texts::kExpectUnit);
      }
      return {};
    }
    return wrong_type(value, texts::kExpectStringOrMap);
  }

  // Emits the first table entry's name equal to value; a value with no entry is written as null.
  static void write(Writer& writer, E value) {
    for (const auto& [name, item] : kEnumeration.names) {
      if (item == value) {
        writer.string(name);
        return;
      }
    }
    writer.null();
  }

 private:
  static Step read_name(Reader& reader, E& out) {
    const auto name = reader.read_string(texts::kExpectVariant);
    if (!name) return tl::unexpected(name.error());
    // lookup's fault has no position, so placed gives it the position of the last character
    // consumed, the name's closing quote.
    return reader.placed(lookup(*name, out));
  }

  static Step lookup(std::string_view name, E& out) {
    for (const auto& [known, item] : kEnumeration.names) {
      if (known == name) {
        out = item;
        return {};
      }
    }
    // No match faults with the received name and every declared name, formatted by
    // unknown_variant.
    return fault(detail::unknown_variant(name, kNames.data(), kSize));
  }
};

}  // namespace zuv::json
