// The readings' own JSON writer: what it writes must parse as JSON, with the
// values it was given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <climits>

#include "core/readings.h"
#include "core/time_text.h"

namespace {

using namespace std::chrono_literals;

const auto kTime = std::chrono::system_clock::time_point(1797508800123ms);

TEST(PayloadWriter, NumbersOfEveryFormParse) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {-7, 0, "-7"},
        {2.5, 0, "3"},  // rounded half away from zero
        {-2.5, 0, "-3"},
        {1.25, 1, "1.3"},
        {-0.04, 1, "0.0"},  // never "-0.0"
        {12.0, 3, "12.000"},
        {-1234.5678, 2, "-1234.57"},
        {123456.789012, 6, "123456.789012"},
        {1e12, 2, "1000000000000.00"},
        {-0.5, 0, "-1"},
        {0.000001, 6, "0.000001"},
        {1e14, 2, "1e+14"},    // 1e16 hundredths: past exact integers, the exponent form
        {-3e20, 1, "-3e+20"},  // beyond fixed notation: the exponent form
    };
    qmgw::PayloadWriter writer;
    for (const Case& c : cases) {
        writer.Begin(kTime);
        writer.Key("v");
        writer.Fixed(c.value, c.decimals);
        writer.End();
        const std::string text = writer.Text();
        ASSERT_FALSE(writer.Overflowed());
        const auto parsed = nlohmann::json::parse(text);
        EXPECT_NE(text.find(std::string("\"v\":") + c.text), std::string::npos) << text;
        EXPECT_NEAR(parsed["v"].get<double>(), std::stod(c.text), 1e-9) << text;
        EXPECT_EQ(parsed["time"], "2026-12-17T12:00:00.123Z");
    }
    writer.Begin(kTime);
    writer.Key("a");
    writer.BeginArray();
    for (long v : {LONG_MIN, -1L, 0L, LONG_MAX}) writer.Whole(v);
    writer.EndArray();
    writer.Key("b");
    writer.BeginArray();
    writer.EndArray();
    writer.Key("c");
    writer.Whole(5);
    writer.End();
    const auto parsed = nlohmann::json::parse(writer.Text());
    EXPECT_EQ(parsed["a"], (std::vector<long>{LONG_MIN, -1, 0, LONG_MAX}));
    EXPECT_TRUE(parsed["b"].empty());
    EXPECT_EQ(parsed["c"], 5);
}

TEST(PayloadWriter, ReadingsOfEveryShape) {
    qmgw::PollConfig ai{qmgw::ReadingKind::AnalogInputs, 100, std::nullopt};
    ai.channels.resize(2);
    ai.channels[1].scaling = qmgw::Scaling{0, 4095, -50, 150};
    ai.channels[1].decimals = 2;
    qmgw::PayloadWriter writer;
    qmgw::WriteReadingPayload(writer, qmgw::Describe(qmgw::ReadingKind::AnalogInputs), ai,
                              {-32768, 2048, 3, 4, 5, 6, 7, 32767}, kTime);
    auto parsed = nlohmann::json::parse(writer.Text());
    EXPECT_EQ(parsed["time"], "2026-12-17T12:00:00.123Z");
    EXPECT_EQ(parsed["values"], (std::vector<int>{-32768, 2048, 3, 4, 5, 6, 7, 32767}));
    // Channel 2 in units with its two decimals; the others their codes.
    EXPECT_EQ(parsed["scaled"].size(), 8u);
    EXPECT_EQ(parsed["scaled"][0], -32768);
    EXPECT_DOUBLE_EQ(parsed["scaled"][1].get<double>(), 50.02);
    EXPECT_EQ(parsed["scaled"][7], 32767);
    EXPECT_NE(writer.Text().find("50.02,3,"), std::string::npos) << writer.Text();

    const qmgw::PollConfig di{qmgw::ReadingKind::DigitalInput, 100, std::nullopt};
    qmgw::WriteReadingPayload(writer, qmgw::Describe(qmgw::ReadingKind::DigitalInput), di, {255},
                              kTime);
    EXPECT_EQ(nlohmann::json::parse(writer.Text()),
              nlohmann::json::parse(R"({"time":"2026-12-17T12:00:00.123Z","value":255})"));
    const qmgw::PollConfig pins{qmgw::ReadingKind::Pins, 100, std::nullopt};
    qmgw::WriteReadingPayload(writer, qmgw::Describe(qmgw::ReadingKind::Pins), pins, {1, 0, 1},
                              kTime);
    EXPECT_EQ(
        nlohmann::json::parse(writer.Text()),
        nlohmann::json::parse(R"({"time":"2026-12-17T12:00:00.123Z","in1":1,"in2":0,"out":1})"));
    EXPECT_EQ(qmgw::PlainValue(ai.channels[1], 4095), "150.00");
    EXPECT_EQ(qmgw::PlainValue(ai.channels[0], -5), "-5");
}

}  // namespace
