#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zuv::text {
namespace {

// True when `part` is a view into `whole` rather than a copy.
bool views_into(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

struct TrimCase {
  std::string_view name;
  std::string_view input;
  std::string_view start;  // trim_start
  std::string_view end;    // trim_end
  std::string_view both;   // trim
};

TEST(TextTrim, StripsWhiteSpaceAtEachEnd) {
  const std::vector<TrimCase> cases = {
      {"no-break space", "\u00A0disk\u00A0", "disk\u00A0", "\u00A0disk", "disk"},
      {"ideographic space", "\u3000SSD\u3000", "SSD\u3000", "\u3000SSD", "SSD"},
      {"line separator", "\u2028a b\u2028", "a b\u2028", "\u2028a b", "a b"},
      {"mixed, interior kept", " \t\n\u00A0\u3000\u2028NVMe \u00A0 SSD\r\n\u2029\u205F\u0085",
       "NVMe \u00A0 SSD\r\n\u2029\u205F\u0085", " \t\n\u00A0\u3000\u2028NVMe \u00A0 SSD",
       "NVMe \u00A0 SSD"},
      {"only white space", " \u00A0\u3000\t\u2028", "", "", ""},
      {"empty", "", "", "", ""},
      {"nothing to strip", "C:\\Zuv", "C:\\Zuv", "C:\\Zuv", "C:\\Zuv"},
      {"zero width space and BOM are not white space", "\u200Bx\uFEFF", "\u200Bx\uFEFF",
       "\u200Bx\uFEFF", "\u200Bx\uFEFF"},
      {"multi-byte characters next to the white space", " \u00E9\u4E2D\U0001F600 ",
       "\u00E9\u4E2D\U0001F600 ", " \u00E9\u4E2D\U0001F600", "\u00E9\u4E2D\U0001F600"},
      {"an invalid byte stops trimming", " \xFF ", "\xFF ", " \xFF", "\xFF"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view start = trim_start(c.input);
    const std::string_view end = trim_end(c.input);
    const std::string_view both = trim(c.input);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(both, c.both);
    EXPECT_TRUE(views_into(start, c.input));
    EXPECT_TRUE(views_into(end, c.input));
    EXPECT_TRUE(views_into(both, c.input));
  }
}

struct CaseMappingCase {
  std::string_view name;
  std::string_view input;
  std::string_view lower;
  std::string_view upper;
};

TEST(TextCase, MapsFullLowerAndUpperCase) {
  const std::vector<CaseMappingCase> cases = {
      {"ASCII", "NVMe SSD 970 EVO+ [x64]", "nvme ssd 970 evo+ [x64]", "NVME SSD 970 EVO+ [X64]"},
      {"Kelvin sign", "\u212A", "k", "\u212A"},
      {"sigma alone", "\u03A3", "\u03C3", "\u03A3"},
      {"sigma in the middle and at the end of a word", "ὈΔΥΣΣΕΎΣ", "ὀδυσσεύς", "ὈΔΥΣΣΕΎΣ"},
      {"sigma starting a word", "ΣΑΣ ΣΑΣ", "σας σας", "ΣΑΣ ΣΑΣ"},
      {"case-ignorable after the final sigma", "ΑΣ.' ", "ας.' ", "ΑΣ.' "},
      {"case-ignorable between sigma and a letter", "AΣ'B", "aσ'b", "AΣ'B"},
      {"case-ignorable before the final sigma", "A'Σ", "a'ς", "A'Σ"},
      {"space before sigma ends the word", "A Σ", "a σ", "A Σ"},
      {"digit after sigma is not cased", "AΣ1", "aς1", "AΣ1"},
      {"sharp s", "Straße", "straße", "STRASSE"},
      {"capital I with dot above", "İstanbul", "i\u0307stanbul", "İSTANBUL"},
      {"dotless i", "ı", "ı", "I"},
      {"I with grave keeps no dot", "Ì", "ì", "Ì"},
      {"plain i keeps no dot", "i", "i", "I"},
      {"ligature", "ﬁle", "ﬁle", "FILE"},
      {"n preceded by apostrophe", "ŉ", "ŉ", "ʼN"},
      {"j with caron", "ǰ", "ǰ", "J\u030C"},
      {"alpha with ypogegrammeni", "ᾳ", "ᾳ", "ΑΙ"},
      {"alpha with prosgegrammeni", "ᾼ", "ᾳ", "ΑΙ"},
      {"title-case digraph", "ǅ", "ǆ", "Ǆ"},
      {"alternating capital and small", "ĀāĂăŹź", "āāăăźź", "ĀĀĂĂŹŹ"},
      {"y with diaeresis maps outside its block", "ÿŸ", "ÿÿ", "ŸŸ"},
      {"caseless sign between cased letters", "Ö×Ø", "ö×ø", "Ö×Ø"},
      {"Cyrillic", "Привет", "привет", "ПРИВЕТ"},
      {"four-byte letters", "\U00010400\U00010428", "\U00010428\U00010428", "\U00010400\U00010400"},
      {"CJK has no case", "中文", "中文", "中文"},
      {"invalid bytes become replacement characters",
       "A\xFF"
       "b\xC3",
       "a\uFFFDb\uFFFD", "A\uFFFDB\uFFFD"},
      {"empty", "", "", ""},
  };
  for (const CaseMappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_lower(c.input), c.lower);
    EXPECT_EQ(to_upper(c.input), c.upper);
  }
}

struct LossyCase {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

TEST(TextAsciiCase, LowersOnlyAsciiLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Content-Type", "content-type"},
      {"POWERSHELL.EXE", "powershell.exe"},
      {"GUID: ABCDEF-09", "guid: abcdef-09"},
      {"@[`{", "@[`{"},                            // the neighbours of A-Z and a-z stay
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // É is not ASCII and stays
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(ascii_lower(in), out);
  }
  struct Pair {
    std::string_view a, b;
    bool equal;
  };
  const std::vector<Pair> pairs = {
      {"Content-Type", "content-type", true},
      {"HTTPS://", "https://", true},
      {"content-type", "content-typ", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"@", "`", false},
      {"", "", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + std::string(p.b));
    EXPECT_EQ(ascii_iequal(p.a, p.b), p.equal);
    EXPECT_EQ(ascii_iequal(p.b, p.a), p.equal);
  }
}

TEST(TextHexDigit, ReadsBothCasesAndNothingBesideThem) {
  const std::vector<std::pair<char, int>> cases = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},
      {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'\0', -1}, {'\xC3', -1},
  };
  for (const auto& [c, value] : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex_digit_value(c), value);
  }
}

TEST(TextUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::vector<LossyCase> cases = {
      {"valid text kept", "Zuv \u00E9\u4E2D", "Zuv \u00E9\u4E2D"},
      {"valid four-byte sequence kept", "\xF0\x9F\x98\x80", "\U0001F600"},
      {"truncated four-byte sequence inside text", "Hello \xF0\x90\x80World", "Hello \uFFFDWorld"},
      {"truncated two-byte sequence at the end", "a\xC3", "a\uFFFD"},
      {"truncated three-byte sequence before ASCII",
       "\xE2\x82"
       "a",
       "\uFFFDa"},
      {"truncated four-byte sequence at the end", "\xF0\x9F\x98", "\uFFFD"},
      {"lone continuation byte", "\x80", "\uFFFD"},
      {"byte that never occurs", "\xFF", "\uFFFD"},
      {"overlong two-byte slash", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"overlong three-byte slash", "\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"overlong four-byte slash", "\xF0\x80\x80\xAF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead byte above F4", "\xF5\x80", "\uFFFD\uFFFD"},
      {"largest scalar value kept", "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
      {"subparts of different lengths",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"NUL is a valid character", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string decoded = decode_utf8_lossy(c.input);
    EXPECT_EQ(decoded, c.expected);
    EXPECT_TRUE(is_valid_utf8(decoded));
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(TextUtf8, EncodesAndDecodesEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    std::string encoded;
    append_utf8(encoded, c);
    const std::size_t expected_size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const Utf8Char decoded = decode_utf8_char(encoded);
    if (encoded.size() != expected_size || !decoded.valid || decoded.code_point != c ||
        decoded.size != expected_size) {
      ADD_FAILURE() << "round trip fails for U+" << std::hex << static_cast<unsigned>(c);
      return;
    }
  }
}

TEST(TextUtf8, EncodesNonCharactersAsReplacement) {
  for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string encoded = "x";
    append_utf8(encoded, c);
    EXPECT_EQ(encoded, "x\uFFFD");
  }
}

TEST(TextUtf8, DecodeReportsSizeOfInvalidStart) {
  const Utf8Char empty = decode_utf8_char("");
  EXPECT_FALSE(empty.valid);
  EXPECT_EQ(empty.size, 0u);

  const Utf8Char truncated = decode_utf8_char("\xF0\x9F\x98");
  EXPECT_FALSE(truncated.valid);
  EXPECT_EQ(truncated.code_point, kReplacementCharacter);
  EXPECT_EQ(truncated.size, 3u);

  const Utf8Char interrupted = decode_utf8_char("\xE2\x28\xA1");
  EXPECT_FALSE(interrupted.valid);
  EXPECT_EQ(interrupted.size, 1u);
}

struct CutCase {
  std::string_view name;
  std::string input;
  std::size_t max_bytes;
  std::size_t expected_size;
};

TEST(TextCut, NeverSplitsACharacter) {
  const std::string two_byte = "\u00E9";
  const std::string emoji = "\U0001F600";
  const std::vector<CutCase> cases = {
      {"ASCII longer than the limit", std::string(40, 'a'), 30, 30},
      {"two-byte character straddling the limit", std::string(29, 'a') + two_byte + "bbb", 30, 29},
      {"two-byte character ending at the limit", std::string(28, 'a') + two_byte + "bbb", 30, 30},
      {"exactly the limit", std::string(28, 'a') + two_byte, 30, 30},
      {"shorter than the limit", "abc", 30, 3},
      {"limit zero", "abc", 0, 0},
      {"limit inside a four-byte character, first byte", "ab" + emoji, 3, 2},
      {"limit inside a four-byte character, last byte", "ab" + emoji, 5, 2},
      {"four-byte character fits", "ab" + emoji + "c", 6, 6},
      {"only character straddles", "\u4E2D", 2, 0},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view cut = cut_at_char_boundary(c.input, c.max_bytes);
    EXPECT_EQ(cut.data(), c.input.data());
    EXPECT_EQ(cut.size(), c.expected_size);
    EXPECT_TRUE(is_valid_utf8(cut));
  }
}

struct PropertyCase {
  char32_t c;
  bool white_space;
  bool alphanumeric;
};

TEST(TextProperties, ClassifiesCharacters) {
  const std::vector<PropertyCase> cases = {
      {U'a', false, true},
      {U'Z', false, true},
      {U'0', false, true},
      {U'\u00E9', false, true},      // é
      {U'\u0660', false, true},      // Arabic-Indic digit zero
      {U'\u216B', false, true},      // Roman numeral twelve
      {U'\u00BD', false, true},      // one half
      {U'\u00B2', false, true},      // superscript two
      {U'\u2460', false, true},      // circled digit one
      {U'\u4E2D', false, true},      // CJK ideograph
      {U'\U00020000', false, true},  // CJK extension B
      {U'\u0345', false, true},      // combining ypogegrammeni, alphabetic
      {U'\u093E', false, true},      // Devanagari vowel sign aa, alphabetic
      {U'\u0301', false, false},     // combining acute accent, not alphabetic
      {U'\U0001D400', false, true},  // mathematical bold capital A
      {U'!', false, false},
      {U'_', false, false},
      {U'-', false, false},
      {U'\u00BF', false, false},      // inverted question mark
      {U'\U0001F600', false, false},  // emoji
      {U'\uFFFD', false, false},
      {U' ', true, false},
      {U'\t', true, false},
      {U'\n', true, false},
      {U'\u000B', true, false},
      {U'\u0085', true, false},
      {U'\u00A0', true, false},
      {U'\u1680', true, false},
      {U'\u2028', true, false},
      {U'\u2029', true, false},
      {U'\u3000', true, false},
      {U'\u200B', false, false},  // zero width space
      {U'\u180E', false, false},  // Mongolian vowel separator
      {U'\uFEFF', false, false},
      {U'\0', false, false},
      {char32_t{0x110000}, false, false},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric);
  }
}

}  // namespace
}  // namespace zuv::text
