/*
 * Holds the fixed texts of the JSON reader's error messages, grouped by how they are used. There
 * are plain syntax texts, two pieces of a position suffix, and templates whose "{}" marks are
 * filled in order by fill from common/fill.h. The "found" texts describe the value that was read,
 * as Number::describe and Value::describe in value.cpp produce it. The "expect" texts name what
 * was wanted. An unsigned 5 is described as "integer `5`"; placed with kExpectString into
 * kInvalidType, it reads "invalid type: integer `5`, expected a string".
 */
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/fill.h"

// Every text the JSON reader can answer. The page shows them inside the commands'
// error texts, so they are part of the program's contract and stay verbatim.
namespace zuv::json::texts {

// Syntax of the text.
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
// Each EOF text names the construct that was still open when the input ran out.
inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
// Shown when something other than a separator or the closing bracket follows a list element.
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
// Used for a hex escape holding a leading surrogate that has no trailing one after it.
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Position suffix: " at line {} column {}".
inline constexpr std::string_view kAtLine = " at line ";
inline constexpr std::string_view kColumn = " column ";

// Shape of the value. "{}" marks where the described parts go.
inline constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
inline constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";
// Unlike the invalid type and invalid value templates, this one has no colon after its first word.
inline constexpr std::string_view kInvalidLength = "invalid length {}, expected {}";
inline constexpr std::string_view kMissingField = "missing field `{}`";
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";
inline constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected {}";
// The form used when a variant name cannot be matched and there is no list of variants to offer.
inline constexpr std::string_view kUnknownVariantNone =
    "unknown variant `{}`, there are no variants";

// What was found instead of the expected value.
inline constexpr std::string_view kNullFound = "null";
inline constexpr std::string_view kSequenceFound = "sequence";
inline constexpr std::string_view kMapFound = "map";
// The placeholder takes the text "true" or "false" (see Value::describe).
inline constexpr std::string_view kBooleanFound = "boolean `{}`";
inline constexpr std::string_view kIntegerFound = "integer `{}`";
inline constexpr std::string_view kFloatFound = "floating point `{}`";
// Value::describe fills this with describe_string, so quotes and control characters inside the
// string appear escaped.
inline constexpr std::string_view kStringFound = "string \"{}\"";

// What was expected.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBoolean = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";
inline constexpr std::string_view kExpectStruct = "struct {}";
inline constexpr std::string_view kExpectStructElements = "struct {} with {} elements";
// The singular form, so one element does not read as "1 elements".
inline constexpr std::string_view kExpectStructElement = "struct {} with 1 element";
inline constexpr std::string_view kExpectFewerInArray = "fewer elements in array";
inline constexpr std::string_view kExpectUnit = "unit";
inline constexpr std::string_view kExpectVariant = "variant identifier";
inline constexpr std::string_view kExpectStringOrMap = "string or map";
inline constexpr std::string_view kExpectSingleKeyMap = "map with a single key";

}  // namespace zuv::json::texts
