/*
 * Tests ParseCommandLine's defaults, every option and the errors for impossible inputs, then the
 * bow-tie table reader: the built-in profiles, a table file read from disk, paths that are not
 * regular files, and malformed table text. Error cases check that the SpectrumError message
 * contains a fragment rather than equals it, so the wording around each fragment may change
 * without failing.
 */
#include "command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bowtie.h"
#include "spectrum_error.h"
#include "test_support.h"

namespace tessalin::spectrum {
namespace {

// With no arguments the parser gives a 120 kV TASMICS beam with one default aluminium filter, the
// body bow-tie and 21 default positions, and names the output after kV and bow-tie.
TEST(CommandLine, DefaultsMakeTheBodyBeamAt120Kv) {
  const CommandLine line = ParseCommandLine({});
  EXPECT_FALSE(line.Help);
  EXPECT_EQ(line.Options.Model, TubeModel::Tasmics);
  EXPECT_EQ(line.Options.Kv, 120);
  ASSERT_EQ(line.Options.Filters.size(), 1u);
  EXPECT_EQ(line.Options.Filters[0].Kind, Material::Al);
  EXPECT_EQ(line.Options.Filters[0].Thickness, DEFAULT_FLAT_ALUMINIUM);
  EXPECT_EQ(line.Options.Bowtie.Name, "body");
  EXPECT_EQ(line.Options.Positions, GeneratorOptions::DefaultPositions());
  EXPECT_EQ(line.Options.Positions.size(), 21u);
  EXPECT_EQ(line.Output, "W120kV_body.csv");
}

TEST(CommandLine, ReadsEveryOption) {
  const CommandLine line = ParseCommandLine(
      {"--kv",        "80.5",        "--model", "TASMIP", "--filter",  "Al:2,cu:0.1",
       "--filter",    "PTFE:3",      "--hvl",   "5",      "--bowtie",  "head",
       "--positions", "0:25:2.5",    "--sad",   "54.1",   "--comment", "my beam",
       "--data",      "/some/where", "-o",      "out.csv"});
  const GeneratorOptions& o = line.Options;
  EXPECT_EQ(o.Kv, 80.5);
  EXPECT_EQ(o.Model, TubeModel::Tasmip);
  // Al:2,cu:0.1 gives two filters and the second --filter adds a third, so repeated filters
  // accumulate; material names are case-insensitive.
  ASSERT_EQ(o.Filters.size(), 3u);
  EXPECT_EQ(o.Filters[1].Kind, Material::Cu);
  EXPECT_EQ(o.Filters[1].Thickness, 0.1);
  EXPECT_EQ(o.Filters[2].Kind, Material::PTFE);
  EXPECT_EQ(o.TargetHvl1, 5.0);
  EXPECT_EQ(o.Bowtie.Name, "head");
  // 0:25:2.5 is start:end:step with the end included, giving 11 positions.
  EXPECT_EQ(o.Positions, (std::vector<double>{0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5, 25}));
  EXPECT_EQ(o.SourceAxisDistance, 54.1);
  EXPECT_EQ(o.Comment, "my beam");
  EXPECT_EQ(line.DataFolder, std::filesystem::path("/some/where"));
  EXPECT_EQ(line.Output, "out.csv");
  // The TASMIP model adds a suffix to the default name, and 80.5 is kept as written.
  EXPECT_EQ(DefaultOutputName(o), "W80.5kV_head_tasmip.csv");
  // --help is honoured even when another argument is out of range.
  EXPECT_TRUE(ParseCommandLine({"--kv", "999", "--help"}).Help);
  // A target HVL alone means no default aluminium beneath it.
  EXPECT_TRUE(ParseCommandLine({"--hvl", "7.6"}).Options.Filters.empty());
}

TEST(CommandLine, ImpossibleInputsAreErrorsNamingTheCause) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Message;  // part of the error text
  };
  const Case cases[] = {
      {{"--kv", "151"}, "outside the TASMICS model's range of 20 to 150 kV"},
      {{"--kv", "19"}, "outside"},
      {{"--model", "tasmip", "--kv", "145"}, "TASMIP model's range of 30 to 140 kV"},
      {{"--kv", "12O"}, "\"12O\" is not a number"},
      {{"--positions", "0:26:1"}, "27 directions given; the setup window takes at most 26"},
      {{"--positions", "0,2,1"}, "positions must increase"},
      {{"--positions", "0,1,1"}, "positions must increase"},
      {{"--positions", "1,2"}, "the first direction must be the central one"},
      {{"--positions", "0,0.25"}, "multiples of 0.1 cm"},
      {{"--positions", "0,10,26", "--bowtie", "body"}, "outside the bow-tie profile"},
      {{"--positions", "0:10:3"}, "whole steps"},
      {{"--filter", "Al:-1"}, "negative thickness"},
      {{"--filter", "Pb:1"}, "unknown material \"Pb\""},
      {{"--filter", "Al"}, "MATERIAL:MM"},
      {{"--hvl", "0"}, "target HVL1 must be a positive"},
      {{"--sad", "-60"}, "distance must be a positive"},
      {{"--bowtie", "bdy"}, "neither body, head, none nor a table file"},
      {{"--model", "spline"}, "neither tasmics nor tasmip"},
      {{"--comment", "\xe6\xb0\xb4"}, "printable ASCII"},
      {{"--kv"}, "--kv: 1 required"},
      {{"--volts", "120"}, "not expected: 120 --volts"},
      {{"120"}, "not expected: 120"},
      // An option where the file name is due is a missing name, never a
      // file called "--data".
      {{"-o", "--data", "/some/where"}, "\"--data\" is an option; the value is missing"},
      {{"-o", "--data"}, "\"--data\" is an option; the value is missing"},
      {{"--comment", "--kv", "80"}, "\"--kv\" is an option; the value is missing"},
  };
  // Each case is parsed alone; the joined arguments go into SCOPED_TRACE so that a failure names
  // its input.
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.Arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    try {
      ParseCommandLine(c.Arguments);
      // Reached only if the parser returned; an exception of any other type escapes and fails the
      // test.
      ADD_FAILURE() << "no error";
    } catch (const SpectrumError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

// 26 directions is the upper limit and a single central position is enough; 0:26:1, which gives
// 27, is refused above.
TEST(CommandLine, TwentySixDirectionsAreAccepted) {
  EXPECT_EQ(ParseCommandLine({"--positions", "0:25:1"}).Options.Positions.size(), 26u);
  EXPECT_EQ(ParseCommandLine({"--positions", "0"}).Options.Positions.size(), 1u);
}

TEST(CommandLine, BowtieTableFileIsReadAndNamedByItsStem) {
  testing::ScratchFolder folder;
  const auto file = folder.Path() / "wide.txt";
  // The text mixes CR LF line ends, a comment line, a blank line, and both commas and whitespace,
  // including a tab, as separators.
  testing::WriteText(file, "# position cm, mm Al\r\n0, 2\r\n10 12\r\n\r\n30,\t40\r\n");
  const CommandLine line =
      ParseCommandLine({"--bowtie", file.string(), "--positions", "0,5,20,30"});
  EXPECT_EQ(line.Options.Bowtie.Name, "wide");
  // Linear interpolation: 5 cm lies halfway between 2 mm at 0 and 12 mm at 10, giving 7; 20 cm
  // lies halfway between 12 and 40, giving 26.
  EXPECT_DOUBLE_EQ(line.Options.Bowtie.ThicknessAt(5), 7.0);
  EXPECT_DOUBLE_EQ(line.Options.Bowtie.ThicknessAt(20), 26.0);
  // The output name takes the table file's stem, wide.
  EXPECT_EQ(line.Output, "W120kV_wide.csv");
}

// Only a regular file is read: a pipe with no writer would wait for ever.
TEST(BowtieTable, AnythingButARegularFileIsRefusedByName) {
  testing::ScratchFolder folder;
  const auto pipe = folder.Path() / "pipe.txt";
  // mkfifo makes a named pipe; opening it with no writer would block, so the reader has to refuse
  // it by its type before reading.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {folder.Path() / "missing.txt", "cannot be opened: the file does not exist"},
      {folder.Path(), "a folder, not a file"},
      {pipe, "not a regular file"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file.string());
    try {
      ReadBowtieTable(file);
      ADD_FAILURE() << "no error";
    } catch (const SpectrumError& error) {
      // rfind at position 0 checks that the message begins with the path followed by ": ".
      EXPECT_EQ(std::string(error.what()).rfind(file.string() + ": ", 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST(BowtieTable, RejectsBadTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"0,1\n2,-1\n", "line 2, field 2: negative thickness"},
      {"0,1\n2,3\n1,4\n", "line 3, field 1: positions must increase"},
      {"0,1\n", "at least two points"},
      {"0,1,2\n3,4\n", "line 1: expected two fields"},
      {"0,1\n2,x\n", "line 2, field 2: \"x\" is not a number"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      ParseBowtieTable("t.txt", text);
      ADD_FAILURE() << "no error";
    } catch (const SpectrumError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
  // The built-in profiles: body 2.548 mm at the centre, 34.822 mm at 20 cm.
  EXPECT_DOUBLE_EQ(BuiltinBowtie("body").ThicknessAt(0), 2.548);
  EXPECT_DOUBLE_EQ(BuiltinBowtie("body").ThicknessAt(20), 34.822);
  // 2.75 cm falls midway between two points of the built-in body table, so interpolation gives the
  // mean of their thicknesses.
  EXPECT_DOUBLE_EQ(BuiltinBowtie("body").ThicknessAt(2.75), 0.5 * (2.563 + 2.601));
  EXPECT_DOUBLE_EQ(BuiltinBowtie("head").ThicknessAt(0), 1.104);
  // The none profile is zero everywhere, even at 100 cm.
  EXPECT_EQ(BuiltinBowtie("none").ThicknessAt(100), 0.0);
}

}  // namespace
}  // namespace tessalin::spectrum
