// SPDX-License-Identifier: MIT
// The reading and number-writing half of the console frame, driven from
// memory, and the key wait's pure parts: the bytes of a key and the raw mode.
#include "float_format.hpp"
#include "input_stream.hpp"
#include "key_bytes.hpp"
#include "memory_source.hpp"
#include "posix/deadline.hpp"
#include "posix/raw_mode.hpp"
#include "posix/signal_kinds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using console::InputStream;

// Bundles a text, the source that serves it and the stream that reads it, so that a test needs one
// object. The three depend on each other in that order, and number reads and line reads share one
// position in the text. Keep an Input where it was built: the stream is handed the address of
// memory_.
class Input {
  public:
    // The initialisers run in the order in which the members are declared. The text therefore
    // already sits in data_ when memory_ is built from it; the parameter has been moved from by
    // then and must not be used again.
    Input(std::string data, std::size_t chunk)
        : data_(std::move(data)), memory_{data_, chunk},
          stream_(std::make_unique<MemoryStream>(&memory_))
    {
    }
    // Both operators reach the same stream that rest_of_line() reads, so a call such as
    // input->read_float() moves the position from which the rest is then taken.
    InputStream& operator*() { return stream_->stream; }
    InputStream* operator->() { return &stream_->stream; }

    // What the next name-line read sees: the rest of the current line.
    std::string rest_of_line()
    {
        // A line read keeps at most 39 bytes in this buffer, so an expected rest must not be
        // longer than that. The read also consumes the line: a second call sees the next one.
        std::array<char, 40> name{};
        // The line read returns a view into the local buffer, so the text has to be copied out
        // before the function returns.
        return std::string(stream_->stream.read_line(name));
    }

  private:
    // Reordering these three members would change the order of construction and break the chain.
    // Destruction runs the other way round, so the stream goes before its source and the source
    // before the text.
    std::string data_;
    MemorySource memory_;
    // The unique_ptr also makes Input impossible to copy; a copied stream would be tied to the
    // memory_ of another object.
    std::unique_ptr<MemoryStream> stream_;
};

// The table tests repeat their cases with these three sizes and expect identical results, so a
// read whose outcome depends on how the input is divided fails here.
constexpr std::array chunk_sizes{std::size_t{1}, std::size_t{3}, std::size_t{1} << 20};

// Comparing bit patterns tells -0.0 from 0.0, which == treats as equal. Without it, the case
// "-1e-50", which must store -0.0F, would also pass with a positive zero.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

constexpr float inf = std::numeric_limits<float>::infinity();
// Stands in the tables for a read that must fail. It has to be recognised with std::isnan, because
// a NaN compares unequal even to itself.
constexpr float no_value = std::numeric_limits<float>::quiet_NaN();

// One typed text and what a float read makes of it.
struct FloatCase {
    std::string typed;
    float stored; // NaN: the read fails
    // What the next line read returns after the number, without the line end. It is empty both
    // when only the newline was left and when the input had ended.
    std::string rest;
};

TEST(FloatRead, StoresTheFloatRoundingOfTheDoubleAndLeavesTheRestUnread)
{
    // Range is judged on the double, not on the float: 1e39 is a finite double and becomes an
    // infinite float, while 1e400 exceeds the double too and the read fails. The same goes
    // downwards for 1e-46 and 1e-400. The rests show what is consumed: "5e+x" gives 5 and leaves
    // only "x", so a begun exponent is lost even when no digit follows, and "." is lost in ".e5",
    // whereas "inf" stays whole.
    const std::vector<FloatCase> cases = {
        {"323.8\n", 323.79998779296875F, ""},
        {"90.000001", 90.0F, ""},
        {"89.99999618530273437\n", 90.0F, ""}, // the double is a tie that goes to 90
        {"1e39\n", inf, ""},
        {"-1e39 ", -inf, " "},
        {"3.4028235e38\n", std::numeric_limits<float>::max(), ""},
        {"3.4028236e38\n", inf, ""},
        {"1e-45\n", std::numeric_limits<float>::denorm_min(), ""},
        {"1e-46\n", 0.0F, ""},
        {"-1e-50\n", -0.0F, ""},
        {"1e-310\n", 0.0F, ""}, // a subnormal double is no range error
        {"1e400\n", no_value, ""},
        {"1e-400\n", no_value, ""},
        {"1e99999999999999999999999\n", no_value, ""},
        {"0e99999999999999999999999\n", 0.0F, ""},
        {".5\n", 0.5F, ""},
        {"5.\n", 5.0F, ""},
        {"+.25e+1x\n", 2.5F, "x"},
        {"5e\n", 5.0F, ""},
        {"5e+x\n", 5.0F, "x"},
        {"12abc\n", 12.0F, "abc"},
        {"1500,50\n", 1500.0F, ",50"},
        {"1.2.3\n", 1.2F, ".3"},
        {"1e5.5\n", 100000.0F, ".5"},
        {"0x10\n", 0.0F, "x10"},
        {" \t\v\f\r\n\n  7 dias\n", 7.0F, " dias"},
        {"inf\n", no_value, "inf"},
        {"nan\n", no_value, "nan"},
        {"-\n", no_value, ""},
        {".e5\n", no_value, "e5"},
        {"\n \n", no_value, ""},
        {"", no_value, ""},
    };
    for (const std::size_t chunk : chunk_sizes) {
        for (const auto& c : cases) {
            // Many cases share the same checks, so a failure is reported with the text and the
            // chunk size that led to it.
            SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\", chunk " << chunk);
            Input input(c.typed, chunk);
            const std::optional<float> value = input->read_float();
            if (std::isnan(c.stored)) {
                EXPECT_FALSE(value.has_value());
                // A failed read also has to be visible in the state of the stream, not just in the
                // empty result.
                EXPECT_FALSE(input->good());
            } else {
                // An assertion and not an expectation: the next line dereferences the optional,
                // which is undefined when it is empty.
                ASSERT_TRUE(value.has_value());
                EXPECT_EQ(bits(*value), bits(c.stored)) << *value;
            }
            // Checked after failed reads too, since a line read still works then. It must come
            // last, because it consumes the rest of the line.
            EXPECT_EQ(input.rest_of_line(), c.rest);
        }
    }
}

// The exponent must be weighed against the position of the digits, however many there are, before
// the range is judged. A one with 100000 zeros and e-100000 is 10^100000 * 10^-100000 = 1, but
// without its exponent it is far beyond a double and the read fails.
TEST(FloatRead, ConvertsNumbersOfAnyLength)
{
    const std::string zeros(100000, '0');
    // In the second case the one stands at decimal place 100001, so e100001 brings it back to
    // exactly 1. In the fourth, the last digit is much too small to move the result away from
    // 0.1F.
    const std::vector<FloatCase> cases = {
        {"1" + zeros + "e-100000\n", 1.0F, ""},
        {"0." + zeros + "1e100001\n", 1.0F, ""},
        {zeros + "42\n", 42.0F, ""},
        {"0.1" + zeros + "1\n", 0.1F, ""},
        {"1" + zeros + "\n", no_value, ""},
        {"0." + zeros + "1\n", no_value, ""},
    };
    for (const auto& c : cases) {
        // Reports the length only; the text itself would fill the log with a hundred thousand
        // digits.
        SCOPED_TRACE(testing::Message() << "typed " << c.typed.size() << " bytes");
        Input input(c.typed, 4096);
        const std::optional<float> value = input->read_float();
        if (std::isnan(c.stored)) {
            EXPECT_FALSE(value.has_value());
        } else {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(bits(*value), bits(c.stored));
        }
        EXPECT_EQ(input.rest_of_line(), c.rest);
    }
}

TEST(FloatRead, DecidesDoubleTiesByDigitsBeyondTheKeptOnes)
{
    // 1 + 2^-24 + 2^-53 lies halfway between the double 1 + 2^-24, itself
    // halfway between the floats 1 and 1 + 2^-23, and the next double up.
    // Exactly, it rounds to the even double and then to the float 1; with a
    // nonzero digit anywhere after it, far past the 800 kept digits, it
    // rounds to the double above and then up to 1 + 2^-23.
    const std::string tie = "1.00000005960464488641292746251565404236316680908203125";
    const std::string far_zeros(5000, '0');
    // The next float after 1, which is 1 + 2^-23.
    const float above = std::nextafter(1.0F, 2.0F);
    // The last text shifts the same digits four places to the right and makes up for it with e4:
    // substr(2) skips the point, so "1.0000..." becomes "0.00010000...". The deciding digit must
    // count there as well, behind leading zeros that are not significant.
    const std::vector<std::pair<std::string, float>> cases = {
        {tie, 1.0F},
        {tie + far_zeros, 1.0F},
        {tie + far_zeros + "1", above},
        {tie + far_zeros + "1e0", above},
        {"0.000" + tie.substr(0, 1) + tie.substr(2) + far_zeros + "1e4", above},
    };
    for (const auto& [text, stored] : cases) {
        Input input(text + "\n", 1 << 20);
        // An empty optional is unequal to every float, so a failed read fails this check as well.
        EXPECT_EQ(input->read_float(), stored) << text.size();
    }
}

// One typed text and what an integer read makes of it; nullopt stands for a failed read.
struct IntegerCase {
    std::string typed;
    std::optional<std::int32_t> stored;
    std::string rest;
};

TEST(IntegerRead, StoresThirtyTwoBitNumbersAndConsumesEveryDigit)
{
    // The smallest value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in a 32-bit int. A number out of range fails but is still consumed to its last digit:
    // "-2147483649 rest" leaves " rest". A sign needs its digits right behind it, so "- 5" fails
    // with the sign consumed and " 5" left.
    const std::vector<IntegerCase> cases = {
        {"3.7\n", 3, ".7"},
        {"+5\n", 5, ""},
        {"05\n", 5, ""},
        {"  -12x\n", -12, "x"},
        {"2147483647\n", 2147483647, ""},
        {"-2147483648\n", -2147483647 - 1, ""},
        {"2147483648\n", std::nullopt, ""},
        {"-2147483649 rest\n", std::nullopt, " rest"},
        {"99999999999999999999999x\n", std::nullopt, "x"},
        {std::string(5000, '0') + "7\n", 7, ""},
        {"- 5\n", std::nullopt, " 5"},
        {"uno\n", std::nullopt, "uno"},
        {"", std::nullopt, ""},
    };
    for (const std::size_t chunk : chunk_sizes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\", chunk " << chunk);
            Input input(c.typed, chunk);
            // Compares presence and value in one step: nullopt matches only a read that failed.
            EXPECT_EQ(input->read_integer(), c.stored);
            EXPECT_EQ(input.rest_of_line(), c.rest);
        }
    }
}

TEST(NumberRead, AFailedReadFailsEveryLaterNumberRead)
{
    Input input("abc\n12\n", 1);
    EXPECT_FALSE(input->read_float().has_value());
    // The failed reads must not consume anything either, or the line read below would not find
    // "abc" whole.
    EXPECT_FALSE(input->read_integer().has_value());
    EXPECT_FALSE(input->read_float().has_value());
    EXPECT_FALSE(input->good());
    // The line read does not depend on the number reads' state.
    EXPECT_EQ(input.rest_of_line(), "abc");
    // The next line starts with a valid 12, yet the read fails: reading a line does not clear the
    // earlier failure.
    EXPECT_FALSE(input->read_float().has_value());
}

// To find the end of a number the read has to look one byte further. When the input ends there,
// the number still counts, but the stream is no longer good.
TEST(NumberRead, TheEndOfInputRightBehindANumberKeepsTheNumber)
{
    for (const std::size_t chunk : chunk_sizes) {
        Input input("  42", chunk);
        EXPECT_EQ(input->read_integer(), 42);
        // The state is false here although the read before it succeeded, so success has to be
        // judged by the returned optional and not by good().
        EXPECT_FALSE(input->good());
        EXPECT_FALSE(input->read_integer().has_value());
    }
    Input input("2.5", 1);
    EXPECT_EQ(input->read_float(), 2.5F);
    EXPECT_FALSE(input->read_float().has_value());
}

TEST(NumberRead, TwoNumbersOnOneLineAnswerTwoReads)
{
    Input input("400 10\n", 1 << 20);
    EXPECT_EQ(input->read_float(), 400.0F);
    EXPECT_EQ(input->read_float(), 10.0F);
    // The newline behind the 10 is what ended the number, so the end of input has not been met and
    // the state stays good.
    EXPECT_TRUE(input->good());
    // Three digits, the space and two digits make 6. The newline that ended the second number is
    // not counted, as it is still unread.
    EXPECT_EQ(input->consumed(), 6U);
}

// One typed text, the name read from its first line and what the following line read must find.
struct LineCase {
    std::string typed;
    std::string name;
    // Shows that the first read went exactly past its newline, also when it dropped bytes that did
    // not fit.
    std::string next_line;
};

TEST(NameLineRead, KeepsAtMost39BytesAndDropsTheLineEnd)
{
    // These lengths sit on either side of the limit. Behind 38 letters the carriage return is the
    // 39th byte and would still fit; behind 39 letters it would not. It must be dropped from the
    // name in both cases.
    const std::string x38(38, 'x');
    const std::string x39(39, 'x');
    // A carriage return counts as part of the line end only right before the newline, so "a\rb"
    // keeps its own. The text with a zero byte is built with an explicit length, as the
    // constructor would otherwise stop at that byte.
    const std::vector<LineCase> cases = {
        {"Ana\n12\n", "Ana", "12"},
        {"\n12\n", "", "12"},
        {"", "", ""},
        {"Ana", "Ana", ""},
        {"  Ana  Maria \nz", "  Ana  Maria ", "z"},
        {"Ana\r\n12\r\n", "Ana", "12"},
        {x38 + "\r\nz", x38, "z"},
        {x39 + "\r\nz", x39, "z"},
        {x39 + "yyyyyyyyyyyyyyyyyyy\r\nz", x39, "z"},
        {x39 + std::string(200000, 'y') + "\nz", x39, "z"},
        {"a\rb\n", "a\rb", ""},
        {std::string("a\0b\n", 4), std::string("a\0b", 3), ""},
        {"Jos\xE9\n", "Jos\xE9", ""},
    };
    for (const std::size_t chunk : chunk_sizes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "typed " << c.typed.size() << " bytes, chunk " << chunk);
            Input input(c.typed, chunk);
            std::array<char, 40> buffer{};
            // Filled with a visible byte so that the zero checked below must have been written by
            // the read; in a buffer of zeros it would be there anyway.
            buffer.fill('#');
            const std::string_view name = input->read_line(buffer);
            EXPECT_EQ(name, c.name);
            // The returned view must point into the caller's buffer, so it is valid only as long
            // as that buffer.
            EXPECT_EQ(name.data(), buffer.data());
            // The name takes at most 39 of the 40 bytes, which leaves room for this terminator.
            EXPECT_EQ(buffer[name.size()], '\0');
            EXPECT_EQ(input.rest_of_line(), c.next_line);
        }
    }
}

TEST(NameLineRead, CutBetweenUtf8CharactersDropsACharacterThatWouldBeCut)
{
    // The line, the name kept at any byte, the name kept between UTF-8
    // characters.
    struct CutCase {
        std::string typed;
        std::string at_any_byte;
        std::string between_characters;
    };
    // With 36, 37 and 38 letters in front, characters of four, three and two bytes each need one
    // byte more than the 39 that fit. Behind 37 letters a character of two bytes just fits.
    const std::string x36(36, 'x');
    const std::string x37(37, 'x');
    const std::string x38(38, 'x');
    // Twenty characters of two bytes make 40 bytes. A cut at any byte keeps 39 and splits the last
    // character; a cut between characters keeps 38, which is 19 whole ones.
    std::string twenty_enye;
    for (int i = 0; i < 20; ++i) {
        twenty_enye += "\xC3\xB1";
    }
    // Bytes are given up only when they start a character that really continues past the limit.
    // \xF1 announces a longer character, but the "y" behind it cannot continue one, so the byte is
    // kept under both cuts.
    const std::vector<CutCase> cases = {
        {x38 + "\xC3\xB1\n", x38 + "\xC3", x38},
        {x37 + "\xC3\xB1y\n", x37 + "\xC3\xB1", x37 + "\xC3\xB1"},
        {x37 + "\xE2\x82\xAC\n", x37 + "\xE2\x82", x37},
        {x36 + "\xF0\x9F\x98\x80\n", x36 + "\xF0\x9F\x98", x36},
        {twenty_enye + "\n", twenty_enye.substr(0, 39), twenty_enye.substr(0, 38)},
        // Not UTF-8: kept as typed.
        {x38 + "\xF1y\n", x38 + "\xF1", x38 + "\xF1"},
        {x38 + "y\x80\x80\n", x38 + "y", x38 + "y"},
        {std::string(39, '\x80') + "\x80\n", std::string(39, '\x80'), std::string(39, '\x80')},
        // The carriage return is the line end, not a part of the name.
        {x37 + "\xC3\xB1\r\n", x37 + "\xC3\xB1", x37 + "\xC3\xB1"},
        {x38 + "\xC3\xB1\r\n", x38 + "\xC3", x38},
        {"Pe\xC3\xB1"
         "a\n",
         "Pe\xC3\xB1"
         "a",
         "Pe\xC3\xB1"
         "a"},
    };
    for (const std::size_t chunk : chunk_sizes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "typed " << c.typed.size() << " bytes, chunk " << chunk);
            for (const auto cut :
                 {InputStream::Cut::at_any_byte, InputStream::Cut::between_utf8_characters}) {
                // The added "z" forms the next line. Finding exactly it afterwards shows that the
                // bytes cut from the name were consumed with their line.
                Input input(c.typed + "z", chunk);
                std::array<char, 40> buffer{};
                const std::string_view name = input->read_line(buffer, cut);
                EXPECT_EQ(name, cut == InputStream::Cut::at_any_byte ? c.at_any_byte
                                                                     : c.between_characters);
                // When a character is dropped, this is the place where its first byte would have
                // stood, so the terminator has to take that place.
                EXPECT_EQ(buffer[name.size()], '\0');
                EXPECT_EQ(input.rest_of_line(), "z");
            }
        }
    }
}

TEST(FloatWrite, GeneralNotationWithSixDigits)
{
    // Six significant digits are kept and trailing zeros dropped: 1185.1776 becomes 1185.18 and
    // 400 stays "400". The exponent form begins below 1e-4 and at 1e6, so 959999 is written out
    // and 1000000 becomes 1e+06.
    const std::vector<std::pair<float, const char*>> cases = {
        {400.0F, "400"},
        {12.952F, "12.952"},
        {0.00088F, "0.00088"},
        {1185.1776123046875F, "1185.18"},
        {959999.0F, "959999"},
        {0.00004F, "4e-05"},
        {1000000.0F, "1e+06"},
        {24000000.0F, "2.4e+07"},
        {0.0001F, "0.0001"},
        {0.0F, "0"},
        {-5.5F, "-5.5"},
        {std::numeric_limits<float>::max(), "3.40282e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) {
        std::array<char, 32> buffer{};
        EXPECT_EQ(console::format_float(value, buffer), text);
    }
}

// What the C library's "%.6g" makes of a float, the reference of the float
// write; it prints a NaN with its sign, the frame never does.
std::string printed(float value)
{
    // Handled before the call, so that the sign the library may print for a NaN does not count as
    // a difference.
    if (std::isnan(value)) {
        return "nan";
    }
    std::array<char, 64> text{};
    // A float widens to a double without any change of value, so both sides round the same number.
    const int length = std::snprintf(text.data(), text.size(), "%.6g", static_cast<double>(value));
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string formatted(float value)
{
    // The text is copied into a string because this buffer ends with the call.
    std::array<char, 32> buffer{};
    return std::string(console::format_float(value, buffer));
}

TEST(FloatWrite, MatchesTheCLibraryWhereRoundingIsHard)
{
    // Two of the ties, worked out: 1234565 lies halfway between 1.23456e+06 and 1.23457e+06 and
    // goes to the even 6, while 1234575 goes up to 1.23458e+06. At the switch, 999999.4F stays
    // 999999 but 999999.5F rounds to seven digits and must change to 1e+06.
    std::vector<float> cases = {
        // Ties at the sixth digit, exact in binary: to even, and up.
        1.0000005F, 1.0000015F, 0.5000005F, 1234565.0F, 1234575.0F, 8388608.5F, 2097152.5F,
        // Just below and above the switch to an exponent at 1e6 and at 1e-4.
        999999.5F, 999999.4F, 999999.6F, 1e6F, 0.0001F, 0.00009999995F, 0.000099999F,
        // Powers of ten and their neighbours.
        1e-45F, 1e-38F, 1e-10F, 1e-5F, 1e10F, 1e30F, 1e38F, 10.0F, 100.0F,
        // Subnormals, the smallest normal, the largest float, negative zero.
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
        std::bit_cast<float>(0x007FFFFFU), std::numeric_limits<float>::max(), -0.0F,
        -std::numeric_limits<float>::max(), -1e-45F};
    // Covers the decimal exponents of the float range. The neighbours below test the carry: the
    // float just under 10 is about 9.999999, which at six digits has to become "10" and so gains a
    // digit before the point.
    for (int exponent = -45; exponent <= 38; ++exponent) {
        const auto power = static_cast<float>(std::pow(10.0, exponent));
        cases.push_back(power);
        cases.push_back(std::nextafter(power, 0.0F));
        cases.push_back(std::nextafter(power, inf));
    }
    for (const float value : cases) {
        // On a failure the float is shown in hexadecimal, which is exact; its decimal text is the
        // very thing in doubt.
        EXPECT_EQ(formatted(value), printed(value)) << std::hexfloat << value;
    }
}

TEST(FloatWrite, MatchesTheCLibraryOnASampleOfEveryBitPattern)
{
    // A fixed walk over all 2^32 patterns, signs, NaNs and infinities too.
    std::uint32_t bits = 12345;
    // Takes two million patterns, about one in 2147. The start value is fixed, so a failure comes
    // back in the next run.
    for (int i = 0; i < 2'000'000; ++i) {
        // Unsigned arithmetic wraps at 2^32, which is the modulus of the walk. The increment is
        // odd and the multiplier is one more than a multiple of 4, which gives the full period: no
        // pattern comes twice within the loop. Other constants must keep both properties.
        bits = bits * 1664525U + 1013904223U;
        const auto value = std::bit_cast<float>(bits);
        // Stops at the first difference, as an expectation could report up to two million of them.
        ASSERT_EQ(formatted(value), printed(value)) << std::hex << bits;
    }
}

// --- the key wait's pure parts ---------------------------------------------------

struct KeyCase {
    std::string bytes;         // what one read of the terminal brought
    std::size_t length;        // the first key's bytes
    bool echoed_latin1;        // echoed by the Latin-1 build
    bool echoed_utf8;          // echoed by the UTF-8 build
    bool may_become_character; // more bytes may still complete it
    bool more_may_follow;      // what comes behind it is still taken
};

TEST(KeyBytes, TheFirstKeyItsEchoAndWhatMayStillCome)
{
    using console::key_bytes::Charset;
    // A valid UTF-8 character is one key in both builds, so its length is 2 to 4 even for Latin-1.
    // An incomplete or invalid start counts as a single byte, which the Latin-1 build echoes if it
    // is printable and the UTF-8 build does not. In these cases more may follow when bytes already
    // stand behind the first key, or when that key is Esc or CSI, which can open a sequence.
    const std::vector<KeyCase> cases = {
        {"q", 1, true, true, false, false},
        {" ", 1, true, true, false, false},
        {"ab", 1, true, true, false, true},       // keys typed together
        {"\x1b", 1, false, false, false, true},   // Esc, or a sequence's start
        {"\x1b[A", 1, false, false, false, true}, // arrow up
        {"\x03", 1, false, false, false, false},  // Ctrl+C, a plain key
        {"\r", 1, false, false, false, false},
        {"\x7f", 1, false, false, false, false},   // DEL
        {"\xc3\xb1", 2, true, true, false, false}, // n with tilde
        {"\xc3\xb1x", 2, true, true, false, true},
        {"\xe2\x82\xac", 3, true, true, false, false},     // euro sign
        {"\xf0\x9f\x98\x80", 4, true, true, false, false}, // beyond the first plane
        {"\xc2\xa0", 2, true, true, false, false},         // no-break space
        {"\xc2\x85", 2, false, false, false, false},       // C1 control U+0085
        {"\xc2\x9b", 2, false, false, false, true},        // C1 control CSI
        {"\xc2\x9b"
         "A",
         2, false, false, false, true},         // arrow up behind it
        {"\x9b", 1, false, false, false, true}, // CSI as one byte
        {"\x9b"
         "A",
         1, false, false, false, true},
        {"\xc3", 1, true, false, true, false}, // a lead byte alone, so far
        {"\xe2\x82", 1, true, false, true, true},
        {"\xf0\x9f\x98", 1, true, false, true, true},
        {"\xc3x", 1, true, false, false, true},            // a lead byte and no continuation
        {"\xff", 1, true, false, false, false},            // no UTF-8 byte at all
        {"\xa0", 1, true, false, false, false},            // a continuation byte first
        {"\x85", 1, false, false, false, false},           // a C1 byte
        {"\xc0\x80", 1, true, false, false, true},         // overlong
        {"\xe0\x80\x80", 1, true, false, false, true},     // overlong
        {"\xed\xa0\x80", 1, true, false, false, true},     // a surrogate
        {"\xf4\x90\x80\x80", 1, true, false, false, true}, // beyond U+10FFFF
    };
    for (const KeyCase& key : cases) {
        SCOPED_TRACE(testing::PrintToString(key.bytes));
        // The functions take unsigned bytes; as plain char, values from 0x80 up could be negative.
        // The pointer is good only while the case's string lives.
        const auto* bytes = reinterpret_cast<const unsigned char*>(key.bytes.data());
        const std::size_t size = key.bytes.size();
        const auto latin1 = console::key_bytes::first_key(bytes, size, Charset::latin1);
        const auto utf8 = console::key_bytes::first_key(bytes, size, Charset::utf8);
        // Both charsets must agree on where the first key ends; they may differ only in whether it
        // is echoed.
        EXPECT_EQ(latin1.length, key.length);
        EXPECT_EQ(utf8.length, key.length);
        EXPECT_EQ(latin1.echoed, key.echoed_latin1);
        EXPECT_EQ(utf8.echoed, key.echoed_utf8);
        EXPECT_EQ(console::key_bytes::may_become_character(bytes, size), key.may_become_character);
        // Takes the key found for UTF-8, though the Latin-1 one has the same length.
        EXPECT_EQ(console::key_bytes::more_may_follow(bytes, size, utf8), key.more_may_follow);
    }
}

TEST(RawMode, SetsItsFieldsAndPutsBackOnlyThose)
{
    // Starts with all fields zero, then gets values that the raw mode must change mixed with
    // others that it must leave alone, such as ECHOE, ICRNL and the output flags.
    termios before{};
    before.c_iflag = ICRNL | IXON | IUTF8;
    before.c_oflag = OPOST | ONLCR;
    before.c_cflag = CS8 | CREAD;
    before.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // Neither this nor VTIME is zero, so the tests can see both being cleared on entry and put
    // back on leaving.
    before.c_cc[VMIN] = 4;
    before.c_cc[VTIME] = 2;
    before.c_cc[VINTR] = 3;
    const termios keys = console::raw_mode::entered(before);
    // The first argument is what the terminal has now, the second what it was left with on entry;
    // only the fields that the raw mode sets are compared.
    EXPECT_FALSE(console::raw_mode::holds(before, keys));
    EXPECT_TRUE(console::raw_mode::holds(keys, keys));
    // A terminal that took only part of it (ECHO locked on): it holds what
    // the terminal took, and not the whole raw mode.
    termios locked = keys;
    locked.c_lflag |= ECHO;
    EXPECT_TRUE(console::raw_mode::holds(locked, locked));
    // The same terminal measured against the mode that was asked for: the ECHO it refused to clear
    // makes the two differ. The comparison therefore needs the mode as the terminal took it.
    EXPECT_FALSE(console::raw_mode::holds(keys, locked));
    // ICANON, ECHO, ISIG and IEXTEN are gone, and ECHOE, which the raw mode does not own, remains.
    EXPECT_EQ(keys.c_lflag, ECHOE);
    // With VMIN and VTIME both 0 a read returns at once, even with nothing, so the waiting has to
    // be done outside the read.
    EXPECT_EQ(keys.c_cc[VMIN], 0);
    EXPECT_EQ(keys.c_cc[VTIME], 0);
    EXPECT_EQ(keys.c_iflag, ICRNL | IUTF8);
    EXPECT_EQ(keys.c_oflag, before.c_oflag);
    EXPECT_EQ(keys.c_cc[VINTR], 3);

    // Changes made meanwhile to other fields stay; each of the raw mode's
    // own fields changed by someone else means it no longer holds.
    termios changed = keys;
    changed.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
    changed.c_cc[VINTR] = 24;
    changed.c_lflag |= TOSTOP;
    EXPECT_TRUE(console::raw_mode::holds(changed, keys));
    // Takes the raw mode's own fields from the mode before it and the others from the terminal as
    // it is now.
    const termios restored = console::raw_mode::left(changed, before);
    // The four cleared flags return, and TOSTOP, set meanwhile, stays.
    EXPECT_EQ(restored.c_lflag, before.c_lflag | TOSTOP);
    // IXON returns, but IUTF8 is not brought back: it was cleared by someone else during the raw
    // mode.
    EXPECT_EQ(restored.c_iflag, ICRNL | IXON);
    EXPECT_EQ(restored.c_cc[VMIN], 4);
    EXPECT_EQ(restored.c_cc[VTIME], 2);
    EXPECT_EQ(restored.c_cc[VINTR], 24);

    // Changes one owned field per round, so a field that the comparison forgets shows up by
    // itself. The lambdas capture nothing and therefore convert to plain function pointers.
    for (const auto& change : std::vector<void (*)(termios&)>{
             [](termios& t) { t.c_lflag |= ICANON; }, [](termios& t) { t.c_lflag |= ECHO; },
             [](termios& t) { t.c_lflag |= ISIG; }, [](termios& t) { t.c_lflag |= IEXTEN; },
             [](termios& t) { t.c_iflag |= IXON; }, [](termios& t) { t.c_cc[VMIN] = 1; },
             [](termios& t) { t.c_cc[VTIME] = 1; }}) {
        // A fresh copy each time; otherwise an earlier change would hide that a later one goes
        // unnoticed.
        termios other = keys;
        change(other);
        EXPECT_FALSE(console::raw_mode::holds(other, keys));
    }
}

TEST(Deadline, WhatIsLeftAsPpollTakesIt)
{
    using std::chrono::nanoseconds;
    // The deadline, the present time and the expected remainder split into seconds and
    // nanoseconds.
    struct Left {
        nanoseconds until;
        nanoseconds now;
        timespec expected;
    };
    // The first pair needs a borrow: 6,000,000,050 - 5,000,000,100 leaves 999,999,950 ns, where
    // subtracting the parts separately would give 1 s and -50 ns. A deadline reached or passed
    // gives zero and not a negative time, which ppoll refuses as invalid; with zero it returns at
    // once.
    for (const Left& c : std::vector<Left>{
             {nanoseconds(6'000'000'050), nanoseconds(5'000'000'100), {0, 999'999'950}},
             {nanoseconds(6'000'000'100), nanoseconds(5'000'000'050), {1, 50}},
             {nanoseconds(7'250'000'000), nanoseconds(5'000'000'000), {2, 250'000'000}},
             {nanoseconds(5'000'000'100), nanoseconds(5'000'000'100), {0, 0}},
             {nanoseconds(5'000'000'100), nanoseconds(7'000'000'000), {0, 0}}}) {
        const timespec rest = console::deadline::left(c.until, c.now);
        EXPECT_EQ(rest.tv_sec, c.expected.tv_sec);
        EXPECT_EQ(rest.tv_nsec, c.expected.tv_nsec);
    }
}

TEST(SignalKinds, WhatTheDefaultActionDoesAndWhichAFaultRaises)
{
    using console::signal_kinds::DefaultAction;
    struct Case {
        int signal_number;
        DefaultAction action;
        // Whether the signal is one that a faulting instruction or call raises. SIGABRT is
        // expected as false, although it ends the process too.
        bool raised_by_faults;
    };
    // The classes are those of the function and not a full account of the system's defaults:
    // SIGPIPE, whose default action ends a process, is expected as `other`. So are SIGKILL and
    // SIGSTOP, which no handler can catch, and 0, which is no signal.
    const std::vector<Case> cases = {
        {SIGTERM, DefaultAction::terminating, false},
        {SIGHUP, DefaultAction::terminating, false},
        {SIGINT, DefaultAction::terminating, false},
        {SIGQUIT, DefaultAction::terminating, false},
        {SIGALRM, DefaultAction::terminating, false},
        {SIGUSR1, DefaultAction::terminating, false},
        {SIGXCPU, DefaultAction::terminating, false},
        {SIGABRT, DefaultAction::terminating, false},
        {SIGSEGV, DefaultAction::terminating, true},
        {SIGBUS, DefaultAction::terminating, true},
        {SIGFPE, DefaultAction::terminating, true},
        {SIGILL, DefaultAction::terminating, true},
        {SIGTRAP, DefaultAction::terminating, true},
        {SIGSYS, DefaultAction::terminating, true},
        {SIGTSTP, DefaultAction::stopping, false},
        {SIGTTIN, DefaultAction::stopping, false},
        {SIGTTOU, DefaultAction::stopping, false},
        {SIGCONT, DefaultAction::continuing, false},
        {SIGKILL, DefaultAction::other, false},
        {SIGSTOP, DefaultAction::other, false},
        {SIGCHLD, DefaultAction::other, false},
        {SIGURG, DefaultAction::other, false},
        {SIGWINCH, DefaultAction::other, false},
        {SIGPIPE, DefaultAction::other, false},
        {0, DefaultAction::other, false},
#ifdef SIGRTMIN
        {SIGRTMIN, DefaultAction::terminating, false},
        {SIGRTMAX, DefaultAction::terminating, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal_number);
        EXPECT_EQ(console::signal_kinds::default_action(c.signal_number), c.action);
        EXPECT_EQ(console::signal_kinds::raised_by_faults(c.signal_number), c.raised_by_faults);
    }
#ifdef SIGRTMAX
    // A lower bound only: a loop that runs up to last_signal() must reach the real-time signals,
    // and a higher limit does no harm to this check.
    EXPECT_GE(console::signal_kinds::last_signal(), SIGRTMAX);
#endif
}

} // namespace
