// The result files' fields must be the characters printf writes for the same
// format. Each case compares appendFixedField with snprintf for every width
// and decimal count the writers use, over the classes where fixed-point
// conversion goes wrong: every binary exponent, exact and near ties at three
// and four decimals, signed zeros, subnormals and the non-finite values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "output/fixed_field.h"
#include "output/result_file.h"

namespace vorelspin {
namespace {

struct FieldFormat {
    int width;
    int decimals;
};

// "%6.4lf" for the tables, "%6.3lf" for the time column, "%10.4lf" for the
// plot document's datasets.
constexpr FieldFormat kWriterFormats[] = {{6, 4}, {6, 3}, {10, 4}};

std::string printfField(double value, FieldFormat format) {
    char text[400];
    std::snprintf(text, sizeof text, "%*.*f", format.width, format.decimals, value);
    return text;
}

// Returns how many values disagreed and reports the first few.
int countMismatches(const std::vector<double>& values) {
    int mismatches = 0;
    std::string field;
    for (const double value : values) {
        for (const FieldFormat format : kWriterFormats) {
            field.clear();
            appendFixedField(field, value, format.width, format.decimals);
            const std::string expected = printfField(value, format);
            if (field != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(value)
                              << std::dec << " as %" << format.width << '.' << format.decimals
                              << "f: \"" << field << "\", printf \"" << expected << '"';
            }
        }
    }
    return mismatches;
}

void addBothSigns(std::vector<double>& values, double value) {
    values.push_back(value);
    values.push_back(-value);
}

TEST(FixedField, NonFiniteAndSignedZerosReadAsPrintfWritesThem) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values;
    for (const double value : {0.0, infinity, nan, 0.00004, 0.00049999, 0.0004, 0.0005,
                               std::numeric_limits<double>::signaling_NaN()}) {
        addBothSigns(values, value);
    }
    EXPECT_EQ(countMismatches(values), 0);

    // Spelled out once, so that a printf which changed its spelling would
    // not pass unnoticed either.
    std::string field;
    appendFixedField(field, -0.0, 6, 4);
    appendFixedField(field, -infinity, 6, 4);
    appendFixedField(field, nan, 10, 4);
    appendFixedField(field, 123456.78915, 6, 4);
    EXPECT_EQ(field, "-0.0000  -inf       nan123456.7891");
}

TEST(FixedField, EveryBinaryExponentWithItsNeighbours) {
    std::mt19937_64 random(20261221);
    std::vector<double> values;
    for (int exponent = std::numeric_limits<double>::min_exponent - 1;
         exponent < std::numeric_limits<double>::max_exponent; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        for (const double value :
             {power, std::nextafter(power, 0.0),
              std::nextafter(power, std::numeric_limits<double>::infinity()), power * 1.5}) {
            addBothSigns(values, value);
        }
        // A random mantissa under the same exponent.
        const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
        const std::uint64_t biased = static_cast<std::uint64_t>(exponent + 1023);
        addBothSigns(values, std::bit_cast<double>((biased << 52) | mantissa));
    }
    EXPECT_EQ(countMismatches(values), 0);
}

TEST(FixedField, SubnormalsAndTheLargestValues) {
    std::mt19937_64 random(7);
    std::vector<double> values{
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::nextafter(std::numeric_limits<double>::min(), 0.0), std::numeric_limits<double>::max(),
        std::nextafter(std::numeric_limits<double>::max(), 0.0)};
    for (int i = 0; i < 2000; ++i) {
        addBothSigns(values, std::bit_cast<double>(random() & ((std::uint64_t{1} << 52) - 1)));
    }
    EXPECT_EQ(countMismatches(values), 0);
}

// A value is an exact tie at four decimals when it is an odd multiple of
// 1/32 (and at three decimals of 1/16): (2n + 1) / 20000 is a binary
// fraction only when 625 divides 2n + 1. printf rounds those halves to even;
// the doubles nearest to the decimal halves that are not binary fractions
// lie just above or below and must round the way their exact value says.
TEST(FixedField, TiesAndNearTiesAtThreeAndFourDecimals) {
    std::vector<double> values;
    for (int m = 0; m < 40000; ++m) {
        addBothSigns(values, (2.0 * m + 1.0) / 32.0);
    }
    for (int n = 0; n < 40000; ++n) {
        for (const double half : {(2.0 * n + 1.0) / 20000.0, (2.0 * n + 1.0) / 2000.0}) {
            values.push_back(half);
            values.push_back(std::nextafter(half, 0.0));
            values.push_back(std::nextafter(half, 1e9));
            values.push_back(-half);
        }
    }
    // Large magnitudes, where the ulp approaches the last decimal.
    for (double scale = 1e3; scale < 1e15; scale *= 10.0) {
        for (int m = 1; m < 2000; m += 2) {
            addBothSigns(values, scale + m / 32.0);
        }
    }
    EXPECT_EQ(countMismatches(values), 0);
}

// A seeded sweep of every kind of bit pattern and of the magnitudes the
// result files hold (deviations, amplitudes and angles of a few thousand).
TEST(FixedField, SeededRandomSweep) {
    std::mt19937_64 random(15);
    std::uniform_real_distribution<double> typical(-2000.0, 2000.0);
    std::uniform_real_distribution<double> logMagnitude(-12.0, 12.0);
    std::vector<double> values;
    for (int i = 0; i < 60000; ++i) {
        values.push_back(std::bit_cast<double>(random()));
        values.push_back(typical(random));
        values.push_back(std::pow(10.0, logMagnitude(random)) * (i % 2 == 0 ? 1.0 : -1.0));
    }
    EXPECT_EQ(countMismatches(values), 0);
}

// A row joins its fields with ", " and ends with a line feed, as the
// writers' formats "%6.4lf, %6.4lf\n" do.
TEST(FixedField, TableRowsJoinFieldsAsTheirFormatsDo) {
    ResultText row;
    row.field(0.01, ResultText::kTableWidth, 3);
    row.append(", ");
    row.rowEnd({-0.5, 100.0, 1e-5, -1e-5});
    char expected[128];
    std::snprintf(expected, sizeof expected, "%6.3lf, %6.4lf, %6.4lf, %6.4lf, %6.4lf\n", 0.01, -0.5,
                  100.0, 1e-5, -1e-5);
    EXPECT_EQ(row.text(), expected);
}

}  // namespace
}  // namespace vorelspin
